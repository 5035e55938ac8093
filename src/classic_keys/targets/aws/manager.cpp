/*
 * Creates, rotates, updates and deletes copies of an item's key in AWS KMS. NewAWSTargetKMS checks
 * the association attributes and fills a manager, whose operations build a client for the primary
 * region and, for a multi-Region key, one for each replica region. Creation has a fixed order:
 * empty key, import of the wrapped material, replicas with an import of their own, then the
 * aliases. The same key id serves in all regions. Changes go region by region and stop at the
 * first failure, with the earlier regions already changed.
 */
#include "classic_keys/targets/aws/manager.h"

#include <cctype>
#include <functional>
#include <regex>

#include "classic_keys/targets/aws/kms_client.h"
#include "classic_keys/targets/oaep.h"
#include "classic_keys/targets/transport.h"
#include "infra/log/log.h"
#include "platform/aws_regions.h"

#include "core/gofmt.h"
#include "core/page_token_set.h"
#include "platform/common.h"

namespace morvelin::kms::aws {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for the negative values a
// plain char can hold.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An empty text gives no parts, but empty parts between commas are kept: "a,,b" gives "a", "" and
// "b".
std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Decides whether replicateKeyMaterial tries again. KMSInvalidStateException covers other states
// too, so for that code the message has to tell: "... is creating" is pending, a text with neither
// phrase is final.
bool isPendingState(const Error& err) {
  const std::string code = ErrorCode(err);
  if (code == "PendingImport" || code == "Creating") return true;
  if (code != "KMSInvalidStateException") return false;
  const std::string& m = err.Message();
  return m.find("pending import") != std::string::npos || m.find("is creating") != std::string::npos;
}

// Wraps the material under the RSA key KMS handed out.
Result<std::string> wrapMaterial(const ImportParameters& params, ByteView material) {
  auto pub = RsaPublicKeyFromDER(crypto_ex::AsBytes(params.PublicKey));
  if (!pub) return Fail("error parsing public key: {}", pub.error().Message());
  // OAEP with SHA-256 has to match the wrapping algorithm named when the import parameters were
  // requested, or KMS cannot unwrap the material.
  auto enc = RsaOaepEncrypt(*pub, OaepHash::SHA256, material);
  if (!enc) return Fail("error encrypting key material: {}", enc.error().Message());
  return crypto_ex::ToString(*enc);
}

// Serves one key name on one target. NewAWSTargetKMS sets the fields before first use and no
// method here changes them. Regions counts only while MultiRegion is set; each use of the list is
// behind that test.
class awsTargetKeyMng : public BaseTargetKeyMng {
 public:
  bool DisablePreviousKeyVersion = false;

  Result<std::optional<ExternalKMSKeyId>> CreateKey(const types::Item& item, ByteView material) override {
    MORVELIN_TRY(client, newClient(primaryRegion()));
    MORVELIN_TRY(id, createOrReuseKey(client, item, material));
    // Replicas come before the aliases, since an alias in a replica region needs the key to exist
    // there.
    MORVELIN_TRY_VOID(replicate(client, item, material, id.KeyId));
    if (auto r = setAliasAndDisplayId(client, id.KeyId, false); !r) {
      return Fail("Failed to create alias. Error: {}", r.error().Message());
    }
    if (MultiRegion && !Regions.empty()) MORVELIN_TRY_VOID(setAliasForMultiRegion(id.KeyId, false));
    return std::optional<ExternalKMSKeyId>(id);
  }

