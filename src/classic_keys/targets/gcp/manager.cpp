/*
 * Manages classic keys in a Cloud KMS key ring by importing their material as key versions.
 * NewGCPTargetKMS checks the attributes and fills a gcpTargetKeyMng, whose operations each open
 * their own KmsClient and so fetch their own token. Creating and rotating share importKey, which
 * wraps the material for a one-time import job and yields a new version, and encryption keys then
 * get that version as primary. An ExternalKMSKeyId pairs the full key name with the full version
 * name, and later calls rely on both.
 */
#include "classic_keys/targets/gcp/manager.h"

#include <algorithm>
#include <fmt/format.h>

#include <cctype>

#include "classic_keys/targets/gcp/cloudkms.h"
#include "classic_keys/targets/gcp/kwp.h"
#include "classic_keys/targets/key_material.h"
#include "classic_keys/targets/oaep.h"
#include "classic_keys/targets/transport.h"
#include "infra/log/log.h"
#include "infra/regex/regex.h"

namespace morvelin::kms::gcp {
namespace {

std::string upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative values, which
  // plain char can hold.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool oneOf(const std::string& v, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* x) { return v == x; });
}

Result<std::string> getAttrValue(const KeyAttributes& attrs, const std::string& name) {
  auto v = FirstValue(attrs, name);
  if (!v) return Fail("cannot create gcp kms, missing {}", name);
  return *v;
}

// Matches the purpose without regard to case and returns it in upper case, the form that later
// comparisons and the service need. For example, "asymmetric_sign" with EC256 gives
// "ASYMMETRIC_SIGN", and with an AES key it is an error that quotes the text as entered.
Result<std::string> getPurpose(const std::string& purpose, const std::string& keyType) {
  const std::string p = upper(purpose);
  const bool aes = oneOf(keyType, {"AES128GCM", "AES256GCM", "AES128SIV", "AES256SIV", "AES128CBC", "AES256CBC"});
  if (p == "ENCRYPT_DECRYPT" || p == "RAW_ENCRYPT_DECRYPT" || p == "MAC") {
    if (!aes) return Fail("{} only supported for AES keys", purpose);
    return p;
  }
  if (p == "ASYMMETRIC_SIGN") {
    if (!oneOf(keyType, {"RSA1024", "RSA2048", "RSA3072", "RSA4096", "EC224", "EC256", "EC384", "EC521"})) {
      return Fail("{} only supported for RSA or EC keys", purpose);
    }
    return p;
  }
  if (p == "ASYMMETRIC_DECRYPT") {
    if (!oneOf(keyType, {"RSA1024", "RSA2048", "RSA3072", "RSA4096"})) return Fail("{} only supported for RSA", purpose);
    return p;
  }
  return Fail("uknown purpose {}", purpose);
}

Result<std::string> getAlgorithm(const std::string& algorithm, const std::string& keyType) {
  // Each algorithm is tied to the one key type that fits it, while a key type may appear many
  // times. HMAC_SHA256 is listed with AES256GCM. Types that getPurpose lets through but no row
  // names, such as AES128SIV or EC521, are refused here whatever the algorithm.
  static const std::vector<std::pair<const char*, const char*>> kTable{
      {"GOOGLE_SYMMETRIC_ENCRYPTION", "AES256GCM"},  {"AES_128_GCM", "AES128GCM"},
      {"AES_256_GCM", "AES256GCM"},                  {"HMAC_SHA256", "AES256GCM"},
      {"EC_SIGN_P256_SHA256", "EC256"},              {"EC_SIGN_P384_SHA384", "EC384"},
      {"RSA_SIGN_PSS_2048_SHA256", "RSA2048"},       {"RSA_SIGN_PSS_3072_SHA256", "RSA3072"},
      {"RSA_SIGN_PSS_4096_SHA256", "RSA4096"},       {"RSA_SIGN_PSS_4096_SHA512", "RSA4096"},
      {"RSA_SIGN_PKCS1_2048_SHA256", "RSA2048"},     {"RSA_SIGN_PKCS1_3072_SHA256", "RSA3072"},
      {"RSA_SIGN_PKCS1_4096_SHA256", "RSA4096"},     {"RSA_SIGN_PKCS1_4096_SHA512", "RSA4096"},
      {"RSA_SIGN_RAW_PKCS1_2048", "RSA2048"},        {"RSA_SIGN_RAW_PKCS1_3072", "RSA3072"},
      {"RSA_SIGN_RAW_PKCS1_4096", "RSA4096"},        {"RSA_DECRYPT_OAEP_2048_SHA256", "RSA2048"},
      {"RSA_DECRYPT_OAEP_3072_SHA256", "RSA3072"},   {"RSA_DECRYPT_OAEP_4096_SHA256", "RSA4096"},
      {"RSA_DECRYPT_OAEP_4096_SHA512", "RSA4096"},   {"RSA_DECRYPT_OAEP_2048_SHA1", "RSA2048"},
      {"RSA_DECRYPT_OAEP_3072_SHA1", "RSA3072"},     {"RSA_DECRYPT_OAEP_4096_SHA1", "RSA4096"},
  };
  const std::string a = upper(algorithm);
  for (const auto& [name, type] : kTable) {
    if (a == name) {
      // Algorithm names are unique in the table, so the first match decides and no later row needs
      // to be tried.
      if (keyType != type) return Fail("wrong key type for {} algorithm", algorithm);
      return a;
    }
  }
  return Fail("uknown algorithm {}", algorithm);
}

// A version scheduled for destruction counts as gone already, although the service has not yet
// erased it. A disabled version does not count as gone.
bool gone(const std::string& state) { return state == "DESTROY_SCHEDULED" || state == "DESTROYED"; }

// A tag becomes both key and value of a label, so it must fit the label rules: "team-a" passes,
// while "Team", "1st" and an empty tag do not.
bool labelMatches(const std::string& tag) {
  static const rx::Pattern re("^[a-z][a-z0-9_-]*$");
  return re.Matches(tag);
}

Result<void> validateKeyName(const std::string& name) {
  static const rx::Pattern re("^[A-Za-z0-9_-]+$");
  // The length is checked first so that an empty or overlong name gets the more exact message.
  if (name.empty() || name.size() > 63) return Fail("invalid key name '{}': must be between 1 and 63 characters", name);
  if (!re.Matches(name)) return Fail("invalid key name: '{}'", name);
  return {};
}

// Puts the material into the form an import expects: raw bytes for AES, PKCS#8 DER for RSA and EC
// private keys. Asymmetric material is parsed first, so unreadable keys fail here and not at the
// service.
Result<crypto_ex::Bytes> packageKey(const std::string& keyType, ByteView material) {
  switch (FamilyOf(keyType)) {
    case KeyFamily::Aes: return crypto_ex::ToBytes(material);
    case KeyFamily::Rsa:
    case KeyFamily::Ec: {
      MORVELIN_TRY(key, ParsePrivateKey(FamilyOf(keyType), material));
      return Pkcs8DER(key.get());
    }
    case KeyFamily::Other: break;
  }
  return Fail("key type not supported {}", keyType);
}

class gcpTargetKeyMng : public BaseTargetKeyMng {
 public:
  // Purpose and Algorithm hold the checked upper-case forms, so the methods compare Purpose
  // directly.
  std::string ProjectId, LocationId, KeyringName, Purpose, Algorithm, ProtectionLevel;
  bool DisablePreviousKeyVersion = false;
  std::string KeyType;

