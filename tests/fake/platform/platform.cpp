#include "fake/platform/platform.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "core/json.h"
#include "core/reflect.h"
#include "fake/platform/browser_login.h"
#include "fake/platform/credentials.h"
#include "fake/platform/objects.h"
#include "fake/platform/replies.h"
#include "fake/platform/shapes.h"
#include "fake/platform/store.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/derivation.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/morvelin_api/kfm/kfm.h"
#include "infra/types/item_lookup.h"
#include "infra/types/item_operations.h"
#include "infra/types/items.h"
#include "infra/types/locking.h"

namespace morvelin::fake {
namespace platform {
namespace {

// The type and size of the key that protects every item value here: the
// account's default key.
constexpr const char* kProtectionKeyType = "AES256GCM";
constexpr int64_t kProtectionKeySize = 32;
constexpr const char* kProtectionKeyName = "default-protection-key";
constexpr const char* kCredsHeader = "vuvazevuvov-accesscreds";

std::string DisplayId(int64_t id) {
  std::string digits = std::to_string(id);
  return "fake" + std::string(digits.size() < 11 ? 11 - digits.size() : 0, '0') + digits;
}

// A new P-256 key: its scalar as the seed a profile keeps, and its public key.
Result<std::pair<std::string, std::string>> NewApiKey() {
  const auto* ecdsa = crypto_ex::SharedCryptoAdapter().Ecdsa();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string seedB64 = RandomBase64(32);
    MORVELIN_TRY(seed, crypto_ex::Base64Decode(seedB64));
    auto key = ecdsa->RestoreKeyFromSeed(seed, crypto_ex::Curve::P256);
    if (!key) continue;  // a scalar outside the curve's order
    MORVELIN_TRY(pem, ecdsa->ConvertPublicKeyToPEM(key->Public()));
    return std::make_pair(seedB64, pem);
  }
  return Fail("cannot make an API key");
}

}  // namespace

class State {
 public:
  PlatformOptions opts;
  std::unique_ptr<Store> store;
  std::string opKey;     // signs operation credentials
  std::string credsKey;  // signs the account-service credentials
  std::optional<TestPki> pki;
  std::unique_ptr<FakeAuthService> auth;
  std::vector<std::unique_ptr<FakeKfmServer>> kfms;
  std::unique_ptr<FakeDuz> duz;
  std::unique_ptr<Objects> objects;
  PlatformAccess access;
  std::mutex mu;
  std::set<std::string> accessIds;
  // Kept for the run only: the locks and the item-level states by item name.
  std::map<std::string, types::LockingInfo> locks;
  std::map<std::string, std::string> states;
  // The next `throttled` item requests are answered 429.
  int throttled = 0;
  int retryAfter = 1;
  // Credentials presented so far, and those refused after a revocation.
  std::set<std::string> seenCreds, revokedCreds;
  bool refuseAllCreds = false;
  bool stopped = false;

  int64_t Lifetime() const { return opts.credsLifetime.count(); }

  std::map<std::string, std::string> KfmMap() const {
    std::map<std::string, std::string> m;
    for (size_t i = 0; i < kfms.size(); ++i) m[std::to_string(i + 1)] = kfms[i]->BaseUrl();
    return m;
  }

  // The caller's account-service credentials: issued by the authentication
  // service for a registered access, and still valid.
  std::optional<Reply> CheckCaller(const RecordedRequest& r) {
    const std::string creds = r.Header(kCredsHeader);
    if (creds.empty()) return Refuse(401, "Unauthorized", "credentials are missing");
    auto claims = VerifyDuzCreds(credsKey, creds);
    if (!claims) return Refuse(401, "Unauthorized", "invalid credentials");
    {
      std::lock_guard lk(mu);
      if (!accessIds.contains(claims->accessId)) return Refuse(401, "Unauthorized", "unknown access");
      if (refuseAllCreds || revokedCreds.contains(creds)) return Refuse(401, "Unauthorized", "credentials revoked");
      seenCreds.insert(creds);
    }
    if (claims->exp <= UnixNow()) return Refuse(401, "Unauthorized", "credentials expired");
    return std::nullopt;
  }

  std::optional<Reply> Throttle() {
    std::lock_guard lk(mu);
    if (throttled <= 0) return std::nullopt;
    --throttled;
    Reply r = Refuse(429, "TooManyRequests", "rate limit exceeded, try again later");
    r.headers.emplace_back("Retry-After", std::to_string(retryAfter));
    return r;
  }

  // 412 "ItemLocked" while a lock blocking `action` ("read" or "update") is
  // in force on the item.
  std::optional<Reply> CheckLock(const std::string& name, std::string_view action) {
    std::lock_guard lk(mu);
    auto it = locks.find(name);
    if (it == locks.end() || !types::IsActionBlocked(&it->second, action, UnixNow())) return std::nullopt;
    return Refuse(412, "ItemLocked", "item " + name + " is locked for " + std::string(action));
  }

  std::string ItemState(const std::string& name) {
    std::lock_guard lk(mu);
    auto it = states.find(name);
    return it == states.end() ? "Enabled" : it->second;
  }

  duz::FragmentsDerivationsCreds DerivationCreds(const std::string& kind, const std::string& item,
                                                 int32_t version, const std::string& dd) {
    duz::FragmentsDerivationsCreds c;
    c.Expiry = UnixNow() + Lifetime();
    c.Credentials = SignOpCreds(opKey, {kind, item, version, dd, c.Expiry});
    c.KFMsHostsDNSMap = KfmMap();
    c.RestrictedDerivationData = dd;
    c.ItemVersion = version;
    c.ItemType = kProtectionKeyType;
    c.ItemSize = kProtectionKeySize;
    return c;
  }

  // The version and derivation data an upload carries, checked against the
  // item it is for.
  Result<OpCreds> CheckUpload(const std::string& creds, const std::string& item) {
    MORVELIN_TRY(c, VerifyOpCreds(opKey, creds, UnixNow()));
    if (c.kind != "upload" || c.item != item) return Fail("upload credentials were issued for another item");
    return c;
  }

