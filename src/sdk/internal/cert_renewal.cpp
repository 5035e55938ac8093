/*
 * Renews a PKI certificate by signing a new request that repeats the names and usages of the old
 * leaf. renewPKICert reads the item, settles the issuer and validates both before it touches a
 * key. The key is then newly generated, read from a named classic key or taken from the
 * certificate itself, and it signs the CSR from which the public key is extracted. After the
 * issuer has signed, a key that is not a named item is written into the resulting certificate
 * item. The account credentials obtained at the start serve the item reads throughout.
 */
#include "sdk/internal/cert_renewal.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/csr_conf_utils/csr_template.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/pki_utils/csr.h"
#include "infra/pki_utils/extra_extensions.h"
#include "sdk/internal/cert_items.h"
#include "sdk/internal/classic_key_value.h"
#include "sdk/internal/pki_signing.h"

namespace morvelin::sdk::internal {

namespace {

// Used for the leaf's type, for a named classic key and for the PEM conversion. A size outside the
// list is refused too: an RSA leaf of 1536 bits gives "RSA1536", which is not here.
constexpr std::string_view kHandledKeyTypes[] = {"RSA1024", "RSA2048", "RSA3072", "RSA4096",
                                                 "EC224",   "EC256",   "EC384",   "EC521"};
bool handledKeyType(std::string_view t) {
  return std::find(std::begin(kHandledKeyTypes), std::end(kHandledKeyTypes), t) != std::end(kHandledKeyTypes);
}
// A prefix test is enough for types that passed handledKeyType, where whatever is not EC is RSA.
bool isEcType(std::string_view t) { return t.rfind("EC", 0) == 0; }

// A refusal with the status number as its code and the message as both its
// description and its cause.
Error statusErr(uint32_t status, const std::string& message) { return common::NewError(status, message, message); }

// Both permissions are required: renewal reads the item's value and writes to it, so either one
// alone gives false.
bool hasReadAndUpdate(const types::Item& item) {
  const auto& p = item.ClientPermissions;
  return std::find(p.begin(), p.end(), "read") != p.end() && std::find(p.begin(), p.end(), "update") != p.end();
}

// The encoding of value depends on where the key came from, which is why
// ConvertPrivateKeyBytesToEncodedPEM tries more than one format.
struct renewalKey {
  std::string keyType;
  Bytes value;
};

// Picks the key in a fixed order: generateKey wins over keyName, and with neither the
// certificate's own key is reused. The leaf's type is checked first in every case, so a
// certificate of an unhandled type is refused even if a usable key is named.
Result<renewalKey> getPrivateKey(ClientImpl& c, const std::string& creds, const types::Item& cert,
                                 const types::CertificateInfo& leaf, const std::string& keyName, bool generateKey) {
  const std::string keyType = getClassicKeyType(leaf);
  if (!handledKeyType(keyType))
    return Fail("invalid certificate key type {}. only rsa and elliptic curve are supported", keyType);
  if (generateKey) {
    // These two types may be renewed with an existing key, but no new key of that type is
    // generated.
    if (keyType == "RSA1024" || keyType == "EC224") return Fail("unsupported key type {}", keyType);
    MORVELIN_TRY(pair, crypto_ex::AuthSigningKeyGen(keyType).Generate());
    return renewalKey{keyType, std::move(pair.first)};
  }
  if (!keyName.empty()) {
    DescribeItemInput d;
    d.Name = keyName;
    MORVELIN_TRY(key, c.GetDuzApi()->GetItem(creds, d));
    if (!key.IsEnabled) return Fail(statusErr(400, "key not enabled"));
    if (key.ItemType != types::ItemType("CLASSIC_KEY"))
      return Fail(statusErr(400, "invalid key type. only classic key type is supported"));
    // Checked on the description, before the key value is requested.
    if (!handledKeyType(key.ItemGeneralInfo->ClassicKeyInfo->KeyType.str()))
      return Fail(statusErr(400, "invalid key type. only rsa and elliptic curve are supported"));
    types::GetClassicKeyValueInput in;
    in.DisplayId = key.DisplayId;
    // Asks for the version that was just described, so the checks above and the value read concern
    // the same version.
    in.Version = key.LastVersion;
    in.InternalUse = "morvelin_internal_header";
    MORVELIN_TRY(value, getClassicKeyValue(c, in));
    // The type is that of the named key and not of the leaf, so a renewal may move from RSA2048 to
    // EC256, for example.
    return renewalKey{value.KeyType.str(), std::move(value.Value)};
  }
  types::GetCertificateValueInput in;
  in.ItemName = cert.ItemName;
  MORVELIN_TRY(value, GetCertificateValue(c, in));
  if (value.PrivateKeyPem.empty()) return Fail("missing private key in certificate");
  std::string_view rest;
  auto block = types::DecodePem(value.PrivateKeyPem, &rest);
  // Only the bytes inside the first PEM block are kept; the rest of the text is ignored.
  if (!block || block->Bytes.empty()) return Fail("failed to decode private key of the certificate");
  return renewalKey{keyType, Bytes(block->Bytes.begin(), block->Bytes.end())};
}

// Rebuilds the request from the old leaf. Subject fields that hold several values contribute the
// first one only, and an empty list gives an empty text.
Result<std::string> generateCsrData(const types::CertificateInfo& leaf, const renewalKey& key) {
  types::CreateCsrInfo info;
  info.KeyUsage = leaf.KeyUsage;
  info.CommonName = leaf.Subject.CommonName;
  auto first = [](const std::vector<std::string>& v) { return v.empty() ? std::string() : v.front(); };
  info.Organization = first(leaf.Subject.Organization);
  info.Department = first(leaf.Subject.OrganizationalUnit);
  info.City = first(leaf.Subject.Locality);
  info.State = first(leaf.Subject.Province);
  info.Country = first(leaf.Subject.Country);
  info.KeyType = types::ClassicKeyType(key.keyType);
  info.KeyValue = key.value;
  info.DNSNames = leaf.DNSNames;
  info.EmailAddresses = leaf.EmailAddresses;
  for (const auto& ip : leaf.IPAddresses) {
    // Each address and URI is checked before it is added, so one bad entry stops the renewal
    // instead of vanishing from the new certificate.
    if (!pki_utils::ParseIP(ip)) return Fail(statusErr(500, fmt::format("Error parsing IP {}\n", ip)));
    info.IpAddresses.push_back(ip);
  }
  for (const auto& uri : leaf.URIs) {
    if (auto ok = checkCertificateURI(uri); !ok)
      return Fail(statusErr(500, fmt::format("Error parsing URL {}. error: {}", uri, ok.error().Message())));
    info.URISANs.emplace_back(types::X509URL::Parse(uri));
  }
  // One critical extension on the leaf is enough to set the flag for the whole request.
  for (const auto& e : leaf.Extensions)
    if (e && e->Critical) info.Critical = true;
  info.ExtKeyUsage = extKeyUsagesToCSRString(leaf.ExtKeyUsage);
  return pki_utils::CreateCsr(info, csr_conf_utils::GetCertificateRequestTemplate,
                              csr_conf_utils::parseKeyValueByType);
}

// No extensions at all gives nullopt, and the caller then leaves ExtraExtensions untouched. Null
// entries and those that cannot be marshalled are passed over; only a failure of the copy step is
// an error.
Result<std::optional<std::map<std::string, std::string>>> renewalExtensions(const types::CertificateInfo& leaf) {
  if (leaf.Extensions.empty()) return std::optional<std::map<std::string, std::string>>{};
  std::vector<pki_utils::Extension> exts;
  for (const auto& e : leaf.Extensions) {
    if (!e) continue;
    auto ext = pki_utils::MarshalIA5StringExtension(e->Name, e->Value, false);
    if (ext) exts.push_back(std::move(*ext));
  }
  auto kept = pki_utils::CopyExtraExtensions(exts);
  if (!kept) return Fail(Wrapf(kept.error(), "failed to copy extensions: {}"));
  return std::optional<std::map<std::string, std::string>>(std::move(*kept));
}

// Stores the key in the certificate item that the signing produced. The issuer is read first
// because its destination path tells whether there is such an item to write to.
Result<void> updateCertificatePrivateKey(ClientImpl& c, const std::string& creds, const std::string& issuerName,
                                         int64_t certItemId, const std::string& keyPem) {
  DescribeItemInput di;
  di.Name = issuerName;
  auto issuer = c.GetDuzApi()->GetItem(creds, di);
  if (!issuer) return Fail(Wrapf(issuer.error(), "failed to get cert issuer item {}: {}", issuerName));
  const auto& details = issuer->CertificateIssueInfo.PKICertIssueDetails;
  if (!details)
    return Fail(statusErr(500, fmt::format("invalid PKI certificate issuer details found in item {}", issuer->ItemName)));
  // Without a destination path there is nothing to update, and that counts as success.
  if (details->DestinationPath.empty()) return {};
  DescribeItemInput dc;
  // Looked up by id, since the signing result supplies the id while the value update needs the
  // item's name.
  dc.ID = certItemId;
  auto cert = c.GetDuzApi()->GetItem(creds, dc);
  if (!cert)
    return Fail(Wrapf(cert.error(), "failed to get certificate item id {}: {}", certItemId));
  types::UpdateCertificateValueInput u;
  u.Name = cert->ItemName;
  u.PrivateKeyPem = keyPem;
  types::SetCertificateInfo info;
  // Marks the update as one of the private key alone, as no certificate text is sent with it.
  info.SetOnlyPrivateKey = true;
  u.Body = std::move(info);
  if (auto ok = UpdateCertificateValue(c, u); !ok)
    return Fail(Wrapf(ok.error(), "failed to update private key in certificate {}: {}", cert->ItemName));
  return {};
}

}  // namespace

// The checks run from cheap facts about the item to its permissions, and the first failure is
// returned. A null issuer means that the chain information names the issuer itself; the issuer
// checks at the end are then skipped.
Result<void> validationForRenewal(const types::Item& cert, const types::Item* issuer) {
  if (cert.ItemType != types::ItemType("CERTIFICATE")) return Fail(statusErr(400, "item is not a certificate"));
  const auto& chain = cert.ItemGeneralInfo->CertificateChainInfo;
  if (!chain) return Fail(statusErr(400, "certificate does not have chain info"));
  const std::string status = chain->Status.str();
  if (status != "issued" && status != "expired")
    return Fail(statusErr(400, fmt::format("can't renew certificate as the item state is {}. supported states are: "
                                           "issued, expired",
                                           status)));
  if (chain->CertificateIssuerName.empty() && issuer == nullptr)
    return Fail(statusErr(400, "can't renew certificate as the item must be issued by a pki cert issuer"));
  if (chain->CertificatePem.empty())
    return Fail(statusErr(400, "can't renew certificate as certificate field is empty"));
  if (chain->CertificateChain.empty())
    return Fail(statusErr(400, "can't renew certificate as the item is missing Certificate Chain"));
  const std::string& cn = chain->CertificateChain.front().Subject.CommonName;
  // all_of is true for an empty range, so this refuses both an empty name and one made of spaces.
  if (std::all_of(cn.begin(), cn.end(), [](unsigned char ch) { return std::isspace(ch) != 0; }))
    return Fail(statusErr(400, "can't renew certificate as the common name is empty"));
  if (!hasReadAndUpdate(cert))
    return Fail(statusErr(403, "user does not have read and update permissions on the certificate item"));
  if (issuer == nullptr) return {};
  if (issuer->ItemType != types::ItemType("PKI_CERT_ISSUER"))
    return Fail(statusErr(400, "invalid PKI certificate issuer item"));
  if (!hasReadAndUpdate(*issuer))
    return Fail(statusErr(403, "user does not have read and update permissions on the provided PKI issuer item"));
  const auto& details = issuer->ItemGeneralInfo->CertificateIssueInfo.PKICertIssueDetails;
  if (!details || details->DestinationPath.empty()) return Fail(statusErr(400, "PKI Issuer storage folder not set"));
  // Compares the folder part exactly: with destination "/pki", "/pki/www" passes, while
  // "/pki/a/www" has the folder "/pki/a" and is refused.
  const size_t slash = cert.ItemName.rfind('/');
  if (slash == std::string::npos || cert.ItemName.substr(0, slash) != details->DestinationPath)
    return Fail(statusErr(400, "certificate should reside in the PKI issuer's storage folder location"));
  return {};
}

// Builds the type name from algorithm and size: ECDSA with 256 gives "EC256", RSA with 2048 gives
// "RSA2048". If the leaf names no key algorithm, the signature algorithm chooses between two
// defaults.
std::string getClassicKeyType(const types::CertificateInfo& leaf) {
  if (leaf.PublicKeyAlgorithmName == "ECDSA") return fmt::format("EC{}", leaf.KeySize);
  if (!leaf.PublicKeyAlgorithmName.empty()) return fmt::format("{}{}", leaf.PublicKeyAlgorithmName, leaf.KeySize);
  return leaf.SignatureAlgorithmName.find("ECDSA") != std::string::npos ? "EC256" : "RSA2048";
}

// Translates 1, 2 and 3 and drops any other number, so {1, 9, 2} gives "serverauth,clientauth"
// without a gap or a stray comma.
std::string extKeyUsagesToCSRString(const std::vector<int>& usages) {
  std::string out;
  for (int u : usages) {
    const char* name = u == 1 ? "serverauth" : u == 2 ? "clientauth" : u == 3 ? "codesigning" : nullptr;
    if (name == nullptr) continue;
    if (!out.empty()) out += ",";
    out += name;
  }
  return out;
}

// Accepts several encodings and always writes the traditional one of the key's family. EC bytes
// are tried as a plain EC key and then as PKCS #8; RSA bytes as PKCS #8 and then as a plain RSA
// key.
Result<std::string> ConvertPrivateKeyBytesToEncodedPEM(crypto_ex::ByteView key, const std::string& keyType) {
  if (!handledKeyType(keyType)) return Fail("private key type is not sopported: {}", keyType);
  const bool ec = isEcType(keyType);
  const unsigned char* p = key.data();
  EVP_PKEY* pkey = nullptr;
  if (ec) {
    pkey = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(key.size()));
  }
  if (pkey == nullptr) {
    // The d2i functions move the pointer they are given, so each attempt starts again from
    // key.data().
    p = key.data();
    if (PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(key.size()))) {
      pkey = EVP_PKCS82PKEY(info);
      PKCS8_PRIV_KEY_INFO_free(info);
    }
  }
  if (pkey == nullptr && !ec) {
    p = key.data();
    pkey = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(key.size()));
  }
  if (pkey == nullptr) return Fail("failed to parse private key of type {}", keyType);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owned(pkey, EVP_PKEY_free);
  const int want = ec ? EVP_PKEY_EC : EVP_PKEY_RSA;
  // A PKCS #8 container can hold a key of any algorithm, so the parsed key may be of another
  // family than keyType says.
  if (EVP_PKEY_get_base_id(pkey) != want) return Fail("private key is not of type {}", keyType);
  unsigned char* der = nullptr;
  // With der null OpenSSL allocates the buffer itself, so it has to be released with OPENSSL_free
  // once the bytes are copied.
  const int n = i2d_PrivateKey(pkey, &der);  // SEC 1 for EC, PKCS #1 for RSA
  if (n <= 0) return Fail("failed to encode private key of type {}", keyType);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return types::EncodePem(ec ? "EC PRIVATE KEY" : "RSA PRIVATE KEY", bytes);
}