  Result<std::optional<ExternalKMSKeyId>> CreateKey(const types::Item& item, ByteView material) override {
    MORVELIN_TRY(client, CreateVaultClient());
    MORVELIN_TRY(name, createKeyName(item));
    const std::string ring = keyRingName(), full = ring + "/cryptoKeys/" + name;
    // The material is packaged before anything is created, so a bad key leaves no empty entry in
    // the key ring.
    MORVELIN_TRY(packaged, packageKey(KeyType, material));
    std::map<std::string, std::string> labels;
    auto existing = client.GetCryptoKey(full);
    if (existing) {
      // An existing key of this name is reused: the import adds a version to it, and its labels
      // are kept as the base for the update below.
      labels = existing->labels;
    } else if (StatusCode(existing.error()) == "NOT_FOUND") {
      labels = creationLabels(item);
      // Only NOT_FOUND leads here. Any other lookup error stops the operation, since the key may
      // well exist.
      if (auto r = client.CreateCryptoKey(ring, name, Purpose, Algorithm, ProtectionLevel, labels); !r) {
        return Fail("failed to create new key {}: {}", full, r.error().Message());
      }
    } else {
      return Fail("failed to import key {}: {}", full, existing.error().Message());
    }
    auto version = importKey(client, ring, name, packaged);
    if (!version) return Fail("failed to import key {}: {}", full, version.error().Message());
    // Only ENCRYPT_DECRYPT keys have a primary version, the one used for new encryptions; with
    // other purposes callers name a version themselves.
    if (Purpose == "ENCRYPT_DECRYPT") {
      if (auto r = makeVersionPrimary(client, full, version->name); !r) {
        return Fail("failed to make new key {} version primary: {}", full, r.error().Message());
      }
    }
    // A custom name no longer contains the display ID, so it is recorded as a label instead. The
    // default name "key_" plus the ID needs no such label.
    if (!CustomKeyName.empty()) {
      std::string display = item.DisplayId;
      // Label values may not contain upper-case letters.
      for (auto& c : display) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      labels["display_id"] = display;
      // The full map is sent, old labels included, because the update replaces the whole set.
      if (auto r = client.UpdateCryptoKeyLabels(full, labels); !r) {
        return Fail(Wrapf(r.error(), "failed to update key label {}: {}", name));
      }
    }
    return std::optional<ExternalKMSKeyId>(ExternalKMSKeyId{full, version->name});
  }