  types::Item Describe(const StoredItem& it) {
    types::Item out;
    out.ItemName = it.name;
    out.ItemID = it.id;
    out.DisplayId = DisplayId(it.id);
    out.ItemType = it.type;
    out.ItemSubType = it.subType;
    out.ItemMetadata = it.metadata;
    out.Tags = SplitComma(it.tags);
    out.LastVersion = it.versions.empty() ? 0 : it.versions.back().version;
    out.ItemState = ItemState(it.name);
    out.IsEnabled = out.ItemState == "Enabled";
    out.ProtectionKeyName = it.protectionKey;
    out.ProtectionKeyType = KeyTypeOf(it.protectionKey);
    {
      std::lock_guard lk(mu);
      auto l = locks.find(it.name);
      out.LockingInfo = types::SanitizeForResponse(l == locks.end() ? nullptr : &l->second, UnixNow());
    }
    out.ItemAccessibility = it.accessibility;
    // The targets the item is associated with.
    if (auto entries = objects->AssocEntries("item", it.name)) {
      for (const auto& e : (*entries)["item_targets_assoc"]) {
        types::ItemTargetAssociation a;
        auto text = json::Marshal(e);
        if (text && json::Unmarshal(*text, a)) out.ItemTargetsAssoc.push_back(std::move(a));
      }
    }
    out.ObjStatInfo.CreationDate = Time::Unix(it.created).UTC();
    out.ObjStatInfo.ModificationDate = Time::Unix(it.modified).UTC();
    for (const auto& v : it.versions) {
      types::ItemVersion iv;
      iv.Version = v.version;
      iv.State = "Enabled";
      iv.ProtectionKeyName = it.protectionKey;
      iv.ObjStatInfo.CreationDate = Time::Unix(v.created).UTC();
      iv.ObjStatInfo.ModificationDate = iv.ObjStatInfo.CreationDate;
      out.ItemVersions.emplace_back(std::move(iv));
    }
    return out;
  }

  duz::SecretAccessCredsReplyObj AccessReply(const StoredItem& it, const StoredVersion& v) {
    duz::SecretAccessCredsReplyObj r;
    r.SecretEncVal = v.encVal;
    r.SecretName = it.name;
    r.SecretId = it.id;
    r.SecretVersion = v.version;
    r.SecretType = it.type;
    r.SecretSubType = it.subType;
    r.ProtectionKeyDerivationCreds = DerivationCreds("access", it.name, v.version, v.restrictedDd);
    r.ProtectionKeyType = KeyTypeOf(it.protectionKey);
    if (r.ProtectionKeyType == "CLASSIC_KEY") r.ProtectionClassicKeyDetails = GatewayKeyDetails(it.protectionKey);
    return r;
  }

  Result<std::optional<StoredItem>> Find(const RecordedRequest& r) {
    std::string name = Query(r, "item_name");
    if (name.empty()) return std::optional<StoredItem>();
    return store->GetItem(name);
  }

  // ---- account service routes ----

  Reply Status(const RecordedRequest&) {
    duz::DUZStatusReplyObj s;
    std::string instances = "[";
    for (size_t i = 0; i < kfms.size(); ++i) instances += (i ? ",\"" : "\"") + std::to_string(i + 1) + "\"";
    // The instances are kept as raw JSON text.
    if (auto r = json::Unmarshal(R"({"kfm_instances":)" + instances + "]}", s); !r)
      return Refuse(500, "InternalError", r.error().Message());
    s.Version = "1.0.0-fake";
    s.AuthDNS = auth->BaseUrl();
    s.CertAuthDNS = auth->BaseUrl();
    s.KFMDNSMap = KfmMap();
    return JsonReply(200, s);
  }

  Reply UploadSecretCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    const std::string name = Query(r, "secret_name");
    if (name.empty()) return Refuse(400, "BadRequest", "secret name is missing");
    if (auto refused = CheckLock(name, "update")) return *refused;
    auto item = store->GetItem(name);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    duz::DerivationCredsReplyObj out;
    out.ItemName = name;
    int32_t version = 1;
    if (*item) {
      out.ItemId = (*item)->id;
      if (!(*item)->versions.empty()) version = (*item)->versions.back().version + 1;
    }
    out.ProtectionKeyType = KeyTypeOf(Query(r, "protection_key_name"));
    if (out.ProtectionKeyType == "CLASSIC_KEY")
      out.ProtectionClassicKeyDetails = GatewayKeyDetails(Query(r, "protection_key_name"));
    // Item values are always encrypted with keys derived from data the
    // platform chose, bound into the credentials.
    out.Creds = DerivationCreds("upload", name, version, RandomBase64(8));
    std::lock_guard lk(mu);
    issuedUploadDd[name] = out.Creds.RestrictedDerivationData;
    return JsonReply(200, out);
  }

  Reply CreateItem(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    duz::CreateItemRequestParams p;
    types::SetItemRequestBodyParams b;
    if (!r.body.empty()) {
      if (auto ok = json::Unmarshal(r.body, p); !ok) return Refuse(400, "BadRequest", ok.error().Message());
      // The request's body part carries a new secret's value under "secret_value".
      if (auto ok = json::Unmarshal(r.body, b); !ok) return Refuse(400, "BadRequest", ok.error().Message());
      if (b.SecretValue && p.UploadSecretCreds.empty() && p.SecretEncVal.empty()) {
        p.UploadSecretCreds = b.SecretValue->UploadSecretCreds;
        p.SecretEncVal = b.SecretValue->SecretEncVal;
      }
    }
    const std::string name = Query(r, "item_name").empty() ? p.ItemName : Query(r, "item_name");
    if (name.empty()) return Refuse(400, "BadRequest", "item name is missing");
    if (b.FileInfo) return CreateFileItem(r, p, b, name);
    StoredVersion first;
    first.version = 1;
    if (!p.UploadSecretCreds.empty()) {
      auto c = CheckUpload(p.UploadSecretCreds, name);
      if (!c) return Refuse(401, "Unauthorized", c.error().Message());
      first.version = c->version;
      first.restrictedDd = c->restrictedDd;
    } else if (!p.SecretEncVal.empty()) {
      return Refuse(401, "Unauthorized", "an item value needs upload credentials");
    }
    if (first.version != 1) return Refuse(400, "BadRequest", "upload credentials are for another version");
    first.encVal = p.SecretEncVal;
    first.created = UnixNow();
    StoredItem it;
    it.name = name;
    it.type = Query(r, "item_type").empty() ? std::string(p.ItemType) : Query(r, "item_type");
    it.subType = Query(r, "item_sub_type").empty() ? std::string(p.ItemSubType) : Query(r, "item_sub_type");
    it.metadata = p.ItemMetadata;
    it.tags = p.Tags;
    it.protectionKey = p.ProtectionKeyName.empty() ? kProtectionKeyName : p.ProtectionKeyName;
    it.accessibility = p.ItemAccessibility.value;
    it.created = it.modified = first.created;
    auto created = store->CreateItem(std::move(it), std::move(first));
    if (!created) {
      if (created.error().Message() == "ItemAlreadyExists")
        return Refuse(409, "ItemAlreadyExists", "item " + name + " already exists");
      return Refuse(500, "InternalError", created.error().Message());
    }
    types::CreateItemOutput out;
    out.ItemId = created->id;
    out.DisplayId = DisplayId(created->id);
    return JsonReply(201, out);
  }