  // Makes a new KMS key even under a custom name, as createKey skips the alias lookup that
  // creation does. The existing alias is then repointed, so users of the alias reach the new key
  // under the old name.
  Result<std::optional<ExternalKMSKeyId>> RotateKey(const types::Item& item, ByteView material,
                                                    const std::optional<ExternalKMSKeyId>& previous) override {
    MORVELIN_TRY(client, newClient(primaryRegion()));
    MORVELIN_TRY(id, createKey(client, item, material, MultiRegion));
    MORVELIN_TRY_VOID(replicate(client, item, material, id.KeyId));
    if (auto r = setAliasAndDisplayId(client, id.KeyId, true); !r) {
      return Fail("Failed to update alias. Error: {}", r.error().Message());
    }
    if (MultiRegion && !Regions.empty()) MORVELIN_TRY_VOID(setAliasForMultiRegion(id.KeyId, true));
    // Comes last, so the alias has left the old key before it is disabled. A failure is logged and
    // not returned, because the rotation itself is done by now.
    if (DisablePreviousKeyVersion && previous) {
      if (auto r = ChangeKeyState(previous->KeyId, previous->KeyReference, false); !r) {
        log::Warnf("Failed to disable previous key version. Please, disable it manually. Error: {}",
                   r.error().Message());
      }
    }
    return std::optional<ExternalKMSKeyId>(id);
  }

  // Given a previous key, moves the aliases back before the rotated key is deleted. If an alias
  // cannot be moved, the method returns early and the rotated key stays.
  Result<void> RollbackRotation(const types::Item&, ByteView, const std::optional<ExternalKMSKeyId>& rotated,
                                const std::optional<ExternalKMSKeyId>& previous) override {
    MORVELIN_TRY(client, newClient(primaryRegion()));
    if (previous) {
      if (auto r = setAliasAndDisplayId(client, previous->KeyId, true); !r) {
        return Fail("Failed to update alias. Error: {}", r.error().Message());
      }
      if (MultiRegion && !Regions.empty()) MORVELIN_TRY_VOID(setAliasForMultiRegion(previous->KeyId, true));
    }
    // The result is dropped, so a failed cleanup does not fail the rollback. Passing false keeps
    // the alias, which is in use by the previous key.
    if (rotated) (void)DeleteKey(rotated->KeyId, rotated->KeyReference, false);
    return {};
  }

  // The id alone is enough in every region, because a replica shares the id of its primary key.
  Result<void> ChangeKeyState(const std::string& keyId, const std::string&, bool enabled) override {
    return forEachRegion([&](KmsClient& c) -> Result<void> {
      auto r = enabled ? c.EnableKey(keyId) : c.DisableKey(keyId);
      if (!r) return Fail("Failed change state of key {} to state {}. Error: {}", aliasName(), enabled,
                          r.error().Message());
      return {};
    });
  }

  // Additions come before removals, so a tag key found in both lists ends up removed. Empty
  // metadata sets the description back to the default instead of clearing it.
  Result<void> UpdateKey(const std::string& keyId, const std::string&, const UpdateKeyInput& in) override {
    return forEachRegion([&](KmsClient& c) -> Result<void> {
      if (!in.AddTags.empty()) {
        Tags tags;
        for (const auto& t : in.AddTags) {
          if (auto kv = parseTagString(t)) tags.push_back(*kv);
        }
        // A list such as {":"} parses to no tags; the call is then skipped rather than sent empty.
        if (!tags.empty()) {
          if (auto r = c.TagResource(keyId, tags); !r) {
            return Fail(Wrapf(r.error(), "failed to add tags to key {}: {}", aliasName()));
          }
        }
      }
      if (!in.RemoveTags.empty()) {
        std::vector<std::string> keys;
        for (const auto& t : in.RemoveTags) {
          // KMS removes tags by key alone, so "env:prod" removes env whatever its value is.
          if (auto kv = parseTagString(t)) keys.push_back(kv->first);
        }
        if (!keys.empty()) {
          if (auto r = c.UntagResource(keyId, keys); !r) {
            return Fail(Wrapf(r.error(), "Failed to remove tags from key {}. Error: {}", aliasName()));
          }
        }
      }
      if (auto r = c.UpdateKeyDescription(keyId, in.Metadata.empty() ? kDefaultDescription : in.Metadata); !r) {
        return Fail(Wrapf(r.error(), "Failed change description of key {}. Error: {}", aliasName()));
      }
      return {};
    });
  }