  // Adds the new material as another version of the same key; the key name stays and only the
  // version reference changes. The local steps come first, then the checks that the key exists and
  // still has a usable version, and the import runs only after those.
  Result<std::optional<ExternalKMSKeyId>> RotateKey(const types::Item& item, ByteView material,
                                                    const std::optional<ExternalKMSKeyId>& previous) override {
    MORVELIN_TRY(name, createKeyName(item));
    const std::string ring = keyRingName(), full = ring + "/cryptoKeys/" + name;
    MORVELIN_TRY(packaged, packageKey(KeyType, material));
    MORVELIN_TRY(client, CreateVaultClient());
    MORVELIN_TRY_VOID(checkKeyHasActiveVersion(client, full));
    if (auto k = client.GetCryptoKey(full); !k) return Fail("failed to get existing key {}: {}", full, k.error().Message());
    auto version = importKey(client, ring, name, packaged);
    if (!version) return Fail("failed to import key {}: {}", full, version.error().Message());
    if (Purpose == "ENCRYPT_DECRYPT") {
      if (auto r = makeVersionPrimary(client, full, version->name); !r) {
        return Fail("failed to make new key {} version primary: {}", full, r.error().Message());
      }
    }
    if (DisablePreviousKeyVersion && previous) {
      // By now the new version is in place, so a failure to disable the old one is logged and the
      // rotation still succeeds. Returning an error would lose the reference to the new version.
      if (auto r = ChangeKeyState(previous->KeyId, previous->KeyReference, false); !r) {
        log::Warnf("Failed to disable previous key version. Please, disable it manually. Error: {}",
                   r.error().Message());
      }
    }
    return std::optional<ExternalKMSKeyId>(ExternalKMSKeyId{full, version->name});
  }