  Reply UpdateItem(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    duz::UpdateItemRequestParams p;
    types::SetItemRequestBodyParams b;
    if (!r.body.empty()) {
      if (auto ok = json::Unmarshal(r.body, p); !ok) return Refuse(400, "BadRequest", ok.error().Message());
      if (auto ok = json::Unmarshal(r.body, b); !ok) return Refuse(400, "BadRequest", ok.error().Message());
    }
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    if (auto refused = CheckLock((*item)->name, "update")) return *refused;
    std::optional<types::FileUploadInstructions> upload;
    if (b.FileInfo) {
      if (auto done = UpdateFileItem(**item, b, upload)) return *done;
    }
    if (!p.UploadSecretCreds.empty()) {
      auto c = CheckUpload(p.UploadSecretCreds, (*item)->name);
      if (!c) return Refuse(401, "Unauthorized", c.error().Message());
      int32_t last = (*item)->versions.empty() ? 0 : (*item)->versions.back().version;
      if (c->version != last + 1)
        return Refuse(409, "Conflict", "the item changed since the upload credentials");
      // The version the caller last saw, when it says so, must still be the
      // last one.
      if (p.LastVersion != 0 && p.LastVersion != last)
        return Refuse(409, "Conflict", "the item has a newer version than " + std::to_string(p.LastVersion));
      int64_t now = UnixNow();
      // "false" overwrites the last version; otherwise (also when the
      // account's default applies) the previous value is kept.
      int32_t version = p.CreateNewVersion == "false" && last > 0 ? last : c->version;
      auto added = store->PutVersion((*item)->id, {version, p.SecretEncVal, c->restrictedDd, now}, now);
      if (!added) return Refuse(500, "InternalError", added.error().Message());
    } else if (!p.SecretEncVal.empty()) {
      return Refuse(401, "Unauthorized", "an item value needs upload credentials");
    }
    // The item's own fields: a new name, description and tags.
    StoredItem changed = **item;
    const std::string newName = Query(r, "new_item_name").empty() ? p.NewItemName : Query(r, "new_item_name");
    if (!newName.empty()) changed.name = newName;
    if (!p.ItemMetadata.empty()) changed.metadata = p.ItemMetadata;
    auto tags = SplitComma(changed.tags);
    for (const auto& t : SplitComma(p.AddTags)) {
      if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
    }
    for (const auto& t : SplitComma(p.RemoveTags)) std::erase(tags, t);
    changed.tags = fmt::format("{}", fmt::join(tags, ","));
    if (changed.name != (*item)->name || changed.metadata != (*item)->metadata || changed.tags != (*item)->tags) {
      if (auto done = store->UpdateItemFields(changed, (*item)->name, UnixNow()); !done) {
        if (done.error().Message() == "AlreadyExists")
          return Refuse(409, "ItemAlreadyExists", "item " + changed.name + " already exists");
        return Refuse(500, "InternalError", done.error().Message());
      }
      std::lock_guard lk(mu);
      auto rekey = [&](auto& byName) {
        if (auto node = byName.extract((*item)->name)) {
          node.key() = changed.name;
          byName.insert(std::move(node));
        }
      };
      rekey(states);
      rekey(locks);
      if (upload) {
        for (auto& [_, up] : pendingUploads)
          if (up.itemName == (*item)->name) up.itemName = changed.name;
      }
    }
    if (upload) {
      types::UpdateItemOutput out;
      out.FileUpload = std::move(upload);
      return JsonReply(202, out);
    }
    return Reply::Json(202, "{}");
  }

  Reply GetItem(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    types::Item out = Describe(**item);
    if (Query(r, "with_download_url") == "true" && (*item)->subType == "file" && !(*item)->versions.empty() &&
        !(*item)->versions.back().encVal.empty()) {
      out.FileDownload.emplace();
      out.FileDownload->URL = BlobUrl((*item)->versions.back().encVal);
    }
    return JsonReply(200, out);
  }

