// Reading a classic key's value: item, access credentials, decryption (QMX
// or gateway), state checks, the value cache with its request funnel, and the
// background usage report of a cache hit.
#include "sdk/internal/classic_key_value.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <mutex>

#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/rsa.h"
#include "sdk/config/config.h"
#include "sdk/internal/classic_key_gateway.h"
#include "sdk/internal/classic_key_material.h"
#include "sdk/internal/secret_write_protect.h"

namespace morvelin::sdk::internal {

namespace {

// Result of one read before it becomes the public output. KeyVal holds decoded bytes, not base64:
// the material itself, or the public key when only that was asked for. Certificate is filled
// exactly when CertString is non-empty.
struct classicKeyInternals {
  Bytes KeyVal;
  std::optional<types::X509Certificate> Certificate;
  std::string CertString;
};

// The usage marks that travel with an access-credentials request: code
// signing and signature always; of the others only the first present of
// KMIP, TDE instance, encryption, tokenization.
struct usageMarks {
  bool forCodeSigning = false;
  // Empty means that no TDE instance is marked; hasUsageMark and usagePrecedence test it the same
  // way.
  std::string tdeInstanceId;
  bool isSign = false, isEncryption = false, isTokenization = false, isKmip = false;
};

// What retrieveClassicKeyValue needs of a request, with the usage marks
// already reduced by the precedence rule.
struct classicKeyRetrieveInfo {
  types::Item item;
  std::string creds;
  // Kept as the caller gave it: 0 stays 0 here and is not resolved to the item's last version.
  int32_t version = 0;
  std::string internalUse;
  bool publicKeyOnly = false;
  types::ItemAccessibility accessibility;
  usageMarks marks;
};

// Code signing and signature are copied independently; the other four go through one else-if
// chain, so at most one survives. For example, KMIP, encryption and signature together give isKmip
// and isSign, with isEncryption left false.
usageMarks usagePrecedence(const types::GetClassicKeyValueInput& in) {
  usageMarks m;
  m.forCodeSigning = in.ForCodeSigning;
  m.isSign = in.IsSignOperation;
  if (in.IsKmipOperation) {
    m.isKmip = true;
  } else if (!in.TdeInstanceID.empty()) {
    m.tdeInstanceId = in.TdeInstanceID;
  } else if (in.IsEncryptionOperation) {
    m.isEncryption = true;
  } else if (in.IsTokenizationOperation) {
    m.isTokenization = true;
  }
  return m;
}

// Tests the unreduced input, yet agrees with usagePrecedence: the reduction drops a mark only when
// a higher one is kept, so it never turns a marked request into an unmarked one.
bool hasUsageMark(const types::GetClassicKeyValueInput& in) {
  return in.ForCodeSigning || !in.TdeInstanceID.empty() || in.IsSignOperation || in.IsEncryptionOperation ||
         in.IsTokenizationOperation || in.IsKmipOperation;
}

// Shared by the real fetch and the usage report, so both describe a use to the platform in the
// same terms. The report differs by passing publicKeyOnly as true.
duz::GetSecretAccessCredsReqParams accessCredsParams(const std::string& name, int32_t version,
                                                     const std::string& internalUse, bool publicKeyOnly,
                                                     types::ItemAccessibility accessibility,
                                                     const usageMarks& m) {
  duz::GetSecretAccessCredsReqParams p;
  p.ItemName = name;
  p.ItemVersion = version;
  p.InternalUse = internalUse;
  p.PublicKeyOnly = publicKeyOnly;
  p.ItemAccessibility = accessibility;
  p.ForCodeSigning = m.forCodeSigning;
  p.TdeInstanceID = m.tdeInstanceId;
  p.IsSignOperation = m.isSign;
  p.IsEncryptionOperation = m.isEncryption;
  p.IsTokenizationOperation = m.isTokenization;
  p.IsKmipOperation = m.isKmip;
  return p;
}

types::DescribeItemInput describeInput(const types::GetClassicKeyValueInput& in) {
  types::DescribeItemInput d;
  d.ID = in.ItemId;
  d.Name = in.ItemName;
  d.DisplayId = in.DisplayId;
  d.ItemVersion = in.Version;
  d.ItemAccessibility = in.ItemAccessibility;
  d.InternalUse = in.InternalUse;
  return d;
}

// Gives the name, then the item id, then the display id, whichever is present first; an item id of
// 0 counts as absent. The result serves as a label for messages and as the check that the key is
// identified at all. Cache ids use another order, see buildClassicKeyId.
Result<std::string> keyIdentifier(const std::string& name, int64_t itemId, const std::string& displayId) {
  if (!name.empty()) return name;
  if (itemId != 0) return std::to_string(itemId);
  if (!displayId.empty()) return displayId;
  return Fail("key-name or display-id or item-id must be supplied");
}

classicKeyRetrieveInfo classicKeyRetrieveInfoFromGetInput(const types::Item& item, const std::string& creds,
                                                          const types::GetClassicKeyValueInput& in) {
  classicKeyRetrieveInfo info;
  info.item = item;
  info.creds = creds;
  info.version = in.Version;
  info.internalUse = in.InternalUse;
  info.publicKeyOnly = in.PublicKeyOnly;
  info.accessibility = in.ItemAccessibility;
  info.marks = usagePrecedence(in);
  return info;
}

// The checks a fetched value must pass.
Result<void> checkReadable(const types::Item& item, bool publicKeyOnly) {
  // Only the unexportable check is lifted for a public-key request; the state check below holds
  // for both kinds. ItemState must match "Enabled" exactly, so an empty state is refused too.
  if (!publicKeyOnly && item.ItemGeneralInfo->ClassicKeyInfo->IsUnexportable)
    return Fail("Classic key {} is unexportable and its value cannot be retrieved", item.ItemName);
  if (item.ItemState != "Enabled")
    return Fail("Classic key {} is not enabled and its value cannot be retrieved", item.ItemName);
  return {};
}

// Given a null output pointer, OpenSSL's i2d functions allocate the buffer themselves, so it is
// copied and then released with OPENSSL_free. A result of zero or less means nothing was encoded
// and gives empty bytes. The const void* signature lets captureless lambdas adapt the typed
// encoders.
Bytes derOf(int (*encode)(const void*, unsigned char**), const void* obj) {
  unsigned char* out = nullptr;
  int n = encode(obj, &out);
  if (n <= 0) return {};
  Bytes b(out, out + n);
  OPENSSL_free(out);
  return b;
}

// The encoded TBSCertificate: the first element of the outer SEQUENCE.
Bytes tbsOf(const Bytes& raw) {
  const unsigned char* p = raw.data();
  long len = 0;
  int tag = 0, cls = 0;
  // ASN1_get_object moves p past the header it reads and sets bit 0x80 on error. This first call
  // therefore steps into the outer SEQUENCE.
  if (ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(raw.size())) & 0x80) return {};
  // Saved before the second header is read, because the result must include that header. With two
  // 4-byte headers and an inner length of 512, start is at offset 4, p ends at 8 and end at 520,
  // giving 516 bytes.
  const unsigned char* start = p;
  if (ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(raw.data() + raw.size() - p)) & 0x80) return {};
  const unsigned char* end = p + len;
  if (end > raw.data() + raw.size()) return {};
  return Bytes(start, end);
}