  // Restores the previous version and then destroys the rotated one. Without a previous version
  // the reference is empty, the lookup refuses it, and nothing is changed.
  Result<void> RollbackRotation(const types::Item& item, ByteView, const std::optional<ExternalKMSKeyId>& rotated,
                                const std::optional<ExternalKMSKeyId>& previous) override {
    MORVELIN_TRY(name, createKeyName(item));
    const std::string full = keyRingName() + "/cryptoKeys/" + name;
    MORVELIN_TRY(client, CreateVaultClient());
    const std::string prevRef = previous ? previous->KeyReference : "";
    auto old = client.GetCryptoKeyVersion(prevRef);
    if (!old) return Fail("failed to get old key {} version: {}", full, old.error().Message());
    if (Purpose == "ENCRYPT_DECRYPT") {
      // The primary moves back before the destroy below, so new encryptions are not left pointing
      // at a destroyed version.
      if (auto r = makeVersionPrimary(client, full, old->name); !r) {
        return Fail("failed to make old key {} version primary: {}", full, r.error().Message());
      }
    }
    if (rotated) {
      if (auto r = client.DestroyCryptoKeyVersion(rotated->KeyReference); !r) {
        return Fail("failed to delete rolled back version from key {}: {}", full, r.error().Message());
      }
    }
    return {};
  }

  // Destroys versions, either the one referenced or all that remain; the key entry itself stays in
  // the ring.
  Result<void> DeleteKey(const std::string& keyId, const std::string& keyReference, bool wholeKey) override {
    MORVELIN_TRY(client, CreateVaultClient());
    std::vector<std::string> versions;
    if (wholeKey) {
      MORVELIN_TRY(all, client.ListCryptoKeyVersions(keyId));
      for (const auto& v : all) {
        // Versions already on their way out are skipped, which also lets a whole-key delete that
        // stopped halfway be run again.
        if (!gone(v.state)) versions.push_back(v.name);
      }
      if (versions.empty()) return Fail("key {} has no active versions to delete", keyId);
    } else {
      versions.push_back(keyReference);
    }
    for (const auto& v : versions) {
      // The first failure ends the loop, and versions destroyed before it stay destroyed.
      if (auto r = client.DestroyCryptoKeyVersion(v); !r) {
        return Fail("failed to delete version from key {}: {}", v, r.error().Message());
      }
    }
    return {};
  }

  // The key ID is not needed, because keyReference is the full version name.
  Result<void> ChangeKeyState(const std::string&, const std::string& keyReference, bool enabled) override {
    MORVELIN_TRY(client, CreateVaultClient());
    if (auto r = updateVersionStatus(client, keyReference, enabled ? "ENABLED" : "DISABLED"); !r) {
      return Fail("failed to update key verion state {}: {}", keyReference, r.error().Message());
    }
    return {};
  }

  // Reads the current labels, edits them and writes them all back, so labels not mentioned in the
  // input survive.
  Result<void> UpdateKey(const std::string& keyId, const std::string&, const UpdateKeyInput& in) override {
    MORVELIN_TRY(client, CreateVaultClient());
    auto key = client.GetCryptoKey(keyId);
    if (!key) return Fail("failed to get for key {} existance: {}", keyId, key.error().Message());
    auto labels = key->labels;
    // Removal runs before adding, so a tag in both lists ends up present. Removing an absent tag
    // does nothing.
    for (const auto& t : in.RemoveTags) labels.erase(t);
    for (const auto& t : in.AddTags) {
      // Tags that cannot be labels are left out without an error, as in creationLabels.
      if (labelMatches(t)) labels[t] = t;
    }
    labels["description"] = in.Metadata;
    if (auto r = client.UpdateCryptoKeyLabels(keyId, labels); !r) {
      return Fail("failed to update key metadata {}: {}", keyId, r.error().Message());
    }
    return {};
  }

  void RemoveTargetAttributes(types::Item& item) override {
    auto& attrs = item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
    // "protection-level" is not in this list and stays on the item.
    for (const char* n : {"project-id", "location-id", "keyring-name", "purpose", "algorithm"}) attrs.erase(n);
  }