  // Derivation credentials of a key item (by name): the key's type and
  // size, any derivation data (the client picks it per encryption).
  Reply KeyDerivationCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    const int64_t size = crypto_ex::KeySizeOfType((*item)->type);
    if (size <= 0) return Refuse(400, "BadRequest", "item is not an encryption key");
    int32_t version = std::atoi(Query(r, "item_version").c_str());
    if (version <= 0) version = (*item)->versions.empty() ? 1 : (*item)->versions.back().version;
    duz::DerivationCredsReplyObj out;
    out.ItemName = (*item)->name;
    out.ItemId = (*item)->id;
    out.Creds = DerivationCreds("key", (*item)->name, version, "");
    out.Creds.ItemType = (*item)->type;
    out.Creds.ItemSize = size;
    return JsonReply(200, out);
  }

  Reply ListItems(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto items = store->ListItems();
    if (!items) return Refuse(500, "InternalError", items.error().Message());
    const auto types = SplitComma(Query(r, "item_types"));
    const std::string filter = Query(r, "filter");
    const std::string tag = Query(r, "tag");
    std::vector<const StoredItem*> matching;
    for (const auto& it : *items) {
      if (!types.empty() && std::find(types.begin(), types.end(), it.type) == types.end()) continue;
      if (!filter.empty() && it.name.find(filter) == std::string::npos) continue;
      if (!tag.empty()) {
        auto tags = SplitComma(it.tags);
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) continue;
      }
      matching.push_back(&it);
    }
    auto page = PageOf(r, matching.size());
    if (!page) return Refuse(400, "BadRequest", "invalid page");
    types::ListItemsOutput out;
    for (size_t i = page->from; i < page->to; ++i) out.Items.push_back(Describe(*matching[i]));
    out.NextPage = page->next;
    out.HasNext = !page->next.empty();
    return JsonReply(200, out);
  }

  Reply DeleteItem(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    if (auto refused = CheckLock((*item)->name, "update")) return *refused;
    auto version = QueryInt(r, "item_version");
    if (!version || *version < -1) return Refuse(400, "BadRequest", "invalid item version");
    // -1: the item with every version; 0: its last version; n: version n.
    // Static secrets go at once: the delay in days is for keys.
    const auto& versions = (*item)->versions;
    int32_t v = static_cast<int32_t>(*version);
    if (v == 0 && !versions.empty()) v = versions.back().version;
    if (v > 0 && std::none_of(versions.begin(), versions.end(), [v](auto& x) { return x.version == v; }))
      return Refuse(404, "ItemNotFound", "item version not found");
    types::DeleteItemOutput out;
    out.ItemName = (*item)->name;
    out.ItemID = (*item)->id;
    if (v > 0) out.VersionDeleted = v;
    // Removing the last remaining version removes the item.
    if (v == -1 || versions.size() <= 1) v = 0;
    if (auto done = store->DeleteItem((*item)->id, v); !done)
      return Refuse(500, "InternalError", done.error().Message());
    if (v == 0) {
      if (auto done = store->DeleteAssocsOf("item", (*item)->name); !done)
        return Refuse(500, "InternalError", done.error().Message());
      std::lock_guard lk(mu);
      locks.erase((*item)->name);
      states.erase((*item)->name);
    }
    return JsonReply(202, out);
  }

  Reply SecretAccessCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item || (*item)->versions.empty()) return Refuse(404, "ItemNotFound", "item not found");
    if (auto refused = CheckLock((*item)->name, "read")) return *refused;
    auto version = QueryInt(r, "item_version");
    if (!version) return Refuse(400, "BadRequest", "invalid item version");
    const auto& versions = (*item)->versions;
    if (*version < 0) {
      // The last |n| versions, oldest first.
      size_t n = std::min<size_t>(versions.size(), static_cast<size_t>(-*version));
      std::vector<duz::SecretAccessCredsReplyObj> out;
      for (size_t i = versions.size() - n; i < versions.size(); ++i)
        out.push_back(AccessReply(**item, versions[i]));
      return JsonReply(200, out);
    }
    const StoredVersion* v = &versions.back();
    if (*version > 0) {
      auto it =
          std::find_if(versions.begin(), versions.end(), [&](auto& x) { return x.version == *version; });
      if (it == versions.end()) return Refuse(404, "ItemNotFound", "item version not found");
      v = &*it;
    }
    return JsonReply(200, AccessReply(**item, *v));
  }

  Reply GetTags(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    types::GetTagsOutput out;
    out.Tags = SplitComma((*item)->tags);
    return JsonReply(200, out);
  }

  // The old version's value becomes a new last version.
  Reply Rollback(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item || (*item)->versions.empty()) return Refuse(404, "ItemNotFound", "item not found");
    if (auto refused = CheckLock((*item)->name, "update")) return *refused;
    auto old = QueryInt(r, "old_secret_version");
    if (!old) return Refuse(400, "BadRequest", "invalid old secret version");
    const auto& versions = (*item)->versions;
    auto it = std::find_if(versions.begin(), versions.end(), [&](auto& x) { return x.version == *old; });
    if (it == versions.end()) return Refuse(404, "ItemNotFound", "item version not found");
    int64_t now = UnixNow();
    StoredVersion copy{versions.back().version + 1, it->encVal, it->restrictedDd, now};
    if (auto done = store->PutVersion((*item)->id, copy, now); !done)
      return Refuse(500, "InternalError", done.error().Message());
    return Reply::Json(201, "{}");
  }

  Reply Lock(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    auto ttl = QueryInt(r, "lock_ttl");
    if (!ttl || *ttl < 0 || *ttl > 2880) return Refuse(400, "BadRequest", "invalid lock ttl");
    std::string actions = Query(r, "actions");
    if (actions.empty()) actions = "update,read";
    types::LockingInfo l;
    l.Actions = SplitComma(actions);
    for (const auto& a : l.Actions) {
      if (a != "read" && a != "update") return Refuse(400, "BadRequest", "invalid action '" + a + "'");
    }
    if (auto c = VerifyDuzCreds(credsKey, r.Header(kCredsHeader))) l.LockedBy = c->accessId;
    l.LockedAt = UnixNow();
    l.ExpireAt = l.LockedAt + (*ttl == 0 ? 60 : *ttl) * 60;
    l.LockOrigin = "manual";
    std::lock_guard lk(mu);
    locks[(*item)->name] = std::move(l);
    return Reply::Json(200, "{}");
  }

  Reply Unlock(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    std::lock_guard lk(mu);
    locks.erase((*item)->name);
    return Reply::Json(200, "{}");
  }

  Reply SetItemState(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    const std::string state = Query(r, "item_state");
    if (state != "Enabled" && state != "Disabled") return Refuse(400, "BadRequest", "invalid item state");
    std::lock_guard lk(mu);
    states[(*item)->name] = state;
    return Reply::Json(202, "{}");
  }

  // Items at or under the paths go, with their associations; so do the
  // folders there, which have no delete of their own.
  Reply DeleteItemsInPath(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    duz::DeleteItemsInPathRequestBodyParams p;
    if (auto ok = json::Unmarshal(r.body.empty() ? std::string("{}") : r.body, p); !ok)
      return Refuse(400, "BadRequest", ok.error().Message());
    std::vector<std::string> paths;
    for (const auto& e : p.ItemsToDelete) {
      if (e) paths.push_back(e->Path);
    }
    if (paths.empty()) return Refuse(400, "BadRequest", "paths are missing");
    auto items = store->ListItems();
    if (!items) return Refuse(500, "InternalError", items.error().Message());
    for (const auto& it : *items) {
      if (std::none_of(paths.begin(), paths.end(), [&](const auto& path) { return Under(it.name, path); }))
        continue;
      if (auto done = store->DeleteItem(it.id, 0); !done) return Refuse(500, "InternalError", done.error().Message());
      if (auto done = store->DeleteAssocsOf("item", it.name); !done)
        return Refuse(500, "InternalError", done.error().Message());
      std::lock_guard lk(mu);
      locks.erase(it.name);
      states.erase(it.name);
    }
    if (auto done = objects->DeleteUnder("folder", paths); !done)
      return Refuse(500, "InternalError", done.error().Message());
    return Reply::Json(200, "{}");
  }

  // Preloads the objects of a JSON list: {"kind": "role", "name": "r", ...
  // fields}; items ({"kind": "item"}) are made without a value.
  Result<void> Seed(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("seed: cannot read {}", path);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::ParseAny(text.str());
    if (!parsed) return Fail("seed: {}: {}", path, parsed.error().Message());
    const auto* list = parsed->As<AnyList>();
    if (list == nullptr) return Fail("seed: {}: a JSON list of objects is expected", path);
    for (const auto& e : *list) {
      const auto* m = e.As<AnyMap>();
      if (m == nullptr || !m->contains("kind")) return Fail("seed: {}: every object needs a \"kind\"", path);
      const std::string kind = Text(m->at("kind"));
      const std::string name = m->contains("name") ? Text(m->at("name")) : std::string();
      if (kind == "item") {
        MORVELIN_TRY_VOID(SeedItem(name, *m));
      } else if (auto done = objects->Seed(kind, name, *m); !done) {
        return Fail("seed: {}", done.error().Message());
      }
    }
    return {};
  }

  Result<void> SeedItem(const std::string& name, const AnyMap& m) {
    if (name.empty()) return Fail("seed: an item needs a \"name\"");
    MORVELIN_TRY(found, store->GetItem(name));
    if (found) return {};
    auto field = [&](const char* key) { return m.contains(key) ? Text(m.at(key)) : std::string(); };
    StoredItem it;
    it.name = name;
    it.type = field("item_type").empty() ? "STATIC_SECRET" : field("item_type");
    it.subType = field("item_sub_type");
    it.metadata = field("item_metadata");
    if (m.contains("tags")) {
      std::vector<std::string> tags;
      if (const auto* l = m.at("tags").As<AnyList>()) {
        for (const auto& t : *l) tags.push_back(Text(t));
      } else {
        tags = SplitComma(Text(m.at("tags")));
      }
      it.tags = fmt::format("{}", fmt::join(tags, ","));
    }
    it.protectionKey = field("protection_key_name").empty() ? kProtectionKeyName : field("protection_key_name");
    it.created = it.modified = UnixNow();
    MORVELIN_TRY_VOID(store->CreateItem(std::move(it), StoredVersion{1, "", "", UnixNow()}));
    return {};
  }

  // ---- file items ----
  //
  // An encrypted file item's content lives at the storage location: the
  // account service hands out an upload URL with required headers when an
  // upload is opened, checks the stored ciphertext against what the client
  // reports at completion, and hands out a download URL on describe. A
  // classic-key file item's content lives at the fake gateway.

  struct PendingUpload {
    std::string fileId, itemName, dd, token;
    bool isCreate = false;
    StoredItem item;  // what a completed create makes
  };
  struct Blob {
    std::string bytes, etag;
  };
  std::unique_ptr<FakeServer> storage, gateway;
  std::map<std::string, PendingUpload> pendingUploads;  // by blob storage key
  std::map<std::string, Blob> blobs;                    // by blob storage key
  std::map<std::string, std::string> issuedUploadDd;    // by item name
  std::map<std::string, std::string> gatewayValues;     // by item name
  StorageFault storageFault = StorageFault::None;
  int gatewayReadStatus = 202;

  // The type of the key an item names: a stored key's own type, else the
  // account's default key type.
  std::string KeyTypeOf(const std::string& keyName) {
    if (keyName.empty() || keyName == kProtectionKeyName) return kProtectionKeyType;
    auto key = store->GetItem(keyName);
    if (!key || !*key) return kProtectionKeyType;
    return (*key)->type;
  }

  types::ProtectionClassicKeyDetails GatewayKeyDetails(const std::string& keyName) {
    types::ProtectionClassicKeyDetails d;
    if (auto key = store->GetItem(keyName); key && *key) {
      d.ClassicKeyItemId = (*key)->id;
      d.ClassicKeyDisplayId = DisplayId((*key)->id);
    }
    d.ClassicKeyVersion = 1;
    d.GatewayUrl = gateway->BaseUrl();
    return d;
  }

  std::string BlobUrl(const std::string& key) const { return storage->BaseUrl() + "/blob/" + key; }

  types::FileUploadInstructions OpenUpload(const std::string& itemName, const std::string& dd, bool isCreate,
                                           StoredItem item) {
    PendingUpload up;
    up.fileId = "file-" + RandomHex(8);
    up.itemName = itemName;
    up.dd = dd;
    up.token = RandomHex(12);
    up.isCreate = isCreate;
    up.item = std::move(item);
    const std::string key = "items/" + RandomHex(12);
    types::FileUploadInstructions out;
    out.UploadURL = BlobUrl(key);
    out.FileID = up.fileId;
    out.BlobStorageKey = key;
    out.StorageBackend = "fake";
    // Lower-case names and an empty one: the client sends canonical names and
    // leaves out empty values.
    out.RequiredHeaders = {{"x-fake-blob-type", "BlockBlob"}, {"x-fake-upload-token", up.token},
                           {"x-fake-unused", ""}};
    std::lock_guard lk(mu);
    pendingUploads[key] = std::move(up);
    return out;
  }

  // The ciphertext at the storage must be the one the client describes.
  std::optional<Reply> CheckCompletion(const types::FileInfo& info, PendingUpload& up) {
    std::lock_guard lk(mu);
    auto it = pendingUploads.find(info.BlobStorageKey);
    if (it == pendingUploads.end()) return Refuse(404, "NotFound", "no open upload for this storage key");
    if (it->second.fileId != info.FileId) return Refuse(400, "BadRequest", "file id does not match the upload");
    auto blob = blobs.find(info.BlobStorageKey);
    if (blob == blobs.end()) return Refuse(400, "BadRequest", "nothing was uploaded");
    if (blob->second.etag != info.ETagAtComplete) return Refuse(400, "BadRequest", "etag does not match");
    if (Sha256HexOf(blob->second.bytes) != info.EncryptedBlobSha256 ||
        static_cast<int64_t>(blob->second.bytes.size()) != info.EncryptedSizeBytes)
      return Refuse(400, "BadRequest", "stored file does not match its description");
    up = std::move(it->second);
    pendingUploads.erase(it);
    return std::nullopt;
  }

  void DropUpload(const types::FileInfo& info) {
    std::lock_guard lk(mu);
    pendingUploads.erase(info.BlobStorageKey);
    blobs.erase(info.BlobStorageKey);
  }

  // The file steps of a create: opening (no file_op), "complete",
  // "upload_failed".
  Reply CreateFileItem(const RecordedRequest& r, const duz::CreateItemRequestParams& p,
                       const types::SetItemRequestBodyParams& b, const std::string& name) {
    const types::FileInfo& info = *b.FileInfo;
    if (b.FileOp == "upload_failed") {
      DropUpload(info);
      return Reply::Json(200, "{}");
    }
    if (b.FileOp == "complete") {
      PendingUpload up;
      if (auto refused = CheckCompletion(info, up)) return *refused;
      StoredVersion first{1, info.BlobStorageKey, up.dd, UnixNow()};
      auto created = store->CreateItem(std::move(up.item), std::move(first));
      if (!created) return Refuse(409, "ItemAlreadyExists", "item " + name + " already exists");
      types::CreateItemOutput out;
      out.ItemId = created->id;
      out.DisplayId = DisplayId(created->id);
      return JsonReply(200, out);
    }
    if (!b.FileOp.empty()) return Refuse(400, "BadRequest", "unknown file operation " + b.FileOp);
    if (auto found = store->GetItem(name); found && *found)
      return Refuse(409, "ItemAlreadyExists", "item " + name + " already exists");
    {
      std::lock_guard lk(mu);
      auto dd = issuedUploadDd.find(name);
      if (dd == issuedUploadDd.end() || dd->second != info.DerivationData)
        return Refuse(401, "Unauthorized", "derivation data was not issued for this item");
    }
    StoredItem it;
    it.name = name;
    it.type = Query(r, "item_type");
    it.subType = Query(r, "item_sub_type");
    it.metadata = p.ItemMetadata;
    it.tags = p.Tags;
    it.protectionKey = p.ProtectionKeyName.empty() ? kProtectionKeyName : p.ProtectionKeyName;
    it.accessibility = p.ItemAccessibility.value;
    it.created = it.modified = UnixNow();
    types::CreateItemOutput out;
    out.FileUpload = OpenUpload(name, info.DerivationData, true, std::move(it));
    return JsonReply(201, out);
  }

  // The file steps of an update; nullopt when the request goes on to the
  // ordinary field update. `upload` receives the opening's instructions.
  std::optional<Reply> UpdateFileItem(const StoredItem& item, const types::SetItemRequestBodyParams& b,
                                      std::optional<types::FileUploadInstructions>& upload) {
    const types::FileInfo& info = *b.FileInfo;
    if (b.FileOp == "upload_failed") {
      DropUpload(info);
      return Reply::Json(202, "{}");
    }
    if (b.FileOp == "complete") {
      PendingUpload up;
      if (auto refused = CheckCompletion(info, up)) return *refused;
      if (up.itemName != item.name) return Refuse(400, "BadRequest", "upload was opened for another item");
      int32_t next = item.versions.empty() ? 1 : item.versions.back().version + 1;
      int64_t now = UnixNow();
      if (auto added = store->PutVersion(item.id, {next, info.BlobStorageKey, up.dd, now}, now); !added)
        return Refuse(500, "InternalError", added.error().Message());
      return std::nullopt;
    }
    if (b.FileOp != "initiate") return Refuse(400, "BadRequest", "unknown file operation " + b.FileOp);
    {
      std::lock_guard lk(mu);
      auto dd = issuedUploadDd.find(item.name);
      if (dd == issuedUploadDd.end() || dd->second != info.DerivationData)
        return Refuse(401, "Unauthorized", "derivation data was not issued for this item");
    }
    upload = OpenUpload(item.name, info.DerivationData, false, item);
    return std::nullopt;
  }

  // The storage location: PUT stores the body under its key and answers an
  // ETag; GET serves the stored bytes. A key the platform handed out needs
  // its upload token; keys under "scratch/" take any PUT (for measurements).
  Reply StoragePut(const RecordedRequest& r) {
    const std::string key = r.path.substr(std::string("/blob/").size());
    StorageFault fault;
    {
      std::lock_guard lk(mu);
      fault = storageFault;
      if (!key.starts_with("scratch/")) {
        auto up = pendingUploads.find(key);
        if (up == pendingUploads.end()) return Reply::Json(404, "no upload was opened for this location");
        if (r.HeaderValues("X-Fake-Upload-Token") != std::vector<std::string>{up->second.token} ||
            r.Header("X-Fake-Blob-Type") != "BlockBlob")
          return Reply::Json(403, "AuthenticationFailed: the required headers are missing");
      }
    }
    if (fault == StorageFault::Forbidden) return Reply::Json(403, "  AuthorizationFailure: storage refused  \n");
    Reply reply = Reply::Json(201, "");
    const std::string etag = "\"0x" + RandomHex(8) + "\"";
    if (fault != StorageFault::NoETag) reply.headers.emplace_back("ETag", etag);
    if (fault == StorageFault::Slow) reply.delay = std::chrono::milliseconds(1500);
    std::lock_guard lk(mu);
    blobs[key] = Blob{r.body, fault == StorageFault::NoETag ? std::string() : etag};
    return reply;
  }

  Reply StorageGet(const RecordedRequest& r) {
    const std::string key = r.path.substr(std::string("/blob/").size());
    std::lock_guard lk(mu);
    auto blob = blobs.find(key);
    if (blob == blobs.end()) return Reply::Json(404, "BlobNotFound");
    Reply reply = Reply::Json(200, blob->second.bytes);
    reply.contentType = "application/octet-stream";
    return reply;
  }

  // The gateway's REST interface for classic-key file items. It keeps the
  // value itself and makes the item at the account service.
  Reply GatewayCreate(const RecordedRequest& r) {
    const std::string name = Query(r, "item_name");
    if (name.empty()) return Reply::Json(400, R"({"error":"item name is missing"})");
    std::string value;
    if (auto v = ItemValueOf(r.body); v) value = *v; else return Reply::Json(400, R"({"error":"bad body"})");
    StoredItem it;
    it.name = name;
    it.type = Query(r, "item_type");
    it.subType = Query(r, "item_sub_type");
    it.metadata = Query(r, "item_metadata");
    it.tags = Query(r, "tags");
    it.protectionKey = Query(r, "protection_key_name");
    it.accessibility = static_cast<int>(QueryInt(r, "item_accessibility").value_or(0));
    it.created = it.modified = UnixNow();
    if (auto created = store->CreateItem(std::move(it), StoredVersion{1, "", "", UnixNow()}); !created)
      return Reply::Json(409, R"({"error":"item already exists"})");
    std::lock_guard lk(mu);
    gatewayValues[name] = value;
    return Reply::Json(201, "{}");
  }

  Reply GatewayUpdateValue(const RecordedRequest& r) {
    const std::string name = Query(r, "item_name");
    auto v = ItemValueOf(r.body);
    if (!v) return Reply::Json(400, R"({"error":"bad body"})");
    std::lock_guard lk(mu);
    if (!gatewayValues.contains(name)) return Reply::Json(404, R"({"error":"item not found"})");
    gatewayValues[name] = *v;
    return Reply::Json(202, "{}");
  }

  Reply GatewayGetValue(const RecordedRequest& r) {
    std::lock_guard lk(mu);
    auto it = gatewayValues.find(Query(r, "item_name"));
    if (it == gatewayValues.end()) return Reply::Json(404, R"({"error":"item not found"})");
    auto body = json::Marshal(AnyMap{{"value", Any::Of(it->second)}});
    return Reply::Json(gatewayReadStatus, body ? *body : "{}");
  }

  static std::optional<std::string> ItemValueOf(const std::string& body) {
    auto parsed = json::ParseAny(body.empty() ? std::string("{}") : body);
    if (!parsed) return std::nullopt;
    const auto* m = parsed->As<AnyMap>();
    if (m == nullptr || !m->contains("item_value")) return std::nullopt;
    const auto* s = m->at("item_value").As<std::string>();
    if (s == nullptr) return std::nullopt;
    return *s;
  }

  // ---- key-fragment servers ----

  Reply Derive(size_t index, const RecordedRequest& r) {
    auto c = VerifyOpCreds(opKey, r.Header("morvelinkfm-operationcreds"), UnixNow());
    if (!c) return Refuse(401, "Unauthorized", c.error().Message());
    const std::string dd = Query(r, "derivation_data");
    if (!c->restrictedDd.empty() && dd != c->restrictedDd)
      return Refuse(401, "Unauthorized", "derivation data not allowed by the credentials");
    Reply reply;
    int number = static_cast<int>(index) + 1;
    if (auto f = opts.kfmFailStatus.find(number); f != opts.kfmFailStatus.end()) {
      reply = Refuse(f->second, "Failure", "fragment server failure");
    } else {
      kfm::DerivedFragmentReplyObj out;
      const bool twice = Query(r, "double_derivation") == "true";
      out.DerivedFragment = kfms[index]->Derive(dd, twice);
      out.DerivationData = dd;
      // Key credentials leave the data free: a double derivation answers
      // with the data whose single derivation gives the same fragment.
      if (twice && c->restrictedDd.empty()) out.DerivationData = kfms[index]->Derive(dd, false);
      reply = JsonReply(200, out);
    }
    if (auto d = opts.kfmDelay.find(number); d != opts.kfmDelay.end()) reply.delay = d->second;
    return reply;
  }
};

}  // namespace platform

