#include "sdk/internal/ssh_certs.h"

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/pki_utils/ssh_cert.h"
#include "sdk/internal/gateway_signing.h"
#include "sdk/internal/qmx_rsa.h"
#include "sdk/internal/secret_write_protect.h"  // kClassicKeyProtection

namespace morvelin::sdk::internal {

namespace {

const crypto_ex::RsaEngine& rsa() { return *crypto_ex::SharedCryptoAdapter().Rsa(); }

// The issuer's access credentials for the request; an empty reply counts as
// a failure, since nothing could be signed from it.
Result<duz::CertIssuerAccessCredsReplyObj> issuerCreds(ClientImpl& c, const sshCertRequest& req) {
  MORVELIN_TRY(reply, obtainSSHCertificateCreds(c, req.issuerName, req.userNames, req.clientPublicKey,
                                                req.ttl, req.onBehalfAccessId, req.onBehalfUniqueId));
  if (!reply) return Fail("empty ssh certificate issuer access credentials reply");
  return std::move(*reply);
}

// The signature must verify with the issuer key the certificate names over
// the bytes the certificate carries, or the certificate is of no use to
// anyone who checks it.
Result<void> checkCertificateSignature(const pki_utils::SshCertificate& cert) {
  MORVELIN_TRY(numbers, pki_utils::RsaNumbers(cert.SignatureKey));
  MORVELIN_TRY(pub, crypto_ex::RsaPublicKey::FromNumbers(crypto_ex::BigInt::FromBytes(numbers.N),
                                                         crypto_ex::BigInt::FromBytes(numbers.E)));
  MORVELIN_TRY(signedBytes, cert.SignedBytes());
  crypto_ex::SignOptions opts;
  opts.SignatureMethod = "SHA256";
  if (auto ok = rsa().VerifyWithOptions(signedBytes, cert.Signature->Blob, pub, opts); !ok)
    return Fail(Wrapf(ok.error(), "the signed ssh certificate does not verify with the issuer key: {}"));
  return {};
}

}  // namespace

Result<Bytes> signSSHCert(ClientImpl& c, const sshCertRequest& req) {
  auto reply = issuerCreds(c, req);
  if (!reply) return Fail(newApiErr(reply.error(), "failed to obtain a SSH public key certification"));
  if (reply->SignerKeyItemType == kClassicKeyProtection) {
    return GatewaySignSSHCertificateWithClassicKey(c, req.issuerName, req.userNames, req.clientPublicKey,
                                                   req.ttl, reply->ItemId, reply->SignerClassicKeyDetails);
  }
  return signSSHCertificateWithQmxKey(c, req, *reply);
}

Result<Bytes> signSSHCertificateWithQmxKey(ClientImpl& c, const sshCertRequest& req,
                                           const duz::CertIssuerAccessCredsReplyObj& reply) {
  MORVELIN_TRY(clientKey, pki_utils::ParseBase64PublicSSHKey(reply.CertParams.ClientPubKeyBase64));
  if (!reply.CertParams.SSHCertIssuerParams)
    return Fail("the issuer access credentials carry no ssh certificate parameters");
  const duz::SSHCertIssuerParams& p = *reply.CertParams.SSHCertIssuerParams;
  MORVELIN_TRY(issuerKey, pki_utils::ParseBase64PublicSSHKey(p.SignaturePubKey));

  // Every field as the platform fixed it: the message it returned is the
  // digest of exactly these fields in this order.
  pki_utils::SshCertificate cert;
  cert.Nonce = p.Nonce;
  cert.Key = std::move(clientKey);
  cert.Serial = p.Serial;
  cert.CertType = p.CertType;
  cert.KeyId = p.KeyId;
  cert.ValidPrincipals = p.ValidPrincipals;
  cert.ValidAfter = p.ValidAfter;
  cert.ValidBefore = p.ValidBefore;
  cert.CriticalOptions = p.CriticalOptions;
  cert.Extensions = p.Extensions;
  cert.Reserved = p.Reserved;
  cert.SignatureKey = std::move(issuerKey);

  const duz::RSAFragmentsDecryptCreds& signing = reply.KeyFragmentsSigningCreds;
  MORVELIN_TRY(message, crypto_ex::Base64Decode(signing.RestrictedCipher));
  auto pub = extractRSAPubKey(signing.PublicValue);
  if (!pub) return Fail(newApiErr(pub.error(), "failed to extract public key value"));

  // A server that no longer holds the active fragment makes the exchange ask
  // again for credentials, with the very same request.
  RSADecryptCredsRefresh refresh = [&c, req]() -> Result<std::string> {
    MORVELIN_TRY(again, issuerCreds(c, req));
    return again.KeyFragmentsSigningCreds.Credentials;
  };
  MORVELIN_TRY(partials, rsaFragmentsDecrypt(c, message, *pub, refresh, signing));
  MORVELIN_TRY(signature, rsa().MpcPostSignPKCS1v15(partials, *pub, message));

  cert.Signature = pki_utils::SshSignature{std::string(pki_utils::kSshSigRsaSha256), std::move(signature)};
  MORVELIN_TRY_VOID(checkCertificateSignature(cert));
  MORVELIN_TRY(line, pki_utils::MarshalAuthorizedCertificate(cert));
  return Bytes(line.begin(), line.end());
}

Result<types::SignSSHCertOutput> ClientImpl::SignSSHCert(const types::SignSSHCertInput& in) {
  sshCertRequest req;
  req.issuerName = in.IssuerName;
  // Every piece between commas is a principal, as given.
  size_t start = 0;
  for (;;) {
    const size_t comma = in.Username.find(',', start);
    req.userNames.push_back(in.Username.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  req.clientPublicKey = in.ClientPublicKey;
  req.ttl = in.Ttl;
  req.legacySigningAlgName = in.LegacySigningAlgName;
  req.onBehalfAccessId = in.OnBehalfIdentity.OnBehalfAccessID;
  req.onBehalfUniqueId = in.OnBehalfIdentity.OnBehalfUniqueID;
  MORVELIN_TRY(cert, signSSHCert(*this, req));
  types::SignSSHCertOutput out;
  out.Result = std::move(cert);
  return out;
}

}  // namespace morvelin::sdk::internal