// The certificate record of a parsed certificate.
types::X509Certificate certificateRecord(const types::X509Cert& cert) {
  types::X509Certificate out;
  const auto* x = static_cast<const X509*>(cert.Handle());
  out.Raw = cert.Raw();
  // Without a parsed handle the record carries the raw bytes alone. Below, x and the objects got
  // from it are borrowed from cert and must not be freed here.
  if (x == nullptr) return out;
  out.RawTBSCertificate = tbsOf(out.Raw);
  out.RawSubjectPublicKeyInfo = derOf(
      [](const void* o, unsigned char** b) { return i2d_X509_PUBKEY(static_cast<const X509_PUBKEY*>(o), b); },
      X509_get_X509_PUBKEY(x));
  auto nameDer = [](const void* o, unsigned char** b) {
    return i2d_X509_NAME(static_cast<const X509_NAME*>(o), b);
  };
  out.RawSubject = derOf(nameDer, X509_get_subject_name(x));
  out.RawIssuer = derOf(nameDer, X509_get_issuer_name(x));
  const ASN1_BIT_STRING* sig = nullptr;
  X509_get0_signature(&sig, nullptr, x);
  if (sig != nullptr) {
    const unsigned char* d = ASN1_STRING_get0_data(sig);
    out.Signature.assign(d, d + ASN1_STRING_length(sig));
  }
  // The serial number goes through a BIGNUM into decimal text, so 0x01F4 becomes "500" and long
  // serials keep all their digits. Unlike the borrowed parts of x, both the BIGNUM and the text
  // belong to this function and are freed here, the BIGNUM even when the conversion to text fails.
  if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr)) {
    if (char* dec = BN_bn2dec(bn)) {
      out.SerialNumber = types::BigInt{dec};
      OPENSSL_free(dec);
    }
    BN_free(bn);
  }
  // The readable fields come from CertificateInfo, so they are worked out in the same way as
  // wherever else that type is used.
  types::CertificateInfo info;
  info.FromCertificate(cert);
  out.Version = static_cast<int>(info.Version);
  out.Subject = info.Subject;
  out.Issuer = info.Issuer;
  out.NotBefore = info.NotBefore;
  out.NotAfter = info.NotAfter;
  out.KeyUsage = info.KeyUsage;
  out.DNSNames = info.DNSNames;
  out.EmailAddresses = info.EmailAddresses;
  out.IPAddresses = info.IPAddresses;
  out.OCSPServer = info.OCSPServer;
  out.IssuingCertificateURL = info.IssuingCertificateURL;
  out.CRLDistributionPoints = info.CrlDistributionPoints;
  // The cast is needed because OpenSSL takes a non-const X509 here: it may compute and cache the
  // extension data inside the object. A certificate that states CA:FALSE gives
  // BasicConstraintsValid true and IsCA false; one without the extension gives false for both.
  const uint32_t flags = X509_get_extension_flags(const_cast<X509*>(x));
  out.BasicConstraintsValid = (flags & EXFLAG_BCONS) != 0;
  out.IsCA = (flags & EXFLAG_CA) != 0;
  return out;
}