using platform::State;

Result<std::unique_ptr<FakePlatform>> FakePlatform::Start(PlatformOptions opts) {
  if (opts.kfmCount < 1) return Fail("at least one key-fragment server is needed");
  std::unique_ptr<FakePlatform> p(new FakePlatform());
  p->s_ = std::make_unique<State>();
  State& s = *p->s_;
  s.opts = opts;
  s.throttled = opts.throttleCount;
  s.retryAfter = opts.throttleRetryAfter;
  MORVELIN_TRY(store, Store::Open(opts.dbPath));
  s.store = std::move(store);

  // Secrets made on the first start and kept from then on.
  auto secret = [&s](const std::string& key) -> Result<std::string> {
    MORVELIN_TRY(have, s.store->GetMeta(key));
    if (have) return *have;
    std::string fresh = platform::RandomHex(32);
    MORVELIN_TRY_VOID(s.store->SetMeta(key, fresh));
    return fresh;
  };
  MORVELIN_TRY(opKey, secret("op_creds_key"));
  s.opKey = opKey;
  MORVELIN_TRY(credsKey, secret("duz_creds_key"));
  s.credsKey = credsKey;

  ServerOptions so;
  if (opts.tls) {
    MORVELIN_TRY(pki, TestPki::Create());
    s.pki = std::move(pki);
    so.tls = true;
    so.pki = &*s.pki;
  }

  s.auth = FakeAuthService::Start(so);
  if (!s.auth) return Fail("cannot start the authentication service");
  s.auth->SetCredsLifetime(opts.credsLifetime);
  s.auth->SetSigningKey(s.credsKey);
  AddBrowserLoginPages(*s.auth);

  // The platform's own access: made once, then found in the store.
  MORVELIN_TRY(accessId, s.store->GetMeta("access_id"));
  if (!accessId) {
    MORVELIN_TRY(key, platform::NewApiKey());
    std::string id = "p-" + platform::RandomHex(6);
    MORVELIN_TRY_VOID(s.store->AddAccess(id, key.second));
    MORVELIN_TRY_VOID(s.store->SetMeta("access_id", id));
    s.access = {id, key.first};
  } else {
    s.access = {*accessId, ""};
  }
  MORVELIN_TRY(accesses, s.store->Accesses());
  for (const auto& [id, pem] : accesses) {
    s.auth->AddApiKeyAccess(id, pem);
    s.accessIds.insert(id);
  }

  for (int i = 1; i <= opts.kfmCount; ++i) {
    MORVELIN_TRY(kfmSecret, secret("kfm_secret_" + std::to_string(i)));
    auto k = FakeKfmServer::Start(kfmSecret, so);
    if (!k) return Fail("cannot start key-fragment server {}", i);
    if (auto d = opts.kfmDelay.find(i); d != opts.kfmDelay.end()) k->SetDelay(d->second);
    if (auto f = opts.kfmFailStatus.find(i); f != opts.kfmFailStatus.end()) k->SetStatus(f->second);
    size_t index = s.kfms.size();
    k->Server().Route("GET", "/derive-fragment",
                      [&s, index](const RecordedRequest& r) { return s.Derive(index, r); });
    s.kfms.push_back(std::move(k));
  }

  s.duz = FakeDuz::Start(so);
  if (!s.duz) return Fail("cannot start the account service");
  s.duz->SetHandler("Status", [&s](const RecordedRequest& r) { return s.Status(r); });
  // Every kind of object the table creates and reads by name; the item
  // routes below take the item operations over.
  s.objects = std::make_unique<platform::Objects>(*s.store, [&s](const std::string& name) -> Result<bool> {
    MORVELIN_TRY(found, s.store->GetItem(name));
    return found.has_value();
  });
  for (const auto& plan : s.objects->Plans()) {
    Handler h = [&s, &plan](const RecordedRequest& r) {
      if (auto refused = s.CheckCaller(r)) return *refused;
      return s.objects->Serve(plan, r);
    };
    s.duz->SetHandler(plan.info->name, h);
    // The object's name may follow the operation's path.
    if (plan.info->path.ends_with('/'))
      s.duz->Server().Route(std::string(plan.info->method), std::string(plan.info->path) + "*", h);
  }
  auto route = [&s](std::string_view op, Reply (State::*fn)(const RecordedRequest&)) {
    s.duz->SetHandler(op, [&s, fn](const RecordedRequest& r) {
      if (auto busy = s.Throttle()) return *busy;
      return (s.*fn)(r);
    });
  };
  route("GetUploadSecretCredentials", &State::UploadSecretCreds);
  route("CreateItem", &State::CreateItem);
  route("UpdateItem", &State::UpdateItem);
  route("GetItem", &State::GetItem);
  route("GetDerivationCredentials", &State::KeyDerivationCreds);
  route("ListItems", &State::ListItems);
  route("DeleteItem", &State::DeleteItem);
  route("GetSecretAccessCredentials", &State::SecretAccessCreds);
  route("GetTags", &State::GetTags);
  route("RollbackSecret", &State::Rollback);
  route("LockItem", &State::Lock);
  route("UnlockItem", &State::Unlock);
  route("SetItemState", &State::SetItemState);
  route("DeleteItemsInPath", &State::DeleteItemsInPath);

  s.storage = FakeServer::Start(so);
  s.gateway = FakeServer::Start(so);
  if (!s.storage || !s.gateway) return Fail("cannot start the file storage or the gateway");
  s.storage->Route("PUT", "/blob/*", [&s](const RecordedRequest& r) { return s.StoragePut(r); });
  s.storage->Route("GET", "/blob/*", [&s](const RecordedRequest& r) { return s.StorageGet(r); });
  s.gateway->Route("POST", "/api/item/secret", [&s](const RecordedRequest& r) { return s.GatewayCreate(r); });
  s.gateway->Route("PUT", "/api/item/secret/value",
                   [&s](const RecordedRequest& r) { return s.GatewayUpdateValue(r); });
  s.gateway->Route("GET", "/api/item/secret/value", [&s](const RecordedRequest& r) { return s.GatewayGetValue(r); });
  if (!opts.seedFile.empty()) MORVELIN_TRY_VOID(s.Seed(opts.seedFile));
  for (const auto& [op, status] : opts.failStatus) MORVELIN_TRY_VOID(p->FailOperation(op, status));
  return p;
}