 private:
  Result<KmsClient> CreateVaultClient() const {
    const auto& v = TargetDetails.Value;
    // Targets without GCP details pass null, which GcpGetCreds turns into a credentials error.
    MORVELIN_TRY(creds, GcpGetCreds(v && v->GcpTargetDetails ? &*v->GcpTargetDetails : nullptr));
    return KmsClient(std::move(creds));
  }
  std::string keyRingName() const {
    // Gives, for example, "projects/p/locations/l/keyRings/r", the parent of both the keys and the
    // import jobs.
    return fmt::format("projects/{}/locations/{}/keyRings/{}", ProjectId, LocationId, KeyringName);
  }
  // A custom name is checked at each use, not when the manager is built, so an invalid one first
  // shows up as an error from the operation.
  Result<std::string> createKeyName(const types::Item& item) const {
    if (CustomKeyName.empty()) return "key_" + item.DisplayId;
    MORVELIN_TRY_VOID(validateKeyName(CustomKeyName));
    return CustomKeyName;
  }
  std::map<std::string, std::string> creationLabels(const types::Item& item) const {
    std::map<std::string, std::string> labels;
    for (const auto& t : item.Tags) {
      if (labelMatches(t)) labels[t] = t;
    }
    // The fixed labels are written after the tags and therefore win: a tag called "description" is
    // overwritten by the item's metadata.
    labels["item_id"] = std::to_string(item.ItemID);
    labels["item_version"] = std::to_string(item.LastVersion);
    labels["description"] = item.ItemMetadata;
    return labels;
  }

  // Reads the job up to five times with a second between reads, so it waits about four seconds
  // plus the time of the calls. An error from a read ends the wait at once.
  Result<ImportJob> waitForImportJob(KmsClient& client, const std::string& job) {
    for (int read = 1; read <= 5; ++read) {
      MORVELIN_TRY(j, client.GetImportJob(job));
      if (j.state == "ACTIVE") return j;
      if (read < 5) Sleep(Seconds(1));
    }
    return Fail("import job failed to ready");
  }

  // Imports the packaged material as a new version. It creates a job, waits for its public key,
  // wraps the material under a fresh AES key and wraps that key for the job. The key in the ring
  // must exist already, which CreateKey and RotateKey see to beforehand.
  Result<KeyVersion> importKey(KmsClient& client, const std::string& ring, const std::string& name,
                               const crypto_ex::Bytes& packaged) {
    static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    MORVELIN_TRY(random, RandomBytes(8));
    std::string jobId = name;
    // Import job IDs cannot be reused, so every import adds eight random characters to the key
    // name. Each byte picks one of 62 characters: 200 % 62 is 14, which gives 'E'.
    for (uint8_t b : random) jobId += kAlphabet[b % kAlphabet.size()];
    MORVELIN_TRY(created, client.CreateImportJob(ring, jobId, ProtectionLevel));
    // Falls back to building the full name when the reply does not carry one.
    const std::string jobName = created.name.empty() ? ring + "/importJobs/" + jobId : created.name;
    MORVELIN_TRY(job, waitForImportJob(client, jobName));
    MORVELIN_TRY(aesKey, RandomBytes(32));
    MORVELIN_TRY(kwp, NewKWP(aesKey));
    MORVELIN_TRY(wrappedMaterial, kwp.Wrap(packaged));
    MORVELIN_TRY(pub, RsaPublicKeyFromPEM(job.publicKeyPem));
    // SHA-1 is dictated by the import method that CreateImportJob requests; another hash would
    // make the service unable to unwrap the AES key.
    MORVELIN_TRY(wrappedKey, RsaOaepEncrypt(pub, OaepHash::SHA1, aesKey));
    // The order is fixed by the import format: the wrapped AES key first, then the wrapped
    // material. With a 4096-bit job key and a 32-byte AES key to import, that is 512 + 40 = 552
    // bytes.
    std::string wrapped = crypto_ex::ToString(wrappedKey) + crypto_ex::ToString(wrappedMaterial);
    MORVELIN_TRY(version, client.ImportCryptoKeyVersion(ring + "/cryptoKeys/" + name, Algorithm, jobName, wrapped));
    MORVELIN_TRY(again, waitForImportJob(client, jobName));
    (void)again;
    return version;
  }