// The item may be given by name, id or display id. Everything that can refuse the renewal on the
// item's state comes before the key is read or generated.
Result<types::SignPKICertOutput> renewPKICert(ClientImpl& c, const std::string& itemName, int64_t itemId,
                                              const std::string& displayId, const std::string& keyName,
                                              bool generateKey, const std::string& issuerName) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  DescribeItemInput d;
  d.Name = itemName;
  d.ID = itemId;
  d.DisplayId = displayId;
  MORVELIN_TRY(cert, c.GetDuzApi()->GetItem(creds, d));

  std::string issuer;
  std::optional<types::Item> issuerItem;
  const auto& chain = cert.ItemGeneralInfo->CertificateChainInfo;
  // The issuer recorded in the certificate takes precedence, and a different name from the caller
  // is an error. The caller's issuer is read, and later validated, only when the certificate
  // records none.
  if (chain && !chain->CertificateIssuerName.empty()) {
    if (!issuerName.empty() && issuerName != chain->CertificateIssuerName)
      return Fail("certificate issued by a different PKI issuer");
    issuer = chain->CertificateIssuerName;
  } else if (!issuerName.empty()) {
    DescribeItemInput di;
    di.Name = issuerName;
    MORVELIN_TRY(read, c.GetDuzApi()->GetItem(creds, di));
    issuer = read.ItemName;
    issuerItem = std::move(read);
  }
  MORVELIN_TRY_VOID(validationForRenewal(cert, issuerItem ? &*issuerItem : nullptr));
  // Safe to dereference only after the validation, which refuses a missing or empty chain. The
  // reference points into cert, so cert must not be moved or changed while leaf is in use.
  const types::CertificateInfo& leaf = chain->CertificateChain.front();

  MORVELIN_TRY(key, getPrivateKey(c, creds, cert, leaf, keyName, generateKey));
  MORVELIN_TRY(csr, generateCsrData(leaf, key));
  // Taken from the finished CSR, so the public key sent for signing always belongs to the key that
  // signed the request.
  MORVELIN_TRY(publicPem, pki_utils::ExtractPublicKeyFromCsr(csr));
  MORVELIN_TRY(extensions, renewalExtensions(leaf));

  // False only for a named key that was not generated: that key stays in its own item, so no PEM
  // is made, none is sent and none is stored with the certificate.
  const bool clientHoldsKey = generateKey || keyName.empty();
  std::string keyPem;
  if (clientHoldsKey) {
    auto pem = ConvertPrivateKeyBytesToEncodedPEM(key.value, key.keyType);
    if (!pem)
      return Fail("failed to convert private key to pem for renewing certificate {}. error: {}", cert.ItemName,
                  pem.error().Message());
    keyPem = std::move(*pem);
  }

  types::SignPKICertInput in;
  in.IssuerName = issuer;
  in.SerialNumber = leaf.SerialNumber;
  in.CommonName = leaf.Subject.CommonName;
  in.AltNames = leaf.DNSNames;
  in.URISANs = leaf.URIs;
  in.ClientPublicKey = Bytes(publicPem.begin(), publicPem.end());
  in.ClientPrivateKey = Bytes(keyPem.begin(), keyPem.end());
  in.CSRBase64 = crypto_ex::Base64Encode(crypto_ex::AsBytes(csr));
  if (extensions) in.ExtraExtensions = std::move(*extensions);
  auto out = c.SignPKICert(in);
  if (!out) return Fail(Wrapf(out.error(), "can't sign with pki certificate, {}"));

  // Has to follow the signing, which supplies CertItemID. By now the certificate has been issued,
  // so an error from this step does not mean that the signing failed.
  if (clientHoldsKey) MORVELIN_TRY_VOID(updateCertificatePrivateKey(c, creds, issuer, out->CertItemID, keyPem));
  // Set here for a generated key only, which the caller has not seen before; a reused key is not
  // copied into the result.
  if (generateKey) out->PrivateKey = keyPem;
  return std::move(*out);
}

Result<types::SignPKICertOutput> ClientImpl::RenewPKICert(const types::RenewCertificateInput& in) {
  return renewPKICert(*this, in.ItemName, in.ItemId, in.DisplayId, in.KeyName, in.GenerateKey, in.CertIssuerName);
}

}  // namespace morvelin::sdk::internal