FakePlatform::~FakePlatform() { Stop(); }

void FakePlatform::Stop() {
  if (!s_ || s_->stopped) return;
  s_->stopped = true;
  // Handlers refer to the state: every server stops before it goes.
  if (s_->duz) s_->duz->Server().Stop();
  for (auto& k : s_->kfms) k->Server().Stop();
  if (s_->auth) s_->auth->Server().Stop();
  if (s_->storage) s_->storage->Stop();
  if (s_->gateway) s_->gateway->Stop();
}

std::string FakePlatform::AccountUrl() const { return s_->duz->BaseUrl(); }
std::string FakePlatform::AuthUrl() const { return s_->auth->BaseUrl(); }
std::vector<std::string> FakePlatform::KfmUrls() const {
  std::vector<std::string> out;
  for (const auto& k : s_->kfms) out.push_back(k->BaseUrl());
  return out;
}
std::string FakePlatform::CaCertPath() const { return s_->pki ? s_->pki->caCertPath : std::string(); }
const PlatformAccess& FakePlatform::Access() const { return s_->access; }

std::vector<std::pair<std::string, std::string>> FakePlatform::Lines() const {
  std::vector<std::pair<std::string, std::string>> out{{"account", AccountUrl()}, {"auth", AuthUrl()}};
  for (size_t i = 0; i < s_->kfms.size(); ++i)
    out.emplace_back("kfm" + std::to_string(i + 1), s_->kfms[i]->BaseUrl());
  if (s_->pki) out.emplace_back("ca", s_->pki->caCertPath);
  out.emplace_back("access_id", s_->access.accessId);
  if (!s_->access.accessKey.empty()) out.emplace_back("access_key", s_->access.accessKey);
  return out;
}