// The stored certificate text (base64 of DER, or of a PEM chain whose first
// certificate is taken).
Result<types::X509Certificate> parseStoredCertificate(const std::string& certText, const std::string& name) {
  auto decoded = crypto_ex::Base64Decode(certText);
  if (!decoded) {
    return Fail(newApiErr(decoded.error(),
                          fmt::format("failed to decoded classic key {} certificate from base64", name)));
  }
  Bytes der = std::move(*decoded);
  constexpr std::string_view kPemStart = "-----BEGIN CERTIFICATE-----";
  // The PEM marker is 27 characters long, hence the size test. It must stand at the very first
  // byte; anything else is handed to the DER parser, which reports the error.
  if (der.size() > 26 && crypto_ex::AsString(der).starts_with(kPemStart)) {
    auto block = crypto_ex::internal::DecodeFirstPem(der);
    // A first block of another type is refused rather than skipped in search of a later
    // certificate.
    if (!block || block->Type != "CERTIFICATE")
      return Fail("failed to decode PEM block containing key {} certificate", name);
    der = std::move(block->Der);
  }
  auto cert = types::X509Cert::ParseDER(crypto_ex::AsString(der));
  if (!cert)
    return Fail(newApiErr(cert.error(), fmt::format("failed to parse classic key {} certificate", name)));
  return certificateRecord(*cert);
}

