#include "sdk/internal/pki_signing.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cctype>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/csr_conf_utils/csr_template.h"
#include "infra/pki_utils/cert_builder.h"
#include "infra/pki_utils/csr.h"
#include "infra/pki_utils/encodings.h"
#include "sdk/internal/cert_items.h"
#include "sdk/internal/gateway_signing.h"
#include "sdk/internal/qmx_rsa.h"
#include "sdk/internal/secret_write_protect.h"  // kClassicKeyProtection

namespace morvelin::sdk::internal {

namespace {

const crypto_ex::RsaEngine& rsa() { return *crypto_ex::SharedCryptoAdapter().Rsa(); }
const crypto_ex::ECDSAEngine& ecdsa() { return *crypto_ex::SharedCryptoAdapter().Ecdsa(); }

PKICertificateCredsSettings credsSettings(const types::SignPKICertInput& in) {
  PKICertificateCredsSettings s;
  s.URIs = in.URISANs;
  s.IPs = in.IpAddrs;
  s.ClientPubKey = in.ClientPublicKey;
  s.MaxPathLen = in.MaxPathLen;
  s.ExtKeyUsage = in.ExtKeyUsage;
  s.ExtraExtensions = in.ExtraExtensions;
  s.ExtraExtensionsFromCsr = in.ExtraExtensionsFromCsr;
  s.SubordinateCA = in.SubordinateCA;
  s.ScepSubordinate = in.ScepSubordinate;
  s.ScepSignerKeyName = in.ScepSignerKeyName;
  s.ScepIssuerName = in.ScepIssuerName;
  return s;
}

// The issuer's access credentials for the request; an empty reply carries
// nothing to sign and counts as a failure.
Result<duz::CertIssuerAccessCredsReplyObj> issuerCreds(ClientImpl& c, const types::SignPKICertInput& in) {
  MORVELIN_TRY(reply,
               obtainPKICertificateCreds(c, in.IssuerName, in.CommonName, in.AltNames, in.Ttl, credsSettings(in)));
  if (!reply) return Fail("empty pki certificate issuer access credentials reply");
  return std::move(*reply);
}

// The client's public key: RSA PEM, else ECDSA PEM.
Result<pki_utils::KeyHandle> clientPublicKey(crypto_ex::ByteView pem) {
  if (auto r = rsa().ConvertPublicKeyFromPEM(pem)) return pki_utils::KeyOf(*r);
  auto ec = ecdsa().ConvertPublicKeyFromPEM(pem);
  if (!ec) return Fail(newApiErr(ec.error(), "failed to convert public key to PEM"));
  return pki_utils::KeyOf(*ec);
}

pki_utils::CertificateTemplate leafTemplate(const duz::PKICertIssuerParams& p,
                                            const pki_utils::CertificateTemplate& issuerCert,
                                            std::vector<Bytes> ips) {
  pki_utils::CertificateTemplate t;
  t.SerialNumber = Bytes(p.SerialNumber.begin(), p.SerialNumber.end());
  t.Subject.Country = p.Subject.Country;
  t.Subject.Organization = p.Subject.Organization;
  t.Subject.OrganizationalUnit = p.Subject.OrganizationalUnit;
  t.Subject.Locality = p.Subject.Locality;
  t.Subject.Province = p.Subject.Province;
  t.Subject.StreetAddress = p.Subject.StreetAddress;
  t.Subject.PostalCode = p.Subject.PostalCode;
  t.Subject.SerialNumber = p.Subject.SerialNumber;
  t.Subject.CommonName = p.Subject.CommonName;
  t.NotBefore = Time::Unix(p.NotBefore);
  t.NotAfter = Time::Unix(p.NotAfter);
  t.SubjectKeyId = Bytes(p.SubjectKeyId.begin(), p.SubjectKeyId.end());
  t.AuthorityKeyId = issuerCert.SubjectKeyId;
  t.DNSNames = p.DNSNames;
  t.EmailAddresses = p.EmailAddresses;
  t.IPAddresses = std::move(ips);
  t.URIs = p.URIs;
  t.ExtKeyUsage = p.ExtKeyUsage;
  t.IsCA = p.IsCA;
  t.BasicConstraintsValid = p.BasicConstraintsValid;
  t.MaxPathLen = static_cast<int>(p.MaxPathLen);
  t.MaxPathLenZero = p.MaxPathLenZero;
  for (const auto& e : p.ExtraExtensions)
    t.ExtraExtensions.push_back(pki_utils::Extension{e.Id, e.Critical, Bytes(e.Value.begin(), e.Value.end())});
  t.CRLDistributionPoints = p.CrlDistributionPoints;
  if (!p.OCSPServers.empty()) t.OCSPServer = p.OCSPServers;
  if (!p.IssuingCertificateURL.empty()) t.IssuingCertificateURL = p.IssuingCertificateURL;
  return t;
}

// The certificate's own signature must verify with the issuer's key: the
// builder wraps whatever signature it is given.
Result<void> checkSignedByIssuer(const types::X509Cert& cert, const crypto_ex::RsaPublicKey& issuerKey) {
  auto* x = static_cast<X509*>(const_cast<void*>(cert.Handle()));
  if (x == nullptr || issuerKey.pkey() == nullptr || X509_verify(x, issuerKey.pkey()) != 1)
    return Fail("the signed pki certificate does not verify with the issuer key");
  return {};
}

}  // namespace

Result<void> checkCertificateURI(const std::string& uri) {
  for (size_t i = 0; i < uri.size(); i++) {
    const unsigned char ch = static_cast<unsigned char>(uri[i]);
    if (ch < 0x20 || ch == 0x7f || ch == ' ') return Fail("invalid character in URL {}", uri);
    if (ch == '%' && (i + 2 >= uri.size() || !std::isxdigit(static_cast<unsigned char>(uri[i + 1])) ||
                      !std::isxdigit(static_cast<unsigned char>(uri[i + 2]))))
      return Fail("invalid URL escape in {}", uri);
  }
  if (!uri.empty() && uri[0] == ':') return Fail("missing protocol scheme in {}", uri);
  return {};
}

Error invalidPKILeafIPErrScep(const std::string& ip) { return Errorf("failed to parse ip: {}", ip); }

// Callers match this text as it stands, the missing cause's "<nil>" included.
Error invalidPKILeafIPErrLegacy(const std::string& ip) {
  return Errorf("failed to parse uri: {}, error: <nil>", ip);
}

Result<pki_utils::CertificateTemplate> signerCertificateFromCreds(const duz::CertIssuerAccessCredsReplyObj& reply) {
  if (reply.CertParams.SignerCertificate.empty()) return pki_utils::CertificateTemplate{};
  auto der = crypto_ex::Base64Decode(reply.CertParams.SignerCertificate);
  if (!der) return Fail(newApiErr(der.error(), "failed to extract signer certificate"));
  auto parent = pki_utils::ParentFromDER(*der);
  if (!parent) return Fail(newApiErr(parent.error(), "failed to parse signer certificate"));
  return std::move(*parent);
}

Result<crypto_ex::RsaPublicKey> signerPubKeyFromCreds(const duz::CertIssuerAccessCredsReplyObj& reply) {
  auto der = crypto_ex::Base64Decode(reply.CertParams.SignerPubKeyBase64);
  if (!der) return Fail(newApiErr(der.error(), "failed to extract signer public key value"));
  auto pub = rsa().BytesToPubKey(*der);
  if (!pub) return Fail(newApiErr(pub.error(), "failed to decode signer public key value"));
  return std::move(*pub);
}

Result<signedPKILeaf> createSignedPKILeafFromCreds(const duz::CertIssuerAccessCredsReplyObj& reply,
                                                   const pki_utils::CertificateTemplate& issuerCert,
                                                   const crypto_ex::RsaPublicKey& issuerKey,
                                                   const pki_utils::KeyHandle& clientPublicKey,
                                                   crypto_ex::ByteView message, const invalidPKILeafIPErr& ipErr,
                                                   const std::vector<crypto_ex::BigInt>& partials) {
  MORVELIN_TRY(signature, rsa().MpcPostSignPKCS1v15(partials, issuerKey, message));
  if (!reply.CertParams.PKICertIssuerParams) return Fail("missing pki cert issuer params");
  const duz::PKICertIssuerParams& p = *reply.CertParams.PKICertIssuerParams;
  for (const auto& uri : p.URIs) {
    if (auto ok = checkCertificateURI(uri); !ok) return Fail(newApiErr(ok.error(), fmt::format("failed to parse uri: {}", uri)));
  }
  std::vector<Bytes> ips;
  for (const auto& ip : p.IPAddresses) {
    auto parsed = pki_utils::ParseIP(ip);
    if (!parsed) return Fail(ipErr ? ipErr(ip) : invalidPKILeafIPErrScep(ip));
    ips.push_back(std::move(*parsed));
  }
  const pki_utils::CertificateTemplate tmpl = leafTemplate(p, issuerCert, std::move(ips));
  auto der = pki_utils::CreateCertificateBySignature(signature, tmpl, issuerCert, clientPublicKey,
                                                     pki_utils::KeyOf(issuerKey), p.CriticalKeyUsage);
  if (!der) return Fail("failed to create pki certificate. error: {}", der.error().Message());
  const std::string derText(der->begin(), der->end());
  auto cert = types::X509Cert::ParseDER(derText);
  if (!cert) return Fail("failed to parse certificate. error: {}", cert.error().Message());
  MORVELIN_TRY_VOID(checkSignedByIssuer(*cert, issuerKey));
  const std::string pem = types::EncodePem("CERTIFICATE", derText);
  return signedPKILeaf{std::move(*cert), Bytes(pem.begin(), pem.end())};
}

Result<qmxPKICert> signPKICertificateWithQmxKey(ClientImpl& c, const types::SignPKICertInput& in,
                                                const duz::CertIssuerAccessCredsReplyObj& reply,
                                                const pki_utils::KeyHandle& clientPublicKey) {
  const duz::RSAFragmentsDecryptCreds& signing = reply.KeyFragmentsSigningCreds;
  MORVELIN_TRY(message, crypto_ex::Base64Decode(signing.RestrictedCipher));
  MORVELIN_TRY(issuerCert, signerCertificateFromCreds(reply));
  MORVELIN_TRY(issuerKey, signerPubKeyFromCreds(reply));

  // A server that no longer holds the active fragment makes the exchange ask
  // again for credentials, with the very same request.
  RSADecryptCredsRefresh refresh = [&c, in]() -> Result<std::string> {
    MORVELIN_TRY(again, issuerCreds(c, in));
    return again.KeyFragmentsSigningCreds.Credentials;
  };
  MORVELIN_TRY(partials, rsaFragmentsDecrypt(c, message, issuerKey, refresh, signing));
  MORVELIN_TRY(leaf, createSignedPKILeafFromCreds(reply, issuerCert, issuerKey, clientPublicKey, message,
                                                  invalidPKILeafIPErrLegacy, partials));

  qmxPKICert out{std::move(leaf.cert), std::move(leaf.pem), {}};
  if (!reply.ParentCert.empty()) {
    MORVELIN_TRY(chain, getAppendParentToCert(reply.ParentCert, out.pem));
    MORVELIN_TRY(parentChain, crypto_ex::Base64Decode(reply.ParentCert));
    out.pem = std::move(chain);
    const std::string parentText(parentChain.begin(), parentChain.end());
    std::string_view rest;
    if (auto first = types::DecodePem(parentText, &rest)) {
      const std::string b64 = crypto_ex::Base64Encode(crypto_ex::AsBytes(first->Bytes));
      out.parent = Bytes(b64.begin(), b64.end());
    }
  }
  if (!in.SubordinateCA) {
    const std::string privateKey(in.ClientPrivateKey.begin(), in.ClientPrivateKey.end());
    MORVELIN_TRY_VOID(updateCertificatePemWithToken(c, in.IssuerName, in.CommonName, reply.CertReadingToken,
                                                    out.cert, out.pem, privateKey));
  }
  return out;
}

Result<signPKICertResult> signPKICert(ClientImpl& c, const types::SignPKICertInput& in) {
  const std::string_view publicPem(reinterpret_cast<const char*>(in.ClientPublicKey.data()),
                                   in.ClientPublicKey.size());
  if (!in.ClientPrivateKey.empty()) {
    const std::string_view privatePem(reinterpret_cast<const char*>(in.ClientPrivateKey.data()),
                                      in.ClientPrivateKey.size());
    if (auto ok = pki_utils::VerifyPemKeyPair(privatePem, publicPem); !ok)
      return Fail(newApiErr(ok.error(), "public and private keys do not match. not a key pair"));
  }
  MORVELIN_TRY(clientKey, clientPublicKey(in.ClientPublicKey));
  auto reply = issuerCreds(c, in);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain a PKI public key certification"));

  signPKICertResult out;
  out.readingToken = reply->CertReadingToken;
  out.certDisplayId = reply->CertDisplayID;
  out.certItemId = reply->CertItemID;

  const auto& pki = reply->CertParams.PKICertIssuerParams;
  if (reply->SignerKeyItemType == kClassicKeyProtection) {
    gatewayPKIRequest req;
    req.issuerName = in.IssuerName;
    req.commonName = in.CommonName;
    req.altNames = in.AltNames;
    req.ttl = in.Ttl;
    req.uriSANs = in.URISANs;
    req.ipAddrs = in.IpAddrs;
    req.publicKey = in.ClientPublicKey;
    req.privateKey = in.ClientPrivateKey;
    req.extKeyUsage = in.ExtKeyUsage;
    req.issuerItemId = reply->ItemId;
    req.signerKey = reply->SignerClassicKeyDetails;
    req.extraExtensions = in.ExtraExtensions;
    req.extraExtensionsFromCsr = in.ExtraExtensionsFromCsr;
    MORVELIN_TRY(signed_, GatewaySignPKICertificateWithClassicKey(c, req));
    out.cert = std::move(signed_.cert);
    out.certPem = std::move(signed_.pem);
    out.parentPem = Bytes(signed_.parentCert.begin(), signed_.parentCert.end());
    out.certItemId = signed_.certItemId;
  } else if (pki && !pki->GatewayURL.empty() && pki->CAMode == types::CAMode("public") &&
             !pki->AssociatedTargetName.empty()) {
    if (in.CSRBase64.empty())
      return Fail("CSR is required when using PKI Certificate Issuer with Public CA target attached");
    MORVELIN_TRY(res, gatewaySignPKICertificateWithPublicCA(c, in.CSRBase64, in.Ttl, in.SerialNumber,
                                                             in.ClientPrivateKey, *reply));
    if (res.cert && !res.pem.empty()) {
      out.certDisplayId.clear();
      out.readingToken.clear();
    }
    out.cert = std::move(res.cert);
    out.certPem = std::move(res.pem);
    out.parentPem = std::move(res.parentCert);
    out.httpChallenge = std::move(res.challenge);
    out.isPublicCa = true;
  } else {
    MORVELIN_TRY(signed_, signPKICertificateWithQmxKey(c, in, *reply, clientKey));
    out.cert = std::move(signed_.cert);
    out.certPem = std::move(signed_.pem);
    out.parentPem = std::move(signed_.parent);
  }
  return out;
}

Result<void> updateCertificatePemWithToken(ClientImpl& c, const std::string& issuerName,
                                           const std::string& commonName, const std::string& token,
                                           const types::X509Cert& cert, crypto_ex::ByteView pemChain,
                                           const std::string& privateKeyPem) {
  DescribeItemInput d;
  d.Name = issuerName;
  MORVELIN_TRY(described, c.DescribeItem(d));
  if (!described.Item) return {};
  const auto& details = described.Item->ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails;
  if (!details || details->DestinationPath.empty()) return {};

  std::string serialHex;
  if (commonName.empty()) {
    auto* x = static_cast<X509*>(const_cast<void*>(cert.Handle()));
    if (x != nullptr) {
      BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
      if (bn != nullptr) {
        Bytes be(static_cast<size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, be.data());
        BN_free(bn);
        static constexpr char kHex[] = "0123456789abcdef";
        for (uint8_t b : be) {
          serialHex.push_back(kHex[b >> 4]);
          serialHex.push_back(kHex[b & 15]);
        }
      }
    }
  }
  types::UpdateCertificateValueInput u;
  u.Name = types::GetAutoGeneratedCertificateName(details->DestinationPath, commonName, serialHex);
  u.PrivateKeyPem = privateKeyPem;
  types::SetCertificateInfo info;
  info.CertificatePem = std::string(pemChain.begin(), pemChain.end());
  info.SetCertificate = true;
  info.CertificateFormat = "pem";
  info.Token = token;
  info.CertIssuerName = described.Item->ItemName;
  u.Body = std::move(info);
  return UpdateCertificateValueWithToken(c, u);
}

Result<std::string> CompleteCSRFromAccessCreds(ClientImpl& c, const duz::CSRAccessCredsReplyObj& reply) {
  auto prepared = pki_utils::PrepareCSRAccessCredsSigning(&reply);
  if (!prepared) return Fail(Errorf("{}, error: <nil>", prepared.error().Message()));
  const duz::GetCSRAccessCredsReqParams params = reply.RequestParams;
  RSADecryptCredsRefresh refresh = [&c, params]() -> Result<std::string> {
    MORVELIN_TRY(creds, c.GetDUZCreds());
    MORVELIN_TRY(again, c.GetDuzApi()->GetCSRAccessCredentials(creds, params));
    return again.KeySigningCreds.Credentials;
  };
  MORVELIN_TRY(partials, rsaFragmentsDecrypt(c, prepared->Cipher, prepared->SignerKey, refresh,
                                             reply.KeySigningCreds));
  return pki_utils::AssembleCSRFromMPCDecryptResults(prepared->SignerKey, prepared->Cipher, partials,
                                                     reply.CSRInfo, csr_conf_utils::GetCertificateRequestTemplate);
}

// ---- client operations ----

Result<types::SignPKICertOutput> ClientImpl::SignPKICert(const types::SignPKICertInput& in) {
  MORVELIN_TRY(res, signPKICert(*this, in));
  types::SignPKICertOutput out;
  if (res.cert) {
    out.Cert = types::X509Certificate{};
    out.Cert->Raw = res.cert->Raw();
  }
  out.CertPEM = std::move(res.certPem);
  out.ParentPEM = std::move(res.parentPem);
  out.ReadingToken = std::move(res.readingToken);
  out.CertDisplayID = std::move(res.certDisplayId);
  out.CertItemID = res.certItemId;
  out.IsPublicCa = res.isPublicCa;
  out.HTTPChallengeInfo = std::move(res.httpChallenge);
  return out;
}

}  // namespace morvelin::sdk::internal