Result<void> FakePlatform::AddApiKeyAccess(const std::string& accessId, const std::string& publicKeyPem) {
  MORVELIN_TRY_VOID(s_->store->AddAccess(accessId, publicKeyPem));
  s_->auth->AddApiKeyAccess(accessId, publicKeyPem);
  std::lock_guard lk(s_->mu);
  s_->accessIds.insert(accessId);
  return {};
}

bool IsOperation(const std::string& op) { return duz::FindOperation(op) != nullptr; }

Result<void> FakePlatform::FailOperation(const std::string& op, int status) {
  const duz::OpInfo* info = duz::FindOperation(op);
  if (info == nullptr) return Fail("unknown operation {}", op);
  Reply reply = platform::Refuse(status, platform::ErrorName(status), std::string(info->description) + " failed");
  if (status == 429) reply.headers.emplace_back("Retry-After", "1");
  s_->duz->SetReply(op, reply);
  if (info->path.ends_with('/'))
    s_->duz->Server().Route(std::string(info->method), std::string(info->path) + "*", reply);
  return {};
}

void FakePlatform::Throttle(int count, int retryAfterSeconds) {
  std::lock_guard lk(s_->mu);
  s_->throttled = count;
  s_->retryAfter = retryAfterSeconds;
}

void FakePlatform::RevokeCredentials(bool all) {
  std::lock_guard lk(s_->mu);
  s_->revokedCreds.merge(s_->seenCreds);
  s_->refuseAllCreds = all;
}