  Result<void> makeVersionPrimary(KmsClient& client, const std::string& full, const std::string& version) {
    const std::string prefix = full + "/cryptoKeyVersions/";
    // Cuts the full version name down to its last part, so ".../cryptoKeyVersions/3" becomes "3".
    // A name that does not start with this key's prefix is passed on as it is.
    return client.UpdateCryptoKeyPrimaryVersion(full, version.starts_with(prefix) ? version.substr(prefix.size())
                                                                                    : version);
  }

  Result<void> updateVersionStatus(KmsClient& client, const std::string& version, const std::string& state) {
    // This read is made once, without retries, unlike the update that follows.
    MORVELIN_TRY(v, client.GetCryptoKeyVersion(version, false));
    // A version that is scheduled for destruction or destroyed cannot simply be enabled or
    // disabled, so it is reported as deleted before any change is tried.
    if (gone(v.state)) return Fail("key {} is deleted", version);
    MORVELIN_TRY(updated, client.UpdateCryptoKeyVersionState(version, state));
    (void)updated;
    return {};
  }

  Result<void> checkKeyHasActiveVersion(KmsClient& client, const std::string& key) {
    MORVELIN_TRY(all, client.ListCryptoKeyVersions(key));
    for (const auto& v : all) {
      // One version that is not gone is enough, and a disabled one counts.
      if (!gone(v.state)) return {};
    }
    return Fail("key {} has no active version", key);
  }
};

}  // namespace

// Checks everything that can be judged locally before building the manager, so a wrong attribute
// fails here without contacting Google. The missing-attribute checks run first, in the order
// written, and the purpose is judged before the algorithm.
Result<std::unique_ptr<TargetKMSI>> NewGCPTargetKMS(const types::GetTargetDetailsOutput& target,
                                                    const std::string& aliasHelper, const std::string& keyType,
                                                    const KeyAttributes& keyAttributes,
                                                    const AssocAttributes& assocAttributes) {
  MORVELIN_TRY(project, getAttrValue(keyAttributes, "project-id"));
  MORVELIN_TRY(location, getAttrValue(keyAttributes, "location-id"));
  MORVELIN_TRY(keyring, getAttrValue(keyAttributes, "keyring-name"));
  MORVELIN_TRY(purposeText, getAttrValue(keyAttributes, "purpose"));
  MORVELIN_TRY(algorithmText, getAttrValue(keyAttributes, "algorithm"));
  // The only optional attribute; a missing one reads as empty and leads to software protection
  // below.
  const std::string protection = FirstValue(keyAttributes, "protection-level").value_or("");
  MORVELIN_TRY(purpose, getPurpose(purposeText, keyType));
  MORVELIN_TRY(algorithm, getAlgorithm(algorithmText, keyType));
  auto m = std::make_unique<gcpTargetKeyMng>();
  m->TargetDetails = target;
  m->TargetAliasHelper = aliasHelper;
  m->ProjectId = project;
  m->LocationId = location;
  m->KeyringName = keyring;
  m->Purpose = purpose;
  m->Algorithm = algorithm;
  // "hardware" in any letter case selects HSM, and every other value, empty included, selects
  // SOFTWARE. Import jobs use the same level, because a job's level must match that of the key it
  // imports into.
  m->ProtectionLevel = upper(protection) == "HARDWARE" ? "HSM" : "SOFTWARE";
  // The last options come from the association between item and target, not from the key's own
  // attributes.
  m->DisablePreviousKeyVersion = AttrBool(assocAttributes, "auto_disable_prev_key_ver");
  m->CustomKeyName = AttrText(assocAttributes, "external_key_name");
  m->KeyType = keyType;
  return std::unique_ptr<TargetKMSI>(std::move(m));
}

}  // namespace morvelin::kms::gcp