Result<classicKeyInternals> retrieveClassicKeyValue(ClientImpl& c, const classicKeyRetrieveInfo& info) {
  const std::string& name = info.item.ItemName;
  // Checked before any credentials are requested, so a refused key causes no access-credentials
  // request and no decryption.
  MORVELIN_TRY_VOID(checkReadable(info.item, info.publicKeyOnly));
  auto creds = c.GetDuzApi()->GetClassicKeyAccessCredentials(
      info.creds, accessCredsParams(name, info.version, info.internalUse, info.publicKeyOnly,
                                    info.accessibility, info.marks));
  if (!creds) {
    return Fail(
        newApiErr(creds.error(), fmt::format("failed to obtain classic key {} access credentials", name)));
  }
  // A successful call may still carry no reply object. It then becomes a default one, and the
  // checks for missing material below turn it into an error.
  const duz::SecretAccessCredsReplyObj reply = creds->value_or(duz::SecretAccessCredsReplyObj{});
  const std::string valueFailure = fmt::format("failed to decrypt classic key {} value", name);

  std::string valueText, certText;
  // The protection key's type decides who decrypts: the gateway for a classic key, this client
  // with derivation credentials otherwise. Both branches leave the same thing behind, base64 text
  // in valueText and, if there is one, the certificate text in certText.
  if (reply.ProtectionKeyType == kClassicKeyProtection) {
    if (!reply.ProtectionClassicKeyDetails)
      return Fail(newApiErr(Error("missing classic key details"), valueFailure));
    auto values = c.GatewayDecryptItemWithClassicKeyProtection(
        info.item.ItemID, name, info.version, "CLASSIC_KEY", *reply.ProtectionClassicKeyDetails);
    if (!values) return Fail(newApiErr(values.error(), valueFailure));
    auto v = values->find(std::string(kPlainSecret));
    // A reply without the material is a failed decryption, not an empty key.
    if (v == values->end())
      return Fail(newApiErr(Error("the gateway's reply holds no \"SECRET\" value"), valueFailure));
    valueText = v->second;
    // Unlike the value, a missing certificate is no error: certText stays empty and the key is
    // returned without one.
    if (auto ct = values->find(std::string(kPlainClassicKeyCert)); ct != values->end()) certText = ct->second;
  } else {
    // A reply without the material is no key of an empty value either: a
    // key's material is never empty.
    if (!reply.SecretEncVal || reply.SecretEncVal->empty()) return Fail(NoValueInReply(name));
    auto plain = c.decryptSecret(reply.ProtectionKeyDerivationCreds, *reply.SecretEncVal, name);
    if (!plain) return Fail(newApiErr(plain.error(), valueFailure));
    valueText = std::move(*plain);
    // The certificate is encrypted separately from the value but under the same protection key, so
    // the same derivation credentials open both.
    if (!reply.ClassicKeyEncCert.empty()) {
      auto cert = c.decryptSecret(reply.ProtectionKeyDerivationCreds, reply.ClassicKeyEncCert, name);
      if (!cert) {
        return Fail(
            newApiErr(cert.error(), fmt::format("failed to decrypt classic key {} certificate", name)));
      }
      certText = std::move(*cert);
    }
  }

  // What was decrypted is still base64 text: "AQID" stands for the bytes 1, 2, 3. Skipping this
  // step would give callers the text instead of the key.
  auto material = crypto_ex::Base64Decode(valueText);
  if (!material) {
    return Fail(
        newApiErr(material.error(), fmt::format("failed to decoded classic key {} value from base64", name)));
  }
  classicKeyInternals out;
  if (info.publicKeyOnly) {
    // The public half is computed here from the decrypted private material, so a public-only
    // request takes the same decryption path. The item's key type tells the extraction how to read
    // the bytes.
    auto pub = extractPublicKeyFromPrivate(*material, info.item.ItemGeneralInfo->ClassicKeyInfo->KeyType);
    if (!pub) {
      return Fail(
          newApiErr(pub.error(), fmt::format("failed to extract public classic key {} from private", name)));
    }
    out.KeyVal = std::move(*pub);
  } else {
    out.KeyVal = std::move(*material);
  }
  // A certificate that is present but cannot be parsed fails the whole read, even though the key
  // was decrypted. CertString keeps the text as stored, beside the parsed record.
  if (!certText.empty()) {
    out.CertString = certText;
    MORVELIN_TRY(cert, parseStoredCertificate(certText, name));
    out.Certificate = std::move(cert);
  }
  return out;
}

Result<types::GetClassicKeyValueOutput> fetchClassicKeyValue(ClientImpl& c, const std::string& creds,
                                                             const std::string& keyId,
                                                             const types::GetClassicKeyValueInput& in) {
  // The item comes first because the later steps need its name, id, state and key type, whichever
  // identifier the caller supplied. keyId only names the key in the error.
  auto item = c.GetDuzApi()->GetItem(creds, describeInput(in));
  if (!item) return Fail(newApiErr(item.error(), fmt::format("failed to get item {}", keyId)));
  MORVELIN_TRY(internals, retrieveClassicKeyValue(c, classicKeyRetrieveInfoFromGetInput(*item, creds, in)));
  types::GetClassicKeyValueOutput out;
  out.Value = std::move(internals.KeyVal);
  out.KeyType = item->ItemGeneralInfo->ClassicKeyInfo->KeyType;
  out.KeyCertificate = std::move(internals.Certificate);
  out.CertificateFormat = item->ItemGeneralInfo->CertificateFormat;
  out.Certificate = std::move(internals.CertString);
  out.Tags = item->Tags;
  // Reports the real version number even when the caller asked for the latest with 0.
  out.Version = in.Version != 0 ? in.Version : item->LastVersion;
  // Public-only results stay out of the cache: the cache id does not record that flag, so a later
  // caller wanting the full material would be given the public key.
  if (!in.PublicKeyOnly) {
    const Any stored = Any::Of(out);
    auto& cache = c.caches().classicKeyValue;
    // One entry per identifier the item has, so a later request finds the value by whichever it
    // uses. The ids take in.Version, not out.Version: a request for 0 that resolves to version 5
    // is stored under 0, and a later request for 5 misses. Reads with IgnoreCache also store here
    // and so refresh the entries.
    if (!item->DisplayId.empty())
      cache.Set(buildClassicKeyId(creds, item->DisplayId, "", 0, in.Version), stored);
    if (!item->ItemName.empty())
      cache.Set(buildClassicKeyId(creds, "", item->ItemName, 0, in.Version), stored);
    if (item->ItemID != 0) cache.Set(buildClassicKeyId(creds, "", "", item->ItemID, in.Version), stored);
  }
  return out;
}