void FakePlatform::ClearRequests() {
  s_->duz->Server().ClearRequests();
  s_->auth->Server().ClearRequests();
  for (auto& k : s_->kfms) k->Server().ClearRequests();
}

FakeServer& FakePlatform::Storage() { return *s_->storage; }
FakeServer& FakePlatform::Gateway() { return *s_->gateway; }

void FakePlatform::SetStorageFault(StorageFault fault) {
  std::lock_guard lk(s_->mu);
  s_->storageFault = fault;
}

void FakePlatform::SetGatewayReadStatus(int status) {
  std::lock_guard lk(s_->mu);
  s_->gatewayReadStatus = status;
}

Result<std::string> FakePlatform::FileItemBlob(const std::string& itemName) {
  MORVELIN_TRY(item, s_->store->GetItem(itemName));
  if (!item || item->versions.empty()) return Fail("no file item {}", itemName);
  std::lock_guard lk(s_->mu);
  auto blob = s_->blobs.find(item->versions.back().encVal);
  if (blob == s_->blobs.end()) return Fail("file item {} has no stored content", itemName);
  return blob->second.bytes;
}

Result<void> FakePlatform::SetFileItemBlob(const std::string& itemName, std::string bytes) {
  MORVELIN_TRY(item, s_->store->GetItem(itemName));
  if (!item || item->versions.empty()) return Fail("no file item {}", itemName);
  std::lock_guard lk(s_->mu);
  s_->blobs[item->versions.back().encVal].bytes = std::move(bytes);
  return {};
}

std::optional<std::string> FakePlatform::GatewayValue(const std::string& itemName) {
  std::lock_guard lk(s_->mu);
  auto it = s_->gatewayValues.find(itemName);
  if (it == s_->gatewayValues.end()) return std::nullopt;
  return it->second;
}

FakeDuz& FakePlatform::Account() { return *s_->duz; }
FakeAuthService& FakePlatform::Auth() { return *s_->auth; }
FakeKfmServer& FakePlatform::Kfm(size_t index) { return *s_->kfms.at(index); }

}  // namespace morvelin::fake