  // Schedules the key in all regions before the first alias goes, so a failure leaves the aliases
  // in place. With wholeKey false the alias remains for another version of the key.
  Result<void> DeleteKey(const std::string& keyId, const std::string&, bool wholeKey) override {
    MORVELIN_TRY_VOID(forEachRegion([&](KmsClient& c) -> Result<void> {
      (void)c.DeleteImportedKeyMaterial(keyId);
      // Seven days is the shortest waiting period KMS accepts. The result of the step before is
      // dropped, so this call decides whether the region succeeded.
      return c.ScheduleKeyDeletion(keyId, 7);
    }));
    if (!wholeKey) return {};
    return forEachRegion([&](KmsClient& c) { return c.DeleteAlias(aliasName()); });
  }

 private:
  static constexpr const char* kDefaultDescription = "Managed by Morvelin";

  // The pointer leads into TargetDetails and holds while that member is unchanged; nullptr when
  // the target has no value or no AWS details.
  const types::AWSTargetDetails* details() const {
    const auto& v = TargetDetails.Value;
    return v && v->AWSTargetDetails ? &*v->AWSTargetDetails : nullptr;
  }
  std::string primaryRegion() const { return details() ? details()->AWSRegion : ""; }
  Result<KmsClient> newClient(const std::string& region) const {
    return awsCreateConfigFromTargetInner(details(), region);
  }
  // Derived from the fields on each use, so creation, rotation and deletion agree: the helper
  // "helper" gives alias/managed-by-morvelin-helper, the custom name "team/k" gives alias/team/k.
  std::string aliasName() const {
    return "alias/" + (CustomKeyName.empty() ? "managed-by-morvelin-" + TargetAliasHelper : CustomKeyName);
  }

  // The primary region, then each replica region of a multi-Region key.
  Result<void> forEachRegion(const std::function<Result<void>(KmsClient&)>& fn) {
    std::vector<std::string> regions{primaryRegion()};
    if (MultiRegion) regions.insert(regions.end(), Regions.begin(), Regions.end());
    for (const auto& region : regions) {
      MORVELIN_TRY(c, newClient(region));
      MORVELIN_TRY_VOID(fn(c));
    }
    return {};
  }

  static std::string description(const types::Item& item) {
    return item.ItemMetadata.empty() ? kDefaultDescription : item.ItemMetadata;
  }
  // Texts that give no key, such as ":" or "", are dropped. The three tags about the item follow
  // its own, so the list is never empty.
  static Tags buildTags(const types::Item& item) {
    Tags tags;
    for (const auto& t : item.Tags) {
      if (auto kv = parseTagString(t)) tags.push_back(*kv);
    }
    tags.emplace_back("ItemID", std::to_string(item.ItemID));
    tags.emplace_back("ItemName", item.ItemName);
    tags.emplace_back("ItemVersion", std::to_string(item.LastVersion));
    return tags;
  }

  // The key is created empty; KMS then hands out a public key and an import token. Both must come
  // from the same reply, since the token is bound to that wrapping key.
  Result<ExternalKMSKeyId> createKey(KmsClient& c, const types::Item& item, ByteView material, bool multiRegion) {
    auto key = c.CreateKey(description(item), buildTags(item), multiRegion);
    if (!key) return Fail("Failed to get id with empty key material. Error: {}", key.error().Message());
    MORVELIN_TRY(params, c.GetParametersForImport(key->KeyId));
    auto wrapped = wrapMaterial(params, material);
    if (!wrapped) return Fail("Failed to prepare classic key for import. Error: {}", wrapped.error().Message());
    MORVELIN_TRY_VOID(c.ImportKeyMaterial(key->KeyId, *wrapped, params.ImportToken));
    return ExternalKMSKeyId{key->KeyId, key->Arn};
  }

  // Looks for an existing key only under a custom name, which is checked before the first request.
  // A key found this way is returned as it is, without an import into it.
  Result<ExternalKMSKeyId> createOrReuseKey(KmsClient& c, const types::Item& item, ByteView material) {
    if (!CustomKeyName.empty()) {
      MORVELIN_TRY_VOID(ValidateAWSAliasName(aliasName()));
      auto found = getKeyByAlias(c, aliasName());
      if (!found) return Fail(Wrapf(found.error(), "failed to get key id by alias: {}"));
      if (*found) return **found;
    }
    auto created = createKey(c, item, material, MultiRegion);
    if (!created) return Fail(Wrapf(created.error(), "failed to create key: {}"));
    return created;
  }