// Reports a use of the key to the platform: an access-credentials request
// for the public key only, with the usage marks. Outcome ignored.
void pingClassicKeyKmsAttribution(ClientImpl& c, const std::string& creds,
                                  const types::GetClassicKeyValueInput& in) {
  std::string name = in.ItemName;
  int32_t version = in.Version;
  // The credentials request needs a name, so a key given by id is described first; that also
  // resolves version 0 to the last version. When the name is known the extra request is saved and
  // 0 is sent as it is.
  if (name.empty()) {
    types::DescribeItemInput d = describeInput(in);
    d.Name.clear();
    auto item = c.GetDuzApi()->GetItem(creds, d);
    if (!item) return;
    name = item->ItemName;
    if (version == 0) version = item->LastVersion;
  }
  (void)c.GetDuzApi()->GetClassicKeyAccessCredentials(
      creds,
      accessCredsParams(name, version, in.InternalUse, true, in.ItemAccessibility, usagePrecedence(in)));
}

// Guards the runner slot, which the setter and scheduling threads may touch at the same time.
std::mutex gPingRunnerMu;
std::function<void(std::function<void()>)>& pingRunnerSlot() {
  static std::function<void(std::function<void()>)> runner;
  return runner;
}

// Starts the usage report of a cache hit in the background and returns at
// once: nothing without a usage mark, nothing while the configuration's
// health check reports the hosted service down. Reports run one at a time
// on the client's own worker, which ends with the client.
void scheduleClassicKeyKmsAttributionPing(ClientImpl& c, const std::string& creds,
                                          const types::GetClassicKeyValueInput& in) {
  if (!hasUsageMark(in)) return;
  // A missing configuration or health-check function counts as the service being up, so the report
  // still goes out.
  if (auto cnf = c.GetConfig(); cnf && cnf->SaasHealthCheckFn && !cnf->SaasHealthCheckFn()) return;
  ClientImpl* self = &c;
  // creds and in are captured by value because the task outlives this call. The client is held by
  // plain pointer, so the task must not run after the client is gone.
  std::function<void()> task = [self, creds, in] { pingClassicKeyKmsAttribution(*self, creds, in); };
  std::function<void(std::function<void()>)> runner;
  {
    std::lock_guard lock(gPingRunnerMu);
    // Copied under the lock and called outside it: a runner may execute the task at once, or set
    // another runner, without holding up or deadlocking on the mutex.
    runner = pingRunnerSlot();
  }
  if (runner) {
    runner(std::move(task));
    return;
  }
  (void)c.caches().usagePings.Post(std::move(task));
}

}  // namespace

// Takes effect for reports scheduled afterwards, in the whole process. Passing an empty function
// brings back the client's own worker.
void SetClassicKeyPingRunnerForTesting(std::function<void(std::function<void()>)> runner) {
  std::lock_guard lock(gPingRunnerMu);
  pingRunnerSlot() = std::move(runner);
}

// Builds the id under which values are both stored and looked up, so the two sides must keep using
// this function. The display id wins, then a non-zero item id, then the name: item id 42 with name
// "k" and version 3 gives "42-3-[...]". The credentials' digest keeps values fetched with
// different credentials apart without putting the credentials themselves in the id.
std::string buildClassicKeyId(const std::string& creds, const std::string& displayId, const std::string& name,
                              int64_t itemId, int32_t version) {
  std::string identity = !displayId.empty() ? displayId : itemId != 0 ? std::to_string(itemId) : name;
  return fmt::format("{}-{}-{}", identity, version, credsDigestList(creds));
}

// Writes the SHA-256 digest as 32 decimal byte values in brackets: bytes 0, 255, 16 would read "[0
// 255 16]".
std::string credsDigestList(const std::string& creds) {
  const Bytes digest = crypto_ex::HashData(crypto_ex::Hash::SHA256, crypto_ex::AsBytes(creds));
  std::string list = "[";
  for (size_t i = 0; i < digest.size(); ++i) {
    if (i > 0) list += ' ';
    list += std::to_string(digest[i]);
  }
  list += ']';
  return list;
}

Result<std::string> getClassicKeyIdentifier(const types::ClassicKeyActionsInput& in) {
  return keyIdentifier(in.ItemName, in.ItemId, in.DisplayId);
}

// Carries over at most one usage mark, in the order KMIP, TDE instance, encryption. A TDE instance
// id together with the encryption flag yields the TDE mark alone. Fields not set here, IgnoreCache
// among them, keep their defaults, so the fetch may be served from the cache.
types::GetClassicKeyValueInput classicKeyFetchInputFromEncryptDecryptActions(
    const types::ClassicKeyActionsInput& in) {
  types::GetClassicKeyValueInput out;
  out.ItemId = in.ItemId;
  out.ItemName = in.ItemName;
  out.DisplayId = in.DisplayId;
  out.Version = in.Version;
  if (in.IsKmipOperation) {
    out.IsKmipOperation = true;
  } else if (!in.TdeInstanceID.empty()) {
    out.TdeInstanceID = in.TdeInstanceID;
  } else {
    out.IsEncryptionOperation = in.IsEncryptionOperation;
  }
  return out;
}

Result<types::GetClassicKeyValueOutput> getClassicKeyValue(ClientImpl& c,
                                                           const types::GetClassicKeyValueInput& in) {
  MORVELIN_TRY(creds, c.GetDUZCreds());
  MORVELIN_TRY(keyId, keyIdentifier(in.ItemName, in.ItemId, in.DisplayId));
  // These requests skip the lookup and the funnel alike, and each makes its own fetch.
  if (in.IgnoreCache || in.PublicKeyOnly) return fetchClassicKeyValue(c, creds, keyId, in);

  const std::string cacheKey = buildClassicKeyId(creds, in.DisplayId, in.ItemName, in.ItemId, in.Version);
  // A hit sends no credentials request, so the platform would not learn of the use; the background
  // report makes up for that. On a miss the fetch itself carries the marks.
  if (auto hit = c.caches().classicKeyValue.Get(cacheKey)) {
    const auto* out = hit->As<types::GetClassicKeyValueOutput>();
    if (out == nullptr) return Fail("Error in casting cached value to GetClassicKeyValueOutput");
    scheduleClassicKeyKmsAttributionPing(c, creds, in);
    return *out;
  }

  // The funnel is keyed by the same id as the cache, so requests it joins agree on key, version
  // and credentials. It holds values as Any, which is why the type is checked again below.
  auto shared = c.getClassicKeyValueFnlCache().Execute(cacheKey, [&]() -> Result<Any> {
    MORVELIN_TRY(out, fetchClassicKeyValue(c, creds, keyId, in));
    return Any::Of(std::move(out));
  });
  if (!shared) return Fail(shared.error());
  const auto* out = shared->As<types::GetClassicKeyValueOutput>();
  if (out == nullptr) return Fail("Error in casting funnel cached value to GetClassicKeyValueOutput");
  return *out;
}

Result<types::GetClassicKeyValueOutput> ClientImpl::GetClassicKeyValue(
    const types::GetClassicKeyValueInput& in) {
  // Works on a copy to force IgnoreCache whatever the caller set; the fetched value still
  // refreshes the cache for later cached reads.
  types::GetClassicKeyValueInput fresh = in;
  fresh.IgnoreCache = true;
  return getClassicKeyValue(*this, fresh);
}

Result<types::GetClassicKeyValueOutput> ClientImpl::GetClassicKeyValueWithCache(
    const types::GetClassicKeyValueInput& in) {
  // The caller's IgnoreCache is respected, so this entry point can also be made to fetch anew.
  return getClassicKeyValue(*this, in);
}

}  // namespace morvelin::sdk::internal