  // Walks the alias pages until the name turns up or NextMarker is missing. nullopt means no such
  // alias, or one without a target key. DescribeKey supplies the ARN, which AliasEntry lacks.
  Result<std::optional<ExternalKMSKeyId>> getKeyByAlias(KmsClient& c, const std::string& alias) {
    std::string keyId;
    std::optional<std::string> marker;
    PageTokenSet seen;
    for (;;) {
      auto page = c.ListAliases(marker);
      if (!page) {
        return Fail(Wrapf(Error(fmt::format("failed to list aliases: {}", page.error().Message()), page.error()),
                          "failed to find key id by alias: {}"));
      }
      bool found = false;
      for (const auto& a : page->Aliases) {
        if (a.AliasName == alias) {
          keyId = a.TargetKeyId;
          found = true;
          break;
        }
      }
      if (found || !page->NextMarker) break;
      // A repeated marker would keep the loop going for ever. It ends in an error and not in
      // nullopt, because the caller would take nullopt as leave to create a second key.
      if (const auto v = seen.Take(*page->NextMarker); v == PageTokenSet::Verdict::Repeated) {
        return Fail("failed to find key id by alias: infinite loop detected");
      } else if (v != PageTokenSet::Verdict::Go) {
        return Fail("failed to find key id by alias: {}", PageTokenSet::Message(v, "list aliases"));
      }
      marker = page->NextMarker;
    }
    if (keyId.empty()) return std::optional<ExternalKMSKeyId>();
    auto meta = c.DescribeKey(keyId);
    if (!meta) return Fail(Wrapf(meta.error(), "failed to get key info: {}"));
    return std::optional<ExternalKMSKeyId>(ExternalKMSKeyId{keyId, meta->Arn});
  }

  // Requests all replicas before the first import, so later ones can come up while earlier ones
  // are waited for. KMS does not copy imported material to a replica, hence the import in each
  // region.
  Result<void> replicate(KmsClient& primary, const types::Item& item, ByteView material, const std::string& keyId) {
    if (!MultiRegion || Regions.empty()) return {};
    for (const auto& region : Regions) {
      MORVELIN_TRY_VOID(primary.ReplicateKey(keyId, region, description(item), buildTags(item)));
    }
    for (const auto& region : Regions) MORVELIN_TRY_VOID(replicateKeyMaterial(region, keyId, material));
    return {};
  }

  // A replica takes a while to exist: the import parameters are asked for
  // again while it is pending, 2 to 32 seconds apart.
  Result<void> replicateKeyMaterial(const std::string& region, const std::string& keyId, ByteView material) {
    MORVELIN_TRY(c, newClient(region));
    Result<ImportParameters> params = c.GetParametersForImport(keyId);
    // The first request is already made, so call starts at 2. The waits are 1 << 1 = 2, then 4, 8,
    // 16 and 32 seconds, 62 in all for six requests. An error other than a pending state ends the
    // loop at once.
    for (int call = 2; call <= 6 && !params && isPendingState(params.error()); ++call) {
      Sleep(Seconds(int64_t{1} << (call - 1)));
      params = c.GetParametersForImport(keyId);
    }
    if (!params) return Fail(Wrapf(params.error(), "failed to get aws params for replica import. Error: {}"));
    // Wrapped anew, because the public key and token belong to this region's own reply.
    auto wrapped = wrapMaterial(*params, material);
    if (!wrapped) {
      return Fail(Wrapf(wrapped.error(), "failed to prepare classic key for replica import. Error: {}"));
    }
    if (auto r = c.ImportKeyMaterial(keyId, *wrapped, params->ImportToken); !r) {
      return Fail(Wrapf(r.error(), "failed to import key classic key for replica. Error:  {}"));
    }
    return {};
  }

  Result<void> setAliasAndDisplayId(KmsClient& c, const std::string& keyId, bool update) {
    const std::string alias = aliasName();
    auto r = update ? c.UpdateAlias(alias, keyId) : c.CreateAlias(alias, keyId);
    if (CustomKeyName.empty()) return r;
    // An adopted key carries the alias already, so this exception is expected and the tag is still
    // set. Under the default name it was returned above as a failure.
    if (!r && ErrorCode(r.error()) != "AlreadyExistsException") {
      return Fail(Wrapf(r.error(), "failed to set alias to key: {}"));
    }
    if (auto t = c.TagResource(keyId, {{"display_id", TargetAliasHelper}}); !t) {
      return Fail(Wrapf(t.error(), "failed to add tag to key {}. Error: {}", alias));
    }
    return {};
  }

  // An alias belongs to one region, so each replica region needs its own. The caller has handled
  // the primary region before.
  Result<void> setAliasForMultiRegion(const std::string& keyId, bool update) {
    for (const auto& region : Regions) {
      MORVELIN_TRY(c, newClient(region));
      if (auto r = setAliasAndDisplayId(c, keyId, update); !r) {
        return Fail("Failed to create multi region alias. Error: {}", r.error().Message());
      }
    }
    return {};
  }
};

}  // namespace

Result<void> ValidateAWSAliasName(const std::string& aliasName) {
  static const std::regex kAlias("^(alias/)[a-zA-Z0-9:/_-]+$");
  // The limit counts the "alias/" prefix: 250 further characters make 256 and pass, 251 make 257
  // and fail.
  if (aliasName.size() > 256) return Fail("invalid alias name '{}': should not be greater 256 characters", aliasName);
  // Needs a test of its own, as alias/aws/x would match the pattern below; KMS reserves this
  // prefix for AWS managed keys.
  if (aliasName.starts_with("alias/aws/")) return Fail("invalid alias name '{}': cannot begin with 'alias/aws/'", aliasName);
  if (!std::regex_match(aliasName, kAlias)) {
    return Fail("invalid alias name '{}': only alphanumeric, forward slashes, underscores, and dashes are allowed",
                aliasName);
  }
  return {};
}

std::optional<std::pair<std::string, std::string>> parseTagString(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    std::string k = platform::TrimSpace(text);
    if (k.empty()) return std::nullopt;
    return std::pair{k, k};
  }
  std::string k = platform::TrimSpace(text.substr(0, colon));
  std::string v = platform::TrimSpace(text.substr(colon + 1));
  // A missing side is filled from the other: ":lead" gives lead twice, and so does "lead:". The
  // key is filled first, so a key still empty at the next test means both sides were empty.
  if (k.empty()) k = v;
  if (k.empty()) return std::nullopt;
  if (v.empty()) v = k;
  return std::pair{k, v};
}

Result<std::unique_ptr<TargetKMSI>> NewAWSTargetKMS(const types::GetTargetDetailsOutput& target,
                                                    const std::string& aliasHelper,
                                                    const AssocAttributes& assocAttributes) {
  auto m = std::make_unique<awsTargetKeyMng>();
  m->TargetDetails = target;
  m->TargetAliasHelper = aliasHelper;
  m->MultiRegion = AttrBool(assocAttributes, "multi_region");
  m->Regions = splitComma(AttrText(assocAttributes, "regions"));
  m->DisablePreviousKeyVersion = AttrBool(assocAttributes, "auto_disable_prev_key_ver");
  m->CustomKeyName = AttrText(assocAttributes, "external_key_name");
  // For a single-Region key the list is stored but neither checked nor used.
  if (m->MultiRegion) {
    const auto& v = target.Value;
    // Normalised for the comparison alone: " US-EAST-1 " clashes with the entry us-east-1, while
    // TargetDetails keeps the text as given.
    const std::string primary =
        v && v->AWSTargetDetails ? lower(platform::TrimSpace(v->AWSTargetDetails->AWSRegion)) : std::string();
    for (const auto& region : m->Regions) {
      if (region == primary) {
        return Fail("cannot replicate key to region {} as it is the primary target region", region);
      }
      if (!platform::aws::IsAllowedAwsRegion(region)) return Fail("invalid AWS region {}", Q(region));
    }
  }
  return std::unique_ptr<TargetKMSI>(std::move(m));
}

}  // namespace morvelin::kms::aws
