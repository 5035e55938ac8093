/*
 * Runs a local imitation of the item platform for tests: an account service, an authentication
 * service, key-fragment servers, file storage, a gateway and a log-search server, tied together by
 * one State. FakePlatform::Start opens the store, makes or reloads the signing secrets, starts the
 * servers and registers State's methods as handlers; seeding and scripted failures come last. An
 * item value follows one path: an upload-credentials route signs the item's name, version and
 * derivation data, Derive accepts that signature for the key fragments, and the create or update
 * checks it again before the ciphertext is stored. Items, objects and meta entries live in the
 * Store, while locks, states, shares, pending uploads and blobs live in maps guarded by mu.
 * Handlers refer to State, so the servers must stop before it is destroyed.
 */
#include "fake/platform/platform.h"

#include <algorithm>
#include <functional>
#include <charconv>
#include <expected>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "core/json.h"
#include "core/strconv.h"
#include "core/reflect.h"
#include "core/urlx.h"
#include "fake/platform/browser_login.h"
#include "fake/platform/credentials.h"
#include "fake/platform/gw_clusters.h"
#include "fake/platform/objects.h"
#include "fake/platform/policies.h"
#include "fake/platform/targets.h"
#include "fake/platform/user_events.h"
#include "fake/platform/replies.h"
#include "fake/platform/shapes.h"
#include "fake/platform/store.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ciphertext.h"
#include "infra/crypto_ex/derivation.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/morvelin_api/kfm/kfm.h"
#include "infra/types/accounts.h"
#include "infra/types/auth_methods.h"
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
// Has to agree with kProtectionKeyType: 32 bytes are the 256 bits of an AES-256 key.
// DerivationCreds puts the pair into the credentials it makes, and OpenTargetDetails rebuilds its
// key from the same pair.
constexpr int64_t kProtectionKeySize = 32;
// The name an item gets when a request or a seed gives no protection key. KeyTypeOf answers for it
// without a store lookup, so no key item of this name has to exist.
constexpr const char* kProtectionKeyName = "default-protection-key";
// Carries the signed credentials of the account service. CheckCaller, CallerAccess and both lock
// handlers read this same header.
constexpr const char* kCredsHeader = "vuvazevuvov-accesscreds";

// Pads the id to eleven digits, so 42 becomes "fake00000000042"; a longer id is kept whole. The
// size test comes before the subtraction because both operands are unsigned and would wrap for
// more than eleven digits. Find turns the text back into an id by skipping the four letters, so
// the prefix and that offset belong together.
std::string DisplayId(int64_t id) {
  std::string digits = std::to_string(id);
  return "fake" + std::string(digits.size() < 11 ? 11 - digits.size() : 0, '0') + digits;
}

// A new P-256 key: its scalar as the seed a profile keeps, and its public key.
Result<std::pair<std::string, std::string>> NewApiKey() {
  const auto* ecdsa = crypto_ex::SharedCryptoAdapter().Ecdsa();
  // Nearly any random 32 bytes are a valid P-256 scalar, so the first pass normally returns. The
  // bound turns a key maker that keeps failing into an error instead of an endless loop. A failed
  // decoding or PEM conversion is not retried: it leaves the function at once.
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

// What the handlers of the servers share. Start makes it on the heap and hands references to it to
// the handlers, so it must not move. The mutex mu is not recursive, and helpers such as CheckLock,
// ItemState, VisibleTo, Describe and BlobUrl take it themselves: call them before taking mu, or
// the thread waits for itself.
class State {
 public:
  PlatformOptions opts;
  std::unique_ptr<Store> store;
  // Used on two sides: the account-service routes sign with it in DerivationCreds, and Derive and
  // CheckUpload verify with it. It is read from the store at start, so credentials signed before a
  // restart still verify until they expire.
  std::string opKey;     // signs operation credentials
  // Start gives this same key to the authentication service through SetSigningKey. That is what
  // makes the credentials issued there verify in CheckCaller here.
  std::string credsKey;  // signs the account-service credentials
  // Filled when TLS is asked for. The ServerOptions passed to the servers point into this member,
  // so it is set before the first server starts.
  std::optional<TestPki> pki;
  std::unique_ptr<FakeAuthService> auth;
  // The position here counts from zero, while the numbers shown outside count from one: kfms[0] is
  // "1" in KfmMap and "kfm1" in Lines.
  std::vector<std::unique_ptr<FakeKfmServer>> kfms;
  std::unique_ptr<FakeDuz> duz;
  std::unique_ptr<Objects> objects;
  std::unique_ptr<FakeUidTokens> uid;
  // The private half of the key is known just in the run that makes the access, because the store
  // receives the public key alone. After a restart the access key is empty and Lines leaves it
  // out.
  PlatformAccess access;
  std::mutex mu;
  // The access ids CheckCaller accepts. Start fills it from the store; token shares,
  // AddApiKeyAccess and the universal-identity callback add to it later. Correctly signed
  // credentials of an id that is not in this set are refused as "unknown access".
  std::set<std::string> accessIds;
  // Kept for the run only: the locks and the item-level states by item name.
  std::map<std::string, types::LockingInfo> locks;
  // An item without an entry counts as "Enabled". Since the key is the name, UpdateItem moves the
  // entry on a rename and the deletes drop it.
  std::map<std::string, std::string> states;
  // The account's logo images as uploaded (kept for the run only).
  types::UploadAccountLogoInput logos;
  // Shares, kept for the run only. A token share is an identity of its own
  // (a universal-identity login) that sees only the items shared with it.
  struct TokenShare {
    // The "st-" id given out as the shared token id. StopShareItems finds a share by it, whereas
    // the map holding the shares is keyed by the access id.
    std::string tokenId;
    std::vector<std::string> items;
  };
  std::map<std::string, TokenShare> tokenShares;                  // by the share's access id
  // A name may stay here with an empty list after its last address is removed, so readers must not
  // take the presence of a key as a sign that the item is shared.
  std::map<std::string, std::vector<std::string>> emailShares;   // item name -> addresses
  // The next `throttled` item requests are answered 429.
  int throttled = 0;
  // Sent as the Retry-After header, in seconds, with a reply that Throttle refuses.
  int retryAfter = 1;
  // Credentials presented so far, and those refused after a revocation.
  std::set<std::string> seenCreds, revokedCreds;
  // Needed beside revokedCreds because that set can name just the credentials already presented.
  // While this is set, credentials CheckCaller has not met before are refused too.
  bool refuseAllCreds = false;
  bool stopped = false;
  // (key-fragment server index, item name): derivations never answered.
  std::set<std::pair<size_t, std::string>> heldFragments;

  int64_t Lifetime() const { return opts.credsLifetime.count(); }

  // With three servers the keys are "1", "2" and "3". The same numbers select a server in the
  // options' delay and failure maps and appear in the instance list of Status, so the three must
  // keep counting alike.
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
      // The order of the tests decides which message the caller sees: unknown access first, then
      // revocation, then expiry.
      if (!accessIds.contains(claims->accessId)) return Refuse(401, "Unauthorized", "unknown access");
      if (refuseAllCreds || revokedCreds.contains(creds)) return Refuse(401, "Unauthorized", "credentials revoked");
      // Recorded before the expiry test below, so that RevokeCredentials covers the credentials
      // even if this very request is refused as expired.
      seenCreds.insert(creds);
    }
    if (claims->exp <= UnixNow()) return Refuse(401, "Unauthorized", "credentials expired");
    return std::nullopt;
  }

  // Counts down under mu, so with throttled at 2 two requests get 429 and the third goes on. The
  // route helper calls this before the handler checks the caller, which means that a request with
  // bad credentials uses up a turn as well.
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
    // Nothing removes a lock from the map when its time is over. The current time is passed along
    // so that the expiry can be judged on each request.
    if (it == locks.end() || !types::IsActionBlocked(&it->second, action, UnixNow())) return std::nullopt;
    return Refuse(412, "ItemLocked", "item " + name + " is locked for " + std::string(action));
  }

  std::string ItemState(const std::string& name) {
    std::lock_guard lk(mu);
    auto it = states.find(name);
    return it == states.end() ? "Enabled" : it->second;
  }

  // Makes the signed permission a client takes to the key-fragment servers. Kind, item, version,
  // derivation data and expiry are signed together; key type and size are not, which is why
  // KeyDerivationCreds and LastVersionAccess can set them afterwards. An empty `dd` leaves the
  // choice of derivation data to the client, because Derive compares it just when it is set.
  duz::FragmentsDerivationsCreds DerivationCreds(const std::string& kind, const std::string& item,
                                                 int32_t version, const std::string& dd) {
    duz::FragmentsDerivationsCreds c;
    // Set before the signing below, since the expiry is one of the signed values.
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
    // The kind keeps the uses apart. Credentials of kind "access" or "key" cannot store a value,
    // and upload credentials issued for "/a" are refused for "/b".
    if (c.kind != "upload" || c.item != item) return Fail("upload credentials were issued for another item");
    return c;
  }

  // What an item carries beyond its columns (its general info, the
  // producer's or the rotator's settings), a JSON object kept by item id.
  AnyMap Extra(int64_t id) {
    auto text = store->GetMeta("item_extra:" + std::to_string(id));
    // A store error and a missing entry both give an empty map, as do unreadable text and JSON
    // that is not an object. Readers can therefore look up members without an error path of their
    // own.
    if (!text || !*text) return {};
    auto parsed = json::ParseAny(**text);
    if (!parsed) return {};
    const auto* m = parsed->As<AnyMap>();
    return m ? *m : AnyMap{};
  }
  // Writes the whole object in place of the old one. A caller that changes one member has to start
  // from Extra(id), as SetGeneralInfo does, or the other members are lost.
  Result<void> SetExtra(int64_t id, const AnyMap& m) {
    MORVELIN_TRY(text, json::Marshal(m));
    return store->SetMeta("item_extra:" + std::to_string(id), text);
  }
  // Sets one member of the item's general info.
  template <class T>
  Result<void> SetGeneralInfo(int64_t id, const std::string& key, const T& value) {
    AnyMap extra = Extra(id);
    AnyMap info;
    if (auto it = extra.find("item_general_info"); it != extra.end() && it->second.As<AnyMap>())
      info = *it->second.As<AnyMap>();
    // The typed value goes through JSON text to become a generic Any. In that form it can sit
    // beside members that a seed or another call wrote, and GeneralInfo reads them back together.
    MORVELIN_TRY(text, json::Marshal(value));
    MORVELIN_TRY(parsed, json::ParseAny(text));
    info[key] = std::move(parsed);
    extra["item_general_info"] = Any::Of(std::move(info));
    return SetExtra(id, extra);
  }
  // A certificate item's chain as the platform describes it: what the
  // write sets (the certificate, its expiry events, whether a private key
  // came with it), the rest kept.
  Result<void> SetCertificateChain(int64_t id, const types::SetCertificateInfo& in, bool withPrivateKey) {
    types::CertificateChainInfo chain = GeneralInfo(Extra(id)).CertificateChainInfo.value_or(types::CertificateChainInfo{});
    // The flag is raised here and not lowered: a later certificate write that brings no key leaves
    // it as it was.
    if (withPrivateKey) chain.CertificateHasPrivateKey = true;
    // The first write takes the certificate even when the request does not set the flag, since
    // there is no stored chain to keep. The expiration events below follow the same pattern.
    if (in.SetCertificate || chain.CertificateChain.empty()) {
      chain.CertificatePem = in.CertificatePem;
      chain.CertificateChain = in.CertificateChain;
      chain.CertificateFormat = in.CertificateFormat.str();
      if (!in.CertificateChain.empty()) {
        // The first entry of the chain is taken as the leaf, so the common name and the validity
        // dates shown for the item come from it. With an empty chain those three fields stay as
        // they were.
        const auto& leaf = in.CertificateChain.front();
        chain.CommonName = leaf.Subject.CommonName;
        chain.ExpirationDate = leaf.NotAfter;
        chain.NotBefore = leaf.NotBefore;
      }
    }
    if (in.SetEvents || chain.ExpirationEvents.empty()) chain.ExpirationEvents = in.ExpirationEvents;
    return SetGeneralInfo(id, "certificate_chain_info", chain);
  }

  // The scripted answer of domain discovery to one request.
  Reply DiscoverDomains(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    types::DomainDiscoveryRequest req;
    if (auto ok = json::Unmarshal(r.body, req); !ok) return Refuse(400, "BadRequest", ok.error().Message());
    // Scripts are stored under the lower-case domain, so the lookup folds the name the same way
    // while the reply keeps the caller's spelling. The unsigned char parameter matters because
    // std::tolower is undefined for negative char values.
    std::string key = req.Domain;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    std::vector<DomainDiscoveryPage> pages;
    {
      std::lock_guard lk(mu);
      // The pages are copied out under mu, so a test may replace the script while this request is
      // still building its answer.
      if (auto it = domainScripts.find(key); it != domainScripts.end()) pages = it->second;
    }
    types::DomainDiscoveryResult out;
    out.Source = "lustrelRest";
    // A domain without a script gets a successful, complete answer that names just the base
    // domain, not an error.
    if (pages.empty()) {
      out.DomainList = types::DomainList{.BaseDomain = req.Domain};
      out.Completeness = "complete";
      return JsonReply(200, out);
    }
    size_t index = 0;
    const std::string& cursor = req.PaginationOptions.Cursor;
    if (!cursor.empty()) {
      // Starts as a failure, so a cursor without the "page-" prefix ends in the same refusal as a
      // bad number. With three scripted pages, no cursor gives index 0 and the next cursor
      // "page-1"; "page-2" gives the last page. "page-0" and "page-3" are refused, because the
      // first page has no cursor and the number must be below the page count.
      Result<int64_t> n = Fail("no page");
      if (cursor.starts_with("page-")) n = strconv::ParseInt(cursor.substr(5), 10, 64);
      if (!n || *n < 1 || static_cast<size_t>(*n) >= pages.size())
        return Refuse(400, "BadRequest", "invalid cursor: " + cursor);
      index = static_cast<size_t>(*n);
    }
    const DomainDiscoveryPage& page = pages[index];
    // A scripted page can carry a failure of its own, which lets a listing succeed at first and
    // fail at a later cursor.
    if (page.status != 200) return Refuse(page.status, ErrorName(page.status), "domain discovery failed");
    types::DomainList list;
    list.BaseDomain = req.Domain;
    list.SubDomains = page.names;
    for (const auto& c : page.certificates) list.PaginatedCertResults.Results.emplace_back(c);
    list.PaginatedCertResults.HasMore = index + 1 < pages.size();
    if (list.PaginatedCertResults.HasMore) list.PaginatedCertResults.NextCursor = "page-" + std::to_string(index + 1);
    list.PaginatedCertResults.TotalReturned = static_cast<int>(page.certificates.size());
    out.DomainList = std::move(list);
    out.Completeness = page.completeness;
    out.CompletenessReason = page.reason;
    return JsonReply(200, out);
  }

  // A body that sets a classic key's KMIP attribute map replaces the stored one.
  Result<void> KeepClassicKeyAttributes(int64_t id, const types::SetItemRequestBodyParams& b) {
    // A body that does not mention the attributes leaves the stored map alone; the flag tells this
    // apart from a request that sets an empty map.
    if (!b.ClassicKeyDetailsInfo || !b.ClassicKeyDetailsInfo->SetClassicKeyAttributes) return {};
    // The stored details are the starting point, so replacing the attribute map keeps whatever
    // else was stored under "classic_key_details".
    types::ClassicKeyDetailsInfo details = GeneralInfo(Extra(id)).ClassicKeyInfo;
    details.ClassicKeyAttributes = b.ClassicKeyDetailsInfo->ClassicKeyAttributes;
    return SetGeneralInfo(id, "classic_key_details", details);
  }

  // The item's general info, empty when it has none.
  types::ItemGeneralInfo GeneralInfo(const AnyMap& extra) {
    types::ItemGeneralInfo out;
    if (auto it = extra.find("item_general_info"); it != extra.end()) {
      // Converts the generic map to the typed structure through JSON text. A failed conversion is
      // ignored rather than reported.
      if (auto text = json::Marshal(it->second)) (void)json::Unmarshal(*text, out);
    }
    return out;
  }

  // Builds the view of an item that callers get by merging four sources: the stored row, the extra
  // JSON kept by id, the state and lock kept for the run, and the target associations. It reads
  // the store several times and takes mu itself, so it must be called without mu held.
  types::Item Describe(const StoredItem& it) {
    types::Item out;
    const AnyMap extra = Extra(it.id);
    out.ItemGeneralInfo = GeneralInfo(extra);
    if (auto pv = extra.find("public_value"); pv != extra.end() && pv->second.As<std::string>())
      out.PublicValue = *pv->second.As<std::string>();
    if (auto c = extra.find("certificates"); c != extra.end() && c->second.As<std::string>())
      out.Certificates = *c->second.As<std::string>();
    // The caller's permissions on the item, as a seed names them.
    if (auto cp = extra.find("client_permissions"); cp != extra.end()) {
      if (const auto* l = cp->second.As<AnyList>()) {
        for (const auto& e : *l)
          if (const auto* s = e.As<std::string>()) out.ClientPermissions.push_back(*s);
      }
    }
    // The rotation settings a seed gives the item.
    if (auto a = extra.find("auto_rotate"); a != extra.end() && a->second.As<bool>())
      out.AutoRotate = *a->second.As<bool>();
    if (auto r = extra.find("rotation_interval"); r != extra.end()) {
      // A number in the seed may have been parsed as a floating-point value or as an integer, so
      // both forms are tried. A value of another type leaves the interval at its default.
      if (const auto* d = r->second.As<double>()) out.RotationInterval = static_cast<int64_t>(*d);
      if (const auto* i = r->second.As<int64_t>()) out.RotationInterval = *i;
    }
    // The secret-sync associations a seed gives the item.
    if (auto q = extra.find("qjn_sync_associated_items"); q != extra.end()) {
      if (auto text = json::Marshal(q->second)) (void)json::Unmarshal(*text, out.QJNSyncAssociatedItems);
    }
    out.ItemName = it.name;
    out.ItemID = it.id;
    out.DisplayId = DisplayId(it.id);
    out.ItemType = it.type;
    out.ItemSubType = it.subType;
    out.ItemMetadata = it.metadata;
    out.Tags = SplitComma(it.tags);
    // The last element is taken as the newest version here and in the other handlers, so the
    // versions have to stay in ascending order. An item without versions reports 0.
    out.LastVersion = it.versions.empty() ? 0 : it.versions.back().version;
    out.ItemState = ItemState(it.name);
    // Derived from the state set just above, so the two fields cannot disagree.
    out.IsEnabled = out.ItemState == "Enabled";
    out.ProtectionKeyName = it.protectionKey;
    out.ProtectionKeyType = KeyTypeOf(it.protectionKey);
    {
      // ItemState has already released mu, so it can be taken again for this lookup. A null
      // pointer tells SanitizeForResponse that the item has no lock.
      std::lock_guard lk(mu);
      auto l = locks.find(it.name);
      out.LockingInfo = types::SanitizeForResponse(l == locks.end() ? nullptr : &l->second, UnixNow());
    }
    out.ItemAccessibility = it.accessibility;
    // A seeded key keeps the type its seed gave; a created one, the type it was created with.
    if (auto keyType = ClassicKeyType(it); !keyType.empty())
      out.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType(keyType);
    // The targets the item is associated with.
    if (auto entries = objects->AssocEntries("item", it.name)) {
      // Associations are looked up by the item's name. If the lookup fails, the list stays empty
      // and the rest of the description is still given.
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
      // A version carries no state of its own here: SetItemState works on the item as a whole.
      iv.State = "Enabled";
      iv.ProtectionKeyName = it.protectionKey;
      iv.ObjStatInfo.CreationDate = Time::Unix(v.created).UTC();
      iv.ObjStatInfo.ModificationDate = iv.ObjStatInfo.CreationDate;
      out.ItemVersions.emplace_back(std::move(iv));
    }
    return out;
  }

  // Hands out a stored value without opening it. The new "access" credentials carry the derivation
  // data the version was uploaded with, and that is what lets the client rebuild the key the value
  // was encrypted under. The reply is built for the version passed in, which need not be the last
  // one.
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
    // For a value under a classic key the client also needs to know which key it is and which
    // gateway holds it.
    if (r.ProtectionKeyType == "CLASSIC_KEY") r.ProtectionClassicKeyDetails = GatewayKeyDetails(it.protectionKey);
    r.LockOnRead = LockedOnRead(it.id);
    return r;
  }
  // Whether the item was created or updated with "lock_on_read" set.
  bool LockedOnRead(int64_t id) {
    // Works on the raw map: a missing entry, or one that is not a boolean, counts as false.
    AnyMap extra = Extra(id);
    auto it = extra.find("item_general_info");
    if (it == extra.end() || !it->second.As<AnyMap>()) return false;
    const AnyMap& info = *it->second.As<AnyMap>();
    auto lor = info.find("lock_on_read");
    return lor != info.end() && lor->second.As<bool>() && *lor->second.As<bool>();
  }

  // The item a request names: by name, else by item id or display id.
  Result<std::optional<StoredItem>> Find(const RecordedRequest& r) {
    // The name wins over both ids. The result has two layers: the outer one fails when the store
    // fails, the inner one is empty when there is no such item, and handlers answer 500 and 404
    // for them.
    std::string name = Query(r, "item_name");
    if (!name.empty()) return store->GetItem(name);
    int64_t id = QueryInt(r, "item_id").value_or(0);
    const std::string displayId = Query(r, "display_id");
    // Skips the four letters of the prefix, so "fake00000000042" is read as 42. Text without
    // digits after the prefix gives 0, which ById answers with no item.
    if (id <= 0 && displayId.starts_with("fake")) id = std::atoll(displayId.c_str() + 4);
    return ById(id);
  }

  // Looks through the whole item list, because GetItem takes names alone. An id of zero or less
  // means that the request named none and ends without reading the store.
  Result<std::optional<StoredItem>> ById(int64_t id) {
    if (id <= 0) return std::optional<StoredItem>();
    MORVELIN_TRY(items, store->ListItems());
    for (const auto& it : *items) {
      if (it.id == id) return std::optional<StoredItem>(it);
    }
    return std::optional<StoredItem>();
  }

  // A classic key's type, kept beside the item (by id) in the meta table.
  static std::string ClassicKeyTypeMeta(int64_t id) { return "classic_key_type:" + std::to_string(id); }
  // A classic key's certificate, encrypted by the client like its value.
  static std::string ClassicKeyCertMeta(int64_t id, int32_t version) {
    // Item 42 in version 1 gives "classic_key_cert:42:1". The version is part of the key so that
    // reading an older version finds the certificate stored for that version.
    return "classic_key_cert:" + std::to_string(id) + ":" + std::to_string(version);
  }
  std::string ClassicKeyType(const StoredItem& it) {
    // For other item types the result is empty, which Describe takes as a sign to leave the key
    // type in the general info as it is.
    if (it.type != "CLASSIC_KEY") return "";
    auto t = store->GetMeta(ClassicKeyTypeMeta(it.id));
    return t && *t ? **t : std::string();
  }

  // The caller's access id (credentials already checked).
  std::string CallerAccess(const RecordedRequest& r) {
    auto c = VerifyDuzCreds(credsKey, r.Header(kCredsHeader));
    return c ? c->accessId : std::string();
  }

  // Whether the caller may see an item: a token share sees only its items.
  // The caller's credentials are checked once, for every item of a listing.
  std::function<bool(const std::string&)> VisibleTo(const RecordedRequest& r) {
    const std::string caller = CallerAccess(r);
    std::lock_guard lk(mu);
    auto it = tokenShares.find(caller);
    if (it == tokenShares.end()) return [](const std::string&) { return true; };
    // The closure holds a copy of the share's items, so it can run after mu is released. An item
    // added to the share meanwhile shows up with the next request.
    return [items = it->second.items](const std::string& item) {
      return std::find(items.begin(), items.end(), item) != items.end();
    };
  }
  bool Visible(const RecordedRequest& r, const std::string& item) { return VisibleTo(r)(item); }

  // ---- sharing ----

  Reply CreateShareItems(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    if (r.Header("morvelin-setauthmethodcreds").empty())
      return Refuse(401, "Unauthorized", "share credentials are missing");
    duz::RequestShareItems p;
    if (auto ok = json::Unmarshal(r.body.empty() ? std::string("{}") : r.body, p); !ok)
      return Refuse(400, "BadRequest", ok.error().Message());
    if (p.Items.empty()) return Refuse(400, "BadRequest", "items are missing");
    // The items are checked before anything is recorded, so a request with one unknown name
    // creates no share for the others.
    for (const auto& item : p.Items) {
      auto found = store->GetItem(item.ItemName);
      if (!found) return Refuse(500, "InternalError", found.error().Message());
      if (!*found) return Refuse(404, "ItemNotFound", "item " + item.ItemName + " not found");
    }
    duz::ResponseShareItems out;
    if (p.ShareType == "token") {
      // A universal-identity token: version 2, a six-byte header, then
      // "<id>.<secret>"; its access id is "p-<id>".
      const std::string id = RandomHex(6);
      // The explicit length is needed because the literal contains zero bytes; without it the
      // string would end after the first byte. AddToTokenShare skips the same eight bytes to reach
      // the id.
      std::string payload("\x02\x00\x00\x00\x00\x00\x00\x00", 8);
      payload += id + "." + RandomHex(16);
      const std::string uid = "u-" + urlx::Base64StdEncode(payload);
      const std::string accessId = "p-" + id;
      // The token has to be known in two places: here, so that the authentication service lets it
      // log in, and in accessIds below, so that CheckCaller accepts the credentials it gets.
      auth->AddToken(accessId, uid);
      TokenShare share{"st-" + RandomHex(6), {}};
      for (const auto& item : p.Items) share.items.push_back(item.ItemName);
      // The token is wrapped twice: the Base64 of the payload gets the prefix "u-", and the Base64
      // of that gets "s-". AddToTokenShare unwraps the layers in the opposite order, so both must
      // change together.
      out.SToken = "s-" + urlx::Base64StdEncode(uid);
      out.SharedTokenID = share.tokenId;
      std::lock_guard lk(mu);
      accessIds.insert(accessId);
      tokenShares[accessId] = std::move(share);
    } else {
      std::lock_guard lk(mu);
      for (const auto& item : p.Items) {
        auto& list = emailShares[item.ItemName];
        for (const auto& e : item.Emails) {
          // Sharing an item again with the same address does not add it twice.
          if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
        }
      }
      out.SharingUrl = auth->BaseUrl() + "/shared/" + RandomHex(8);
    }
    return JsonReply(200, out);
  }

  Reply StopShareItems(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    duz::RequestStopShareItems p;
    if (auto ok = json::Unmarshal(r.body.empty() ? std::string("{}") : r.body, p); !ok)
      return Refuse(400, "BadRequest", ok.error().Message());
    duz::ResponseStopShareItems out;
    std::lock_guard lk(mu);
    for (const auto& item : p.Items) {
      duz::ResponseStopShareItem failed{item.ItemName, {}};
      for (const auto& e : item.Emails) {
        bool removed = false;
        // For token shares the Emails list holds the "st-" ids of the shares, not addresses. They
        // are compared with the token id, as the map's own key is the access id.
        if (p.ShareType == "token") {
          removed = std::erase_if(tokenShares, [&](const auto& kv) { return kv.second.tokenId == e; }) > 0;
        } else {
          removed = std::erase(emailShares[item.ItemName], e) > 0;
        }
        // A name that was not shared does not fail the request. It is collected under its item,
        // and the answer is still 202; items without errors are left out of the list.
        if (!removed) {
          duz::EmailError err;
          (p.ShareType == "token" ? err.Token : err.Email) = e;
          err.Error = "not shared";
          failed.Errors.push_back(std::move(err));
        }
      }
      if (!failed.Errors.empty()) out.ItemsError.push_back(std::move(failed));
    }
    return JsonReply(202, out);
  }

  Reply GetSharingItemInfo(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    duz::ResponseGetSharingItemInfo out;
    std::lock_guard lk(mu);
    // An item that is not shared gives an empty list, not a 404.
    if (auto it = emailShares.find(Query(r, "item_name")); it != emailShares.end()) out.SharedUsersBCOnly = it->second;
    return JsonReply(200, out);
  }

  Reply ListSharedItems(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    duz::ResponseListSharedItems out;
    std::lock_guard lk(mu);
    for (const auto& [name, emails] : emailShares) {
      // Skips the items whose last address was removed.
      if (!emails.empty()) out.ListSharedItems.push_back({name, false});
    }
    return JsonReply(200, out);
  }

  // ---- account service routes ----

  Reply Status(const RecordedRequest&) {
    duz::DUZStatusReplyObj s;
    std::string instances = "[";
    // The first number is written without a comma, so two servers give ["1","2"] once the closing
    // bracket is added below.
    for (size_t i = 0; i < kfms.size(); ++i) instances += (i ? ",\"" : "\"") + std::to_string(i + 1) + "\"";
    // The instances are kept as raw JSON text.
    if (auto r = json::Unmarshal(R"({"kfm_instances":)" + instances + "]}", s); !r)
      return Refuse(500, "InternalError", r.error().Message());
    s.Version = "1.0.0-fake";
    s.AuthDNS = auth->BaseUrl();
    s.CertAuthDNS = auth->BaseUrl();
    s.KFMDNSMap = KfmMap();
    // The account service starts before the log-search server, so the pointer may still be null.
    // The status then leaves that address out.
    if (logSearch) s.RidirDNS = logSearch->BaseUrl();
    return JsonReply(200, s);
  }

  // The caller's credentials for the log-search service.
  Reply AccessSummary(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    duz::AccessSummaryReplyObj out;
    out.RidirCreds = std::string(kLogSearchCreds);
    return JsonReply(200, out);
  }

  Reply UploadSecretCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    const std::string name = Query(r, "secret_name");
    if (name.empty()) return Refuse(400, "BadRequest", "secret name is missing");
    // Checked before the credentials are issued, so a client learns about the lock before it
    // encrypts and sends a value. UpdateItem checks the lock again, since it may have been set in
    // between.
    if (auto refused = CheckLock(name, "update")) return *refused;
    auto item = store->GetItem(name);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    duz::DerivationCredsReplyObj out;
    out.ItemName = name;
    // The signed version is the one the upload will become: 1 for a new item, and 4 for an item
    // whose last version is 3. CreateItem accepts nothing but 1 and UpdateItem nothing but last +
    // 1, so a write in between makes these credentials out of date.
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
    // Opening a file upload compares the client's derivation data with this entry. A second call
    // for the same name replaces it, and the data from the first call is then no longer accepted
    // there.
    issuedUploadDd[name] = out.Creds.RestrictedDerivationData;
    return JsonReply(200, out);
  }

  Reply CreateItem(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    duz::CreateItemRequestParams p;
    types::SetItemRequestBodyParams b;
    if (!r.body.empty()) {
      // The body is read twice into two structures, because one set of fields lies in the
      // request's parameters and the other in its body part.
      if (auto ok = json::Unmarshal(r.body, p); !ok) return Refuse(400, "BadRequest", ok.error().Message());
      // The request's body part carries a new secret's value under "secret_value".
      if (auto ok = json::Unmarshal(r.body, b); !ok) return Refuse(400, "BadRequest", ok.error().Message());
      // The nested value is used just when the top-level fields bring neither credentials nor a
      // ciphertext, so the two forms are not mixed.
      if (b.SecretValue && p.UploadSecretCreds.empty() && p.SecretEncVal.empty()) {
        p.UploadSecretCreds = b.SecretValue->UploadSecretCreds;
        p.SecretEncVal = b.SecretValue->SecretEncVal;
      }
    }
    const std::string name = Query(r, "item_name").empty() ? p.ItemName : Query(r, "item_name");
    if (name.empty()) return Refuse(400, "BadRequest", "item name is missing");
    // File items part from the other items here: their content goes to the storage, and the item
    // is made when the upload completes.
    if (b.FileInfo) return CreateFileItem(r, p, b, name);
    // A taken name is refused before the credentials are looked at (they
    // were issued for the existing item's next version).
    if (auto taken = store->GetItem(name); taken && *taken)
      return Refuse(409, "ItemAlreadyExists", "item " + name + " already exists");
    StoredVersion first;
    // Stands for an item created without a value. With upload credentials the version comes from
    // them and is tested below.
    first.version = 1;
    if (!p.UploadSecretCreds.empty()) {
      auto c = CheckUpload(p.UploadSecretCreds, name);
      if (!c) return Refuse(401, "Unauthorized", c.error().Message());
      first.version = c->version;
      first.restrictedDd = c->restrictedDd;
    } else if (!p.SecretEncVal.empty()) {
      // A ciphertext without credentials brings no derivation data to store with it, and readers
      // could not rebuild its key.
      return Refuse(401, "Unauthorized", "an item value needs upload credentials");
    }
    // A dynamic secret's definition is its first version.
    if (!p.UploadDynamicSecretDetailsCreds.empty()) {
      auto c = CheckUpload(p.UploadDynamicSecretDetailsCreds, name);
      if (!c) return Refuse(401, "Unauthorized", c.error().Message());
      first.version = c->version;
      first.restrictedDd = c->restrictedDd;
      // From here on the encrypted definition takes the place of the item value and is stored in
      // the same way.
      p.SecretEncVal = p.DynamicSecretEncDetails;
    }
    // Credentials issued while an item of this name existed carry a higher version. If the item
    // was deleted since, they are refused instead of starting the new item at, say, version 4.
    if (first.version != 1) return Refuse(400, "BadRequest", "upload credentials are for another version");
    std::string itemType = Query(r, "item_type").empty() ? std::string(p.ItemType) : Query(r, "item_type");
    std::optional<PendingRsa> rsa;
    if (!p.UploadRSAKeyCreds.empty()) {
      // Runs before the item's type is set below, because it fills an empty type from the pending
      // upload. It also uses up the pending entry, so the credentials serve one create.
      if (auto refused = BindRsaUpload(p.UploadRSAKeyCreds, name, itemType, rsa)) return *refused;
    }
    first.encVal = p.SecretEncVal;
    first.created = UnixNow();
    StoredItem it;
    it.name = name;
    it.type = itemType;
    it.subType = Query(r, "item_sub_type").empty() ? std::string(p.ItemSubType) : Query(r, "item_sub_type");
    it.metadata = p.ItemMetadata;
    it.tags = p.Tags;
    it.protectionKey = p.ProtectionKeyName.empty() ? kProtectionKeyName : p.ProtectionKeyName;
    it.accessibility = p.ItemAccessibility.value;
    it.created = it.modified = first.created;
    // Kept apart because the item is moved into the store on the next line and must not be read
    // after that.
    const bool classic = it.type == "CLASSIC_KEY";
    auto created = store->CreateItem(std::move(it), std::move(first));
    if (!created) {
      // The name was free when it was tested above, but another request may have taken it since.
      // The store's own refusal covers that case and gets the same answer.
      if (created.error().Message() == "ItemAlreadyExists")
        return Refuse(409, "ItemAlreadyExists", "item " + name + " already exists");
      return Refuse(500, "InternalError", created.error().Message());
    }
    // The settings from here on are stored under the item's id, which exists once the store has
    // made the row. That is why they follow the create instead of being part of it.
    if (classic) {
      const std::string keyType =
          Query(r, "classic_key_type").empty() ? p.ClassicKeyType.str() : Query(r, "classic_key_type");
      if (auto done = store->SetMeta(ClassicKeyTypeMeta(created->id), keyType); !done)
        return Refuse(500, "InternalError", done.error().Message());
      if (!p.ClassicKeyEncCert.empty()) {
        if (auto done = store->SetMeta(ClassicKeyCertMeta(created->id, 1), p.ClassicKeyEncCert); !done)
          return Refuse(500, "InternalError", done.error().Message());
      }
    }
    if (b.TokenizerInfo && b.TokenizerInfo->TokenizerInfo) {
      if (auto done = SetGeneralInfo(created->id, "tokenizer_info", *b.TokenizerInfo->TokenizerInfo); !done)
        return Refuse(500, "InternalError", done.error().Message());
    }
    if (b.LockOnRead) {
      if (auto done = SetGeneralInfo(created->id, "lock_on_read", *b.LockOnRead); !done)
        return Refuse(500, "InternalError", done.error().Message());
    }
    if (auto done = KeepClassicKeyAttributes(created->id, b); !done)
      return Refuse(500, "InternalError", done.error().Message());
    if (b.CertificateInfo) {
      // The encrypted value of a certificate item is its private key, so a value that is not empty
      // marks the chain as having one.
      if (auto done = SetCertificateChain(created->id, *b.CertificateInfo, !p.SecretEncVal.empty()); !done)
        return Refuse(500, "InternalError", done.error().Message());
    }
    if (rsa) {
      AnyMap extra = Extra(created->id);
      // RSADecryptCreds reads this member later and takes an item without it as not being an RSA
      // key.
      extra["public_value"] = Any::Of(rsa->publicValue);
      extra["certificates"] = Any::Of(rsa->certificates);
      if (auto done = SetExtra(created->id, extra); !done)
        return Refuse(500, "InternalError", done.error().Message());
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
    // An update by id names the item in its body.
    if (item && !*item && p.ItemID > 0) item = ById(p.ItemID);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    // Tested before the first write, as the steps below store their changes one after another.
    if (auto refused = CheckLock((*item)->name, "update")) return *refused;
    if (b.TokenizerInfo && b.TokenizerInfo->TokenizerInfo) {
      if (auto done = SetGeneralInfo((*item)->id, "tokenizer_info", *b.TokenizerInfo->TokenizerInfo); !done)
        return Refuse(500, "InternalError", done.error().Message());
    }
    if (auto done = KeepClassicKeyAttributes((*item)->id, b); !done)
      return Refuse(500, "InternalError", done.error().Message());
    // Filled when this request opens a file upload. It then decides two things at the end: pending
    // uploads follow a rename, and the reply carries the upload instructions.
    std::optional<types::FileUploadInstructions> upload;
    if (b.FileInfo) {
      // A reply means that the file step ends the request, through an error or a reported upload
      // failure. Without one the update goes on to the fields below.
      if (auto done = UpdateFileItem(**item, b, upload)) return *done;
    }
    if (!p.UploadSecretCreds.empty()) {
      auto c = CheckUpload(p.UploadSecretCreds, (*item)->name);
      if (!c) return Refuse(401, "Unauthorized", c.error().Message());
      int32_t last = (*item)->versions.empty() ? 0 : (*item)->versions.back().version;
      // Detects a write that came in between. Credentials issued while the last version was 3 are
      // for 4; if another caller has stored 4 by now, the last version is 4, the expected one is 5
      // and the request gets 409.
      if (c->version != last + 1)
        return Refuse(409, "Conflict", "the item changed since the upload credentials");
      // The version the caller last saw, when it says so, must still be the
      // last one.
      if (p.LastVersion != 0 && p.LastVersion != last)
        return Refuse(409, "Conflict", "the item has a newer version than " + std::to_string(p.LastVersion));
      int64_t now = UnixNow();
      // "false" overwrites the last version; otherwise (also when the
      // account's default applies) the previous value is kept. A
      // certificate item gets a new version only with a new certificate.
      const bool sameCertificate =
          (*item)->type == "CERTIFICATE" && !(b.CertificateInfo && b.CertificateInfo->SetCertificate);
      // With the last version at 3 and credentials for 4, "false" or an unchanged certificate
      // writes version 3 again, and otherwise version 4 is added. An item without versions has
      // nothing to overwrite and takes the version of the credentials. The new derivation data is
      // stored with the value in both cases, so the overwritten version can be decrypted.
      int32_t version = (p.CreateNewVersion == "false" || sameCertificate) && last > 0 ? last : c->version;
      auto added = store->PutVersion((*item)->id, {version, p.SecretEncVal, c->restrictedDd, now}, now);
      if (!added) return Refuse(500, "InternalError", added.error().Message());
    } else if (!p.SecretEncVal.empty()) {
      return Refuse(401, "Unauthorized", "an item value needs upload credentials");
    }
    if (b.CertificateInfo && (b.CertificateInfo->SetCertificate || b.CertificateInfo->SetEvents)) {
      if (auto done = SetCertificateChain((*item)->id, *b.CertificateInfo, !p.SecretEncVal.empty()); !done)
        return Refuse(500, "InternalError", done.error().Message());
    }
    // A dynamic secret's new definition is its next version.
    if (!p.UploadDynamicSecretDetailsCreds.empty()) {
      auto c = CheckUpload(p.UploadDynamicSecretDetailsCreds, (*item)->name);
      if (!c) return Refuse(401, "Unauthorized", c.error().Message());
      const int64_t now = UnixNow();
      auto added = store->PutVersion((*item)->id, {c->version, p.DynamicSecretEncDetails, c->restrictedDd, now}, now);
      if (!added) return Refuse(500, "InternalError", added.error().Message());
    }
    // The item's own fields: a new name, description and tags.
    StoredItem changed = **item;
    const std::string newName = Query(r, "new_item_name").empty() ? p.NewItemName : Query(r, "new_item_name");
    // An empty name or description means "leave it as it is", so neither can be cleared by sending
    // an empty one.
    if (!newName.empty()) changed.name = newName;
    if (!p.ItemMetadata.empty()) changed.metadata = p.ItemMetadata;
    // Removals first: a tag both removed and added stays (a caller replaces
    // the tags by removing the old ones and adding the new).
    auto tags = SplitComma(changed.tags);
    // With the tags "a,b", removing "a,b" and adding "b,c" gives "b,c". Adding first would find
    // "b" already there and the removal would then take it away.
    for (const auto& t : SplitComma(p.RemoveTags)) std::erase(tags, t);
    for (const auto& t : SplitComma(p.AddTags)) {
      if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
    }
    changed.tags = fmt::format("{}", fmt::join(tags, ","));
    // The store is written just when a field differs, so an update that brings a new value and
    // nothing else skips this step and the moves that go with a rename.
    if (changed.name != (*item)->name || changed.metadata != (*item)->metadata || changed.tags != (*item)->tags) {
      // `changed` holds the new name, so the old one is passed beside it. A clash is reported as
      // "AlreadyExists" here, while creating an item reports "ItemAlreadyExists"; the two texts
      // are not interchangeable.
      if (auto done = store->UpdateItemFields(changed, (*item)->name, UnixNow()); !done) {
        if (done.error().Message() == "AlreadyExists")
          return Refuse(409, "ItemAlreadyExists", "item " + changed.name + " already exists");
        return Refuse(500, "InternalError", done.error().Message());
      }
      std::lock_guard lk(mu);
      // States and locks are kept by item name, so a renamed item would lose them without this
      // step. extract takes the map node out, the key is changed in place and the node goes back
      // in; an item without an entry gives an empty node and nothing happens.
      auto rekey = [&](auto& byName) {
        if (auto node = byName.extract((*item)->name)) {
          node.key() = changed.name;
          byName.insert(std::move(node));
        }
      };
      rekey(states);
      rekey(locks);
      // The upload was opened above under the old name. Its completion compares the recorded name
      // with the item's name at that time, so the pending entry has to follow the rename.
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
    // The custom fields a seed gives the item, only when asked for.
    if (Query(r, "with_custom_fields_details") == "true") {
      const AnyMap extra = Extra((*item)->id);
      if (auto f = extra.find("item_custom_fields_details"); f != extra.end()) {
        if (auto text = json::Marshal(f->second)) (void)json::Unmarshal(*text, out.ItemCustomFieldsDetails);
      }
    }
    if (Query(r, "with_download_url") == "true" && (*item)->subType == "file" && !(*item)->versions.empty() &&
        !(*item)->versions.back().encVal.empty()) {
      // The stored value of a file item's version is the storage key of its blob, not a
      // ciphertext. BlobUrl makes the download address from it.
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
    // The size also serves as the test for a key: a type without a positive key size cannot
    // encrypt.
    const int64_t size = crypto_ex::KeySizeOfType((*item)->type);
    if (size <= 0) return Refuse(400, "BadRequest", "item is not an encryption key");
    // A missing version or one that is not a number is read as 0, which selects the last version,
    // or 1 for a key without versions.
    int32_t version = std::atoi(Query(r, "item_version").c_str());
    if (version <= 0) version = (*item)->versions.empty() ? 1 : (*item)->versions.back().version;
    duz::DerivationCredsReplyObj out;
    out.ItemName = (*item)->name;
    out.ItemId = (*item)->id;
    // The empty derivation data is deliberate: the signed credentials then restrict nothing, and
    // Derive accepts whatever data the client sends. Type and size are replaced below, because
    // DerivationCreds fills in those of the default protection key.
    out.Creds = DerivationCreds("key", (*item)->name, version, "");
    out.Creds.ItemType = (*item)->type;
    out.Creds.ItemSize = size;
    return JsonReply(200, out);
  }

  // The page of an item listing `r` asks for, in the paging of the options.
  // `next` empty: the last page.
  std::optional<Page> ItemsPage(const RecordedRequest& r, size_t total) {
    using Paging = PlatformOptions::ItemsPaging;
    if (opts.itemsPaging == Paging::Offsets) return PageOf(r, total, opts.itemsPageSize);
    const std::string token = Query(r, "pagination_token");
    // A page size of zero or less in the options falls back to 1000 in the two token modes.
    const size_t size = static_cast<size_t>(opts.itemsPageSize > 0 ? opts.itemsPageSize : 1000);
    Page p;
    if (opts.itemsPaging == Paging::SameToken) {
      // In this mode one and the same token comes back with each page. With five items and a page
      // size of two, the first request gets items 0 and 1, and each request with "again" gets
      // items 2 and 3 and "again" once more. The listing does not end by itself, so a client has
      // to notice the repeated token.
      if (!token.empty() && token != "again") return std::nullopt;
      p.from = std::min(token.empty() ? 0 : size, total);
      p.next = "again";
    } else {
      uint64_t n = 0;
      if (!token.empty()) {
        const char* end = token.data() + token.size();
        // The number must reach to the end of the token: "p3" is read as 3, while "p3x" is
        // refused.
        if (!token.starts_with("p") || std::from_chars(token.data() + 1, end, n).ptr != end) return std::nullopt;
      }
      // Each page names a new token: none leads to "p1", "p1" to "p2" and so on. There is no last
      // page in this mode, and a client cannot tell that by comparing tokens.
      p.next = "p" + std::to_string(n + 1);
    }
    // Cuts the page at the number of items, so a short listing gives a shorter or an empty page.
    p.to = std::min(p.from + size, total);
    return p;
  }

  // A page of an item listing, HTML escaped unless the options say not.
  template <class T>
  Reply ListingReply(const T& page) {
    // Serializes the page here because the HTML escaping depends on an option of this run.
    auto body = json::Marshal(page, {.escapeHTML = !opts.itemsUnescaped});
    if (!body) return Refuse(500, "InternalError", body.error().Message());
    return Reply::Json(200, *body);
  }

  Reply ListItems(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto items = store->ListItems();
    if (!items) return Refuse(500, "InternalError", items.error().Message());
    const auto types = SplitComma(Query(r, "item_types"));
    const std::string filter = Query(r, "filter");
    const std::string tag = Query(r, "tag");
    const auto visible = VisibleTo(r);
    // Holds pointers into the list that `items` keeps alive for the rest of the handler. Just the
    // items on the requested page are described later, which matters because Describe reads the
    // store several times for one item.
    std::vector<const StoredItem*> matching;
    for (const auto& it : **items) {
      if (!types.empty() && std::find(types.begin(), types.end(), it.type) == types.end()) continue;
      if (!visible(it.name)) continue;
      // The filter is a plain, case-sensitive substring of the full name, folders included.
      if (!filter.empty() && it.name.find(filter) == std::string::npos) continue;
      if (!tag.empty()) {
        auto tags = SplitComma(it.tags);
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) continue;
      }
      matching.push_back(&it);
    }
    // Counted after the filters, so pages are cut from the items the caller may see and asked for.
    auto page = ItemsPage(r, matching.size());
    if (!page) return Refuse(400, "BadRequest", "invalid page");
    types::ListItemsOutput out;
    for (size_t i = page->from; i < page->to; ++i) out.Items.push_back(Describe(*matching[i]));
    out.NextPage = page->next;
    out.HasNext = !page->next.empty();
    return ListingReply(out);
  }

  // The items at a path (with "current_folder", only those directly in
  // it), of the types asked, a page at a time.
  Reply ListItemsInPath(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto items = store->ListItems();
    if (!items) return Refuse(500, "InternalError", items.error().Message());
    const auto types = SplitComma(Query(r, "item_types"));
    // Trailing slashes are dropped so that "/a/" and "/a" name the same folder. The root "/" keeps
    // its one character.
    std::string path = Query(r, "path");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const bool current = Query(r, "current_folder") == "true";
    const auto visible = VisibleTo(r);
    std::vector<const StoredItem*> matching;
    for (const auto& it : **items) {
      if (!types.empty() && std::find(types.begin(), types.end(), it.type) == types.end()) continue;
      if (!visible(it.name) || !platform::Under(it.name, path)) continue;
      if (current) {
        // The parent is the name up to its last slash: "/a/b" gives "/a", and "/b" gives an empty
        // text. That is why the root path is compared as an empty text on the next line.
        const std::string parent = it.name.substr(0, it.name.rfind('/'));
        if (parent != (path == "/" ? "" : path)) continue;
      }
      matching.push_back(&it);
    }
    auto page = ItemsPage(r, matching.size());
    if (!page) return Refuse(400, "BadRequest", "invalid page");
    types::ListItemsInPathOutput out;
    for (size_t i = page->from; i < page->to; ++i) out.Items.push_back(Describe(*matching[i]));
    out.NextPage = page->next;
    out.HasNext = !page->next.empty();
    return ListingReply(out);
  }

  Reply DeleteItem(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    if (auto refused = CheckLock((*item)->name, "update")) return *refused;
    auto version = QueryInt(r, "item_version");
    // The smallest value with a meaning is -1, so lower numbers are refused here instead of
    // reaching the store.
    if (!version || *version < -1) return Refuse(400, "BadRequest", "invalid item version");
    // -1: the item with every version; 0: its last version; n: version n.
    // Static secrets go at once: the delay in days is for keys.
    const auto& versions = (*item)->versions;
    int32_t v = static_cast<int32_t>(*version);
    // With versions 1 to 3, a request for 0 becomes 3 here and removes that version. From this
    // point on 0 no longer stands for the last version.
    if (v == 0 && !versions.empty()) v = versions.back().version;
    if (v > 0 && std::none_of(versions.begin(), versions.end(), [v](auto& x) { return x.version == v; }))
      return Refuse(404, "ItemNotFound", "item version not found");
    types::DeleteItemOutput out;
    out.ItemName = (*item)->name;
    out.ItemID = (*item)->id;
    // Set before v is changed below, so the caller learns the number even when removing that
    // version removes the whole item.
    if (v > 0) out.VersionDeleted = v;
    // Removing the last remaining version removes the item.
    if (v == -1 || versions.size() <= 1) v = 0;
    // The store reads 0 as "the whole item", unlike the request, where 0 means the last version.
    // The lines above translate between the two.
    if (auto done = store->DeleteItem((*item)->id, v); !done)
      return Refuse(500, "InternalError", done.error().Message());
    if (v == 0) {
      // The associations, lock and state are kept by name. Dropping them keeps a later item of the
      // same name from inheriting them.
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
    if (!Visible(r, (*item)->name)) return Refuse(403, "Forbidden", "the item is not shared with the caller");
    // Comes after the sharing test, so a caller without access to the item is told that and not
    // whether the item is locked.
    if (auto refused = CheckLock((*item)->name, "read")) return *refused;
    auto version = QueryInt(r, "item_version");
    if (!version) return Refuse(400, "BadRequest", "invalid item version");
    const auto& versions = (*item)->versions;
    if (*version < 0) {
      // The last |n| versions, oldest first.
      size_t n = std::min<size_t>(versions.size(), static_cast<size_t>(-*version));
      std::vector<duz::SecretAccessCredsReplyObj> out;
      // With versions 1 to 4, asking for -2 starts at index 2 and gives versions 3 and 4. A number
      // larger than the count is cut to the count and gives the four of them. This form answers a
      // JSON list, even for one version, while the others answer a single object.
      for (size_t i = versions.size() - n; i < versions.size(); ++i)
        out.push_back(AccessReply(**item, versions[i]));
      return JsonReply(200, out);
    }
    // Version 0 reads the last version; a positive number has to match one that is stored.
    const StoredVersion* v = &versions.back();
    if (*version > 0) {
      auto it =
          std::find_if(versions.begin(), versions.end(), [&](auto& x) { return x.version == *version; });
      if (it == versions.end()) return Refuse(404, "ItemNotFound", "item version not found");
      v = &*it;
    }
    return JsonReply(200, AccessReply(**item, *v));
  }

  // ---- dynamic-secret definitions ----

  // Upload credentials of a dynamic secret's definition: the item is named
  // by id (or by name), the definition becomes its next version (the first
  // one of an item still to be created).
  Reply UploadDynamicSecretDetailsCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = ById(QueryInt(r, "item_id").value_or(0));
    // The name is tried when the id finds nothing. A store error from the first lookup is kept and
    // reported below.
    if (item && !*item && !Query(r, "dynamic_secret_name").empty()) item = store->GetItem(Query(r, "dynamic_secret_name"));
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    // A dynamic secret being created has no item yet: its first version.
    const std::string name = *item ? (*item)->name : Query(r, "dynamic_secret_name");
    if (name.empty()) return Refuse(404, "ItemNotFound", "item not found");
    duz::DerivationCredsReplyObj out;
    out.ItemName = name;
    out.ItemId = *item ? (*item)->id : 0;
    // A definition follows the same rule as a value: last version plus one, or 1 for an item that
    // is new or has no versions yet.
    const int32_t version = !*item || (*item)->versions.empty() ? 1 : (*item)->versions.back().version + 1;
    out.ProtectionKeyType = KeyTypeOf(Query(r, "protection_key_name"));
    out.Creds = DerivationCreds("upload", name, version, RandomBase64(8));
    return JsonReply(200, out);
  }

  // A dynamic secret's definition encrypted for the caller, with the cluster
  // that runs its producer: the last uploaded definition, else the seeded
  // "producer_details" text ("gw_cluster_id" and "failure_message" are seeded
  // too).
  Reply DynamicSecretDetailsAccessCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item || (*item)->type != "DYNAMIC_SECRET") return Refuse(404, "ItemNotFound", "item not found");
    const StoredItem& it = **item;
    const AnyMap extra = Extra(it.id);
    duz::DynamicSecretDetailsAccessCredsReplyObj out;
    out.DynamicSecretName = it.name;
    out.DynamicSecretID = it.id;
    out.DynamicSecretType = "DYNAMIC_SECRET";
    out.Metadata = it.metadata;
    out.ProtectionKeyName = it.protectionKey;
    out.IsEnabled = true;
    out.Tags = SplitComma(it.tags);
    out.ProtectionKeyType = KeyTypeOf(it.protectionKey);
    if (auto c = extra.find("gw_cluster_id"); c != extra.end()) {
      // A cluster id that is not a number is given out as 0.
      out.DynamicSecretProducerInfo.GWClusterID = strconv::Atoi(Text(c->second)).value_or(0);
    }
    if (auto f = extra.find("failure_message"); f != extra.end()) {
      out.DynamicSecretProducerInfo.FailureMessage = Text(f->second);
    }
    if (!it.versions.empty() && !it.versions.back().encVal.empty()) {
      // An uploaded definition goes out as it was stored, with credentials for the derivation data
      // it was encrypted under.
      const auto& v = it.versions.back();
      out.DynamicSecretEncDetails = v.encVal;
      out.ProtectionKeyDerivationCreds = DerivationCreds("access", it.name, v.version, v.restrictedDd);
    } else if (auto d = extra.find("producer_details"); d != extra.end()) {
      // The seeded definition is plain text, so it is encrypted anew for each request under
      // freshly chosen derivation data. An item with neither kind of definition gets a reply
      // without an encrypted part and without derivation credentials.
      out.ProtectionKeyDerivationCreds = DerivationCreds("access", it.name, 1, RandomBase64(8));
      auto enc = EncryptFor(out.ProtectionKeyDerivationCreds, Text(d->second));
      if (!enc) return Refuse(500, "InternalError", enc.error().Message());
      out.DynamicSecretEncDetails = std::move(*enc);
    }
    return JsonReply(200, out);
  }

  // A classic key's stored value, as the item access credentials give it.
  Reply ClassicKeyAccessCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item || (*item)->versions.empty() || (*item)->type != "CLASSIC_KEY")
      return Refuse(404, "ItemNotFound", "item not found");
    if (auto refused = CheckLock((*item)->name, "read")) return *refused;
    const auto& versions = (*item)->versions;
    // Unlike the secret route, this one has no listing form: zero, a negative number and an
    // unreadable one select the last version.
    const int64_t version = QueryInt(r, "item_version").value_or(0);
    const StoredVersion* v = &versions.back();
    if (version > 0) {
      auto it = std::find_if(versions.begin(), versions.end(), [&](auto& x) { return x.version == version; });
      if (it == versions.end()) return Refuse(404, "ItemNotFound", "item version not found");
      v = &*it;
    }
    auto reply = AccessReply(**item, *v);
    // Looked up for the version actually returned, not for the one asked for, since the request
    // may have said 0. A version without a certificate leaves the field empty.
    auto cert = store->GetMeta(ClassicKeyCertMeta((*item)->id, v->version));
    if (!cert) return Refuse(500, "InternalError", cert.error().Message());
    if (*cert) reply.ClassicKeyEncCert = **cert;
    return JsonReply(200, reply);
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
    // With versions 1 to 3, going back to 1 adds version 4 with the ciphertext of 1. The
    // derivation data is copied along with it, because the key depends on that data; nothing has
    // to be decrypted or encrypted again.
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
    // The time to live is counted in minutes, so the upper limit of 2880 is two days.
    if (!ttl || *ttl < 0 || *ttl > 2880) return Refuse(400, "BadRequest", "invalid lock ttl");
    std::string actions = Query(r, "actions");
    if (actions.empty()) actions = "update,read";
    types::LockingInfo l;
    l.Actions = SplitComma(actions);
    for (const auto& a : l.Actions) {
      if (a != "read" && a != "update") return Refuse(400, "BadRequest", "invalid action '" + a + "'");
    }
    // CheckCaller has already accepted these credentials. They are opened once more to learn whose
    // they are.
    if (auto c = VerifyDuzCreds(credsKey, r.Header(kCredsHeader))) l.LockedBy = c->accessId;
    l.LockedAt = UnixNow();
    // Zero stands for the default of one hour. A time to live of 0 gives LockedAt + 3600 seconds,
    // and 90 gives LockedAt + 5400.
    l.ExpireAt = l.LockedAt + (*ttl == 0 ? 60 : *ttl) * 60;
    l.LockOrigin = "manual";
    std::lock_guard lk(mu);
    // A new lock replaces an existing one whole, its actions and expiry included.
    locks[(*item)->name] = std::move(l);
    return Reply::Json(200, "{}");
  }

  Reply Unlock(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    std::lock_guard lk(mu);
    // Unlocking an item that has no lock succeeds as well, because erasing a missing key does
    // nothing.
    locks.erase((*item)->name);
    return Reply::Json(200, "{}");
  }

  // A target's lock is kept in its record as "locking_info", so that a get
  // of the target shows it; an unlock removes it.
  Reply LockOrUnlockTarget(const RecordedRequest& r, bool lock) {
    if (auto refused = CheckCaller(r)) return *refused;
    const std::string name = Query(r, "target_name");
    auto found = store->GetObject("target", name);
    if (!found) return Refuse(500, "InternalError", found.error().Message());
    if (!*found) return Refuse(404, "TargetNotFound", "target " + name + " not found");
    auto parsed = json::ParseAny((*found)->record);
    // The change starts from the stored record, so the target's other members survive when the
    // whole text is written back below. Being part of the record, this lock outlasts a restart,
    // whereas an item's lock lives in memory.
    AnyMap record = parsed && parsed->As<AnyMap>() ? *parsed->As<AnyMap>() : AnyMap{};
    if (lock) {
      auto ttl = QueryInt(r, "lock_ttl");
      if (!ttl || *ttl < 0 || *ttl > 2880) return Refuse(400, "BadRequest", "invalid lock ttl");
      std::string actions = Query(r, "actions");
      if (actions.empty()) actions = "update,read";
      types::LockingInfo l;
      // Spaces around an action are dropped before it is tested, so "read, update" is accepted
      // here.
      for (auto a : SplitComma(actions)) {
        while (!a.empty() && a.front() == ' ') a.erase(a.begin());
        while (!a.empty() && a.back() == ' ') a.pop_back();
        if (a != "read" && a != "update") return Refuse(400, "BadRequest", "invalid action '" + a + "'");
        l.Actions.push_back(a);
      }
      if (auto c = VerifyDuzCreds(credsKey, r.Header(kCredsHeader))) l.LockedBy = c->accessId;
      l.LockedAt = UnixNow();
      l.ExpireAt = l.LockedAt + (*ttl == 0 ? 60 : *ttl) * 60;
      l.LockOrigin = "manual";
      record["locking_info"] = Any::Of(l);
    } else {
      // An unlock of a target without a lock also ends in 200: the record is written back as it
      // was.
      record.erase("locking_info");
    }
    auto text = json::Marshal(Any::Of(record));
    if (!text) return Refuse(500, "InternalError", text.error().Message());
    StoredObject updated = **found;
    updated.record = *text;
    if (auto u = store->UpdateObject(updated, updated.name); !u) return Refuse(500, "InternalError", u.error().Message());
    return Reply::Json(200, "{}");
  }
  // The route helper takes methods whose one parameter is the request, so locking and unlocking
  // each get a wrapper of that form.
  Reply LockTarget(const RecordedRequest& r) { return LockOrUnlockTarget(r, true); }

  // A forwarder's secret settings for the caller: what its last details
  // update brought encrypted under its upload credentials, opened and
  // encrypted again under access credentials of its own.
  Reply NotiForwarderSecretAccessCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    const std::string name = Query(r, "noti_forwarder_name");
    auto stored = store->GetObject("noti_forwarder", name);
    if (!stored) return Refuse(500, "InternalError", stored.error().Message());
    if (!*stored) return Refuse(404, "NotiForwarderNotFound", "noti forwarder not found");
    auto record = json::ParseAny((*stored)->record);
    const AnyMap* fields = record ? record->As<AnyMap>() : nullptr;
    // Gives an empty text for a record that is not an object, a missing member or one that is not
    // a string, so that the test below covers these cases together.
    auto text = [fields](const std::string& key) {
      if (fields == nullptr) return std::string();
      auto it = fields->find(key);
      const std::string* v = it == fields->end() ? nullptr : it->second.As<std::string>();
      return v ? *v : std::string();
    };
    duz::NotiForwarderSecretAccessCredsReplyObj out;
    out.ProtectionKeyDerivationCreds = DerivationCreds("access", name, 1, RandomBase64(8));
    // What a forwarder without uploaded settings gives: an empty JSON object, still encrypted, so
    // the client can decrypt and parse the reply as usual.
    std::string plain = "{}";
    if (!text("enc_noti_forwarder_details").empty()) {
      // OpenTargetDetails works for forwarders too, since it compares nothing but the name the
      // upload credentials were signed for. Its error is already a finished reply and is passed
      // on.
      auto opened = OpenTargetDetails(name, text("upload_secret_creds"), text("enc_noti_forwarder_details"));
      if (!opened) return opened.error();
      plain = std::move(*opened);
    }
    auto enc = EncryptFor(out.ProtectionKeyDerivationCreds, plain);
    if (!enc) return Refuse(500, "InternalError", enc.error().Message());
    out.EncNotiForwarderDetails = std::move(*enc);
    return JsonReply(200, out);
  }

  // Upload credentials of a target's connection details, with derivation
  // data chosen here and bound into the credentials.
  Reply UploadTargetSecretCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    const std::string name = Query(r, "secret_name");
    if (name.empty()) return Refuse(400, "BadRequest", "target name is missing");
    duz::DerivationCredsReplyObj out;
    out.ItemName = name;
    out.ProtectionKeyType = KeyTypeOf(Query(r, "protection_key_name"));
    if (out.ProtectionKeyType == "CLASSIC_KEY")
      out.ProtectionClassicKeyDetails = GatewayKeyDetails(Query(r, "protection_key_name"));
    // Target details have no version history here, so 1 is signed as a constant. The check at the
    // write compares the kind and the name, not this number.
    out.Creds = DerivationCreds("upload", name, 1, RandomBase64(8));
    return JsonReply(200, out);
  }

  // The details a target write brought encrypted, opened with the key its
  // upload credentials rebuild; credentials issued for another target, or a
  // ciphertext that key does not open, are refused.
  std::expected<std::string, Reply> OpenTargetDetails(const std::string& target, const std::string& creds,
                                                      const std::string& encrypted) {
    auto c = CheckUpload(creds, target);
    if (!c) return std::unexpected(Refuse(401, "Unauthorized", c.error().Message()));
    // The inner function lets several steps that can fail leave early with an ordinary error. That
    // one error then becomes the 400 below, while bad credentials have already been answered with
    // 401.
    auto plain = [&]() -> Result<std::string> {
      // The key comes from the derivation data in the signed credentials and not from what the
      // ciphertext says about itself. Details encrypted under other data therefore fail to
      // decrypt.
      MORVELIN_TRY(key, KeyFor(kProtectionKeyType, kProtectionKeySize, c->restrictedDd));
      MORVELIN_TRY(raw, crypto_ex::Base64Decode(encrypted));
      MORVELIN_TRY(ct, crypto_ex::NewCiphertextFromBytes(raw));
      auto handler = crypto_ex::SharedCryptoAdapter().AesGcm()->NewHandler(key.Key, {});
      MORVELIN_TRY(bytes, handler->Decrypt(ct.EncryptedData));
      return crypto_ex::ToString(bytes);
    }();
    if (!plain) return std::unexpected(Refuse(400, "BadRequest", "target details do not decrypt: " + plain.error().Message()));
    return std::move(*plain);
  }
  Reply UnlockTarget(const RecordedRequest& r) { return LockOrUnlockTarget(r, false); }

  Reply SetItemState(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    const std::string state = Query(r, "item_state");
    // These two texts are compared literally elsewhere: Describe derives IsEnabled from "Enabled",
    // and the tokenizer and dynamic-secret routes refuse another state.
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
      // Empty entries in the list are skipped. A request that has nothing else is refused below,
      // before anything is deleted.
      if (e) paths.push_back(e->Path);
    }
    if (paths.empty()) return Refuse(400, "BadRequest", "paths are missing");
    auto items = store->ListItems();
    if (!items) return Refuse(500, "InternalError", items.error().Message());
    for (const auto& it : **items) {
      if (std::none_of(paths.begin(), paths.end(), [&](const auto& path) { return Under(it.name, path); }))
        continue;
      // Version 0 tells the store to remove the item with its versions.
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

  // ---- values the platform computes ----

  // The value encrypted as a client encrypts it, under the key the
  // credentials rebuild: the fragments are derived here as the key-fragment
  // servers derive them.
  Result<crypto_ex::DerivedKey> KeyFor(const std::string& type, int64_t size, const std::string& dd) {
    std::vector<crypto_ex::DerivedFragmentResult> results;
    // Asks the server objects directly, without an HTTP request. A delay or failure status set on
    // a server therefore affects clients through the handler Derive, but not the values encrypted
    // or opened here.
    for (const auto& k : kfms) results.push_back({k->Derive(dd, false), dd});
    return crypto_ex::extractDerivedKeyAndDerivationsData(type, size, results, nullptr, "");
  }
  Result<std::string> EncryptFor(const duz::FragmentsDerivationsCreds& c, const std::string& plain) {
    // Type and size are taken from the credentials, so a caller that changes them has to do so
    // before this call, or the value would be encrypted under a different key than the client
    // rebuilds.
    MORVELIN_TRY(key, KeyFor(c.ItemType, c.ItemSize, c.RestrictedDerivationData));
    auto handler = crypto_ex::SharedCryptoAdapter().AesGcm()->NewHandler(key.Key, {});
    MORVELIN_TRY(enc, handler->Encrypt(crypto_ex::AsBytes(plain)));
    // Packs key type, version and derivation data together with the encrypted bytes into the form
    // a client parses. OpenTargetDetails takes the same form apart.
    MORVELIN_TRY(ct, crypto_ex::NewCiphertext(c.ItemType, c.ItemVersion, key.DerivationsData, enc));
    return crypto_ex::Base64Encode(ct.Bytes());
  }

  // Access credentials for the item's last version under a key of that
  // type bound to the derivation data.
  duz::SecretAccessCredsReplyObj LastVersionAccess(const StoredItem& item, const std::string& keyType,
                                                   const std::string& dd) {
    // An item without versions is treated as being at version 1. The encrypted value is left
    // empty: RotatedSecretAccessCreds fills it in afterwards, while for a tokenizer the
    // credentials alone are the answer.
    const int32_t version = item.versions.empty() ? 1 : item.versions.back().version;
    duz::SecretAccessCredsReplyObj out;
    out.SecretName = item.name;
    out.SecretId = item.id;
    out.SecretVersion = version;
    out.SecretType = item.type;
    out.ProtectionKeyType = keyType;
    out.ProtectionKeyDerivationCreds = DerivationCreds("access", item.name, version, dd);
    // Replaces the default key type that DerivationCreds filled in. The size on the next line has
    // to follow, or the client would derive a key of the wrong length for this type.
    out.ProtectionKeyDerivationCreds.ItemType = keyType;
    out.ProtectionKeyDerivationCreds.ItemSize = crypto_ex::KeySizeOfType(keyType);
    return out;
  }

  // The item a request names, or the refusal.
  std::expected<StoredItem, Reply> Named(const RecordedRequest& r, const std::string& key = "item_name") {
    // Returns the item, or a finished refusal in the error part that a handler can send as it is.
    // Unlike Find, it accepts a name only and fails with 400 when there is none.
    const std::string name = Query(r, key);
    if (name.empty()) return std::unexpected(Refuse(400, "BadRequest", "item name is missing"));
    auto item = store->GetItem(name);
    if (!item) return std::unexpected(Refuse(500, "InternalError", item.error().Message()));
    if (!*item) return std::unexpected(Refuse(404, "ItemNotFound", "item " + name + " not found"));
    return std::move(**item);
  }

  // ---- tokenizers ----

  // Upload credentials of a tokenizer: its value is empty, but the reply
  // names the protection key as the platform knows it and says how it
  // protects (fragments, or a classic key at the customer's gateway).
  Reply UploadTokenizerCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    const std::string name = Query(r, "secret_name");
    if (name.empty()) return Refuse(400, "BadRequest", "secret name is missing");
    const std::string keyName = Query(r, "protection_key_name");
    duz::DerivationCredsReplyObj out;
    out.ItemName = keyName;
    out.ProtectionKeyType = kProtectionKeyType;
    if (!keyName.empty()) {
      // Names are known with their leading "/".
      auto key = store->GetItem(keyName.starts_with('/') ? keyName : "/" + keyName);
      if (!key) return Refuse(500, "InternalError", key.error().Message());
      if (!*key) return Refuse(404, "ItemNotFound", "protection key " + keyName + " not found");
      out.ItemName = (*key)->name;
      out.ItemId = (*key)->id;
      // With a classic key the reply leaves here without derivation credentials: the protection
      // lies at the gateway, whose address comes from the key's own general info.
      if ((*key)->type == "CLASSIC_KEY") {
        out.ProtectionKeyType = "CLASSIC_KEY";
        types::ProtectionClassicKeyDetails d;
        d.ClassicKeyItemId = (*key)->id;
        d.ClassicKeyDisplayId = DisplayId((*key)->id);
        d.ClassicKeyVersion = (*key)->versions.empty() ? 1 : (*key)->versions.back().version;
        d.GatewayUrl = GeneralInfo(Extra((*key)->id)).ClusterGWUrl;
        d.ProtectedItemType = "VAULTLESS_TOK";
        out.ProtectionClassicKeyDetails = std::move(d);
        return JsonReply(200, out);
      }
      out.ProtectionKeyType = (*key)->type;
    }
    out.Creds = DerivationCreds("upload", name, 1, RandomBase64(8));
    return JsonReply(200, out);
  }

  // Access credentials of a tokenizer's key: derivation data fixed per
  // tokenizer, so every fetch rebuilds the same key of its key's type.
  Reply TokenizerAccessCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Named(r);
    if (!item) return item.error();
    if (item->type != "VAULTLESS_TOK") return Refuse(400, "BadRequest", "item is not a tokenizer");
    if (ItemState(item->name) != "Enabled") return Refuse(403, "Forbidden", "tokenizer is not enabled");
    std::string keyType = kProtectionKeyType;
    const auto info = GeneralInfo(Extra(item->id)).TokenizerInfo;
    if (info && info->VaultlessTokenizerInfo) {
      // The tokenizer takes the type of the encryption key it names. If that key is not found, or
      // its type has no key size, the default key type stays.
      auto key = store->GetItem(info->VaultlessTokenizerInfo->EncryptionKeyName);
      if (key && *key && crypto_ex::KeySizeOfType((*key)->type) > 0) keyType = (*key)->type;
    }
    // Item 42 gives the Base64 of "tokenizer-42". The data is built from the id and not from the
    // name, so a renamed tokenizer keeps its key and the tokens made with it can still be
    // reversed.
    const std::string dd = crypto_ex::Base64Encode(crypto_ex::AsBytes("tokenizer-" + std::to_string(item->id)));
    return JsonReply(200, LastVersionAccess(*item, keyType, dd));
  }

  // ---- dynamic secrets ----

  // A prepared value waits here for its pull.
  struct PendingValue {
    // Kept together so that the pull can prove it belongs to this preparation: it has to name the
    // same item and present the same credentials.
    std::string item;
    duz::FragmentsDerivationsCreds consumer;
  };
  std::map<std::string, PendingValue> pending;

  Reply PrepareDynamicSecretValue(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Named(r);
    if (!item) return item.error();
    if (item->type != "DYNAMIC_SECRET") return Refuse(400, "BadRequest", "item is not a dynamic secret");
    if (ItemState(item->name) != "Enabled") return Refuse(403, "Forbidden", "dynamic secret is not enabled");
    duz::PrepareDynamicSecretValueReplyObj out;
    out.ItemId = item->id;
    out.ItemName = item->name;
    out.ValueId = RandomHex(8);
    out.ConsumerProtectionKeyDerivationCreds = DerivationCreds("access", item->name, 1, RandomBase64(8));
    std::lock_guard lk(mu);
    // The credentials are kept beside the value id because the pull encrypts under exactly these,
    // and the client already holds the matching permission to derive the key.
    pending[out.ValueId] = {item->name, out.ConsumerProtectionKeyDerivationCreds};
    return JsonReply(200, out);
  }

  // A Kubernetes token: opaque (kK8sTokenPrefix and hex digits), or with a seeded
  // "token_ttl_seconds" a JWT (unsigned; its reader does not verify it) that
  // expires that many seconds from now.
  static std::string K8sToken(const AnyMap& k) {
    auto ttl = k.find("token_ttl_seconds");
    if (ttl == k.end()) return std::string(kK8sTokenPrefix) + RandomHex(16);
    // A value that cannot be read as a number counts as 0, which gives a token that expires at the
    // moment it is made.
    const int64_t seconds = strconv::Atoi(Text(ttl->second)).value_or(0);
    const std::string claims = R"({"sub":"k8s-user","jti":")" + RandomHex(8) + R"(","exp":)" +
                               std::to_string(UnixNow() + seconds) + "}";
    // Builds the three parts of a JWT, divided by dots. The third is a constant text in the place
    // of the signature.
    return urlx::Base64RawURLEncode(R"({"alg":"none","typ":"JWT"})") + "." + urlx::Base64RawURLEncode(claims) +
           ".sig";
  }

  // The produced value: a Kubernetes producer's access document (a fresh
  // token each time), or the seeded "value"; a seeded "value_error" is the
  // producer's failure.
  Result<std::string> ProducedValue(const StoredItem& item, const std::string& valueId) {
    const AnyMap extra = Extra(item.id);
    // The Kubernetes settings come first, the seeded value second, and an item with neither
    // produces an empty JSON object.
    if (auto it = extra.find("k8s"); it != extra.end() && it->second.As<AnyMap>()) {
      const AnyMap& k = *it->second.As<AnyMap>();
      auto field = [&](const char* key) { return k.contains(key) ? Text(k.at(key)) : std::string(); };
      AnyMap doc{{"apiVersion", Any::Of(std::string("client.authentication.k8s.io/v1"))},
                 {"interactiveMode", Any::Of(std::string("Never"))},
                 {"kind", Any::Of(std::string("ExecCredential"))},
                 {"status", Any::Of(AnyMap{{"token", Any::Of(K8sToken(k))}})},
                 {"clusterEndpoint", Any::Of(field("cluster_endpoint"))},
                 {"clusterCACertificate", Any::Of(field("cluster_ca_certificate"))},
                 {"clusterName", Any::Of(field("cluster_name"))},
                 {"clusterUsername", Any::Of(field("cluster_username"))},
                 {"id", Any::Of(valueId)}};
      return json::Marshal(doc);
    }
    if (auto it = extra.find("value"); it != extra.end()) {
      // A seeded text is returned as it stands, without quotes; other JSON is turned into text.
      if (const auto* t = it->second.As<std::string>()) return *t;
      return json::Marshal(it->second);
    }
    return std::string("{}");
  }

  Reply PullDynamicSecretValue(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    PendingValue p;
    const std::string valueId = Query(r, "dynamic_secret_value_id");
    {
      std::lock_guard lk(mu);
      auto it = pending.find(valueId);
      if (it == pending.end()) return Refuse(404, "NotFound", "dynamic secret value not found");
      p = it->second;
      // Taken out under the same lock that found it, so that of two pulls for one value just one
      // succeeds. This happens before the comparison below, so a pull with the wrong item or
      // credentials uses the value up as well.
      pending.erase(it);
    }
    if (Query(r, "item_name") != p.item ||
        Query(r, "consumer_protection_key_derivation_creds") != p.consumer.Credentials)
      return Refuse(401, "Unauthorized", "the value was prepared for another request");
    auto item = Named(r);
    if (!item) return item.error();
    duz::PullDynamicSecretValueReplyObj out;
    out.ValueId = valueId;
    const AnyMap extra = Extra(item->id);
    if (auto e = extra.find("value_error"); e != extra.end()) {
      // A failure of the producer is part of a successful reply: the status is 200, the error text
      // is set and the value stays empty.
      out.Error = Text(e->second);
      return JsonReply(200, out);
    }
    auto plain = ProducedValue(*item, valueId);
    if (!plain) return Refuse(500, "InternalError", plain.error().Message());
    auto enc = EncryptFor(p.consumer, *plain);
    if (!enc) return Refuse(500, "InternalError", enc.error().Message());
    out.Value = std::move(*enc);
    Reply reply = JsonReply(200, out);
    // A seeded "value_delay_ms" holds this item's value back, so that the
    // order in which fetches of several items end can be chosen.
    if (auto d = extra.find("value_delay_ms"); d != extra.end()) {
      // The route helper later takes the larger of this delay and the general item delay. Text
      // that is not a number leaves the reply undelayed here.
      if (auto ms = strconv::Atoi(Text(d->second))) reply.delay = std::chrono::milliseconds(*ms);
    }
    return reply;
  }

  // ---- rotated secrets ----

  // The plain value of a rotated secret: for a "target-rotator" the details
  // of the target it names ("target_name"), as the target keeps them under
  // "target_details"; otherwise the seeded "value".
  std::expected<std::string, Reply> RotatedPlainValue(const StoredItem& item) {
    const AnyMap extra = Extra(item.id);
    if (GeneralInfo(extra).RotatedSecretDetailsInfo->RotatorType == "target-rotator") {
      // An item that names no target looks for one with an empty name, so a seed has to name it
      // for this rotator type.
      const std::string target = extra.contains("target_name") ? Text(extra.at("target_name")) : std::string();
      auto found = store->GetObject("target", target);
      if (!found) return std::unexpected(Refuse(500, "InternalError", found.error().Message()));
      if (!*found) return std::unexpected(Refuse(404, "TargetNotFound", "target " + target + " not found"));
      auto record = json::ParseAny((*found)->record);
      const AnyMap* m = record ? record->As<AnyMap>() : nullptr;
      // A target without readable details gives an empty JSON object, while a missing target is an
      // error.
      if (m == nullptr || !m->contains("target_details")) return std::string("{}");
      auto text = json::Marshal(m->at("target_details"));
      if (!text) return std::unexpected(Refuse(500, "InternalError", text.error().Message()));
      return *text;
    }
    if (auto it = extra.find("value"); it != extra.end()) {
      if (const auto* t = it->second.As<std::string>()) return *t;
      auto text = json::Marshal(it->second);
      if (!text) return std::unexpected(Refuse(500, "InternalError", text.error().Message()));
      return *text;
    }
    return std::string("{}");
  }

  Reply RotatedSecretAccessCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Named(r);
    if (!item) return item.error();
    if (item->type != "ROTATED_SECRET") return Refuse(400, "BadRequest", "item is not a rotated secret");
    if (auto refused = CheckLock(item->name, "read")) return *refused;
    auto plain = RotatedPlainValue(*item);
    if (!plain) return plain.error();
    // The derivation data is chosen anew for each read, because the plain value is known here and
    // encrypted on the spot. The version number is that of the item, even though the value does
    // not come from a stored version.
    auto out = LastVersionAccess(*item, kProtectionKeyType, RandomBase64(8));
    auto enc = EncryptFor(out.ProtectionKeyDerivationCreds, *plain);
    if (!enc) return Refuse(500, "InternalError", enc.error().Message());
    out.SecretEncVal = std::move(*enc);
    return JsonReply(200, out);
  }

  // Provisioning of a rotated secret's SSH key on a target: both must exist.
  Reply TriggerSSHKeyProvisioning(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    duz::ProvisionSSHKeyMessage m;
    if (auto ok = json::Unmarshal(r.body.empty() ? std::string("{}") : r.body, m); !ok)
      return Refuse(400, "BadRequest", ok.error().Message());
    auto item = Named(r);
    if (!item) return item.error();
    if (item->type != "ROTATED_SECRET") return Refuse(400, "BadRequest", "item is not a rotated secret");
    auto target = store->GetObject("target", m.TargetName);
    if (!target) return Refuse(500, "InternalError", target.error().Message());
    if (!*target) return Refuse(404, "TargetNotFound", "target " + m.TargetName + " not found");
    // Accepts the request without changing anything: the route tests that the secret and the
    // target exist and that the item has the right type.
    return Reply::Json(202, "{}");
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
        // Items and gateway clusters have their own ways of being made; other kinds go to the
        // object table. An error ends the seeding, and the entries before it stay in the store.
        MORVELIN_TRY_VOID(SeedItem(name, *m));
      } else if (kind == kGwClusterKind) {
        MORVELIN_TRY_VOID(SeedGwCluster(*store, name, *m));
      } else if (auto done = objects->Seed(kind, name, *m); !done) {
        return Fail("seed: {}", done.error().Message());
      }
    }
    return {};
  }

  Result<void> SeedItem(const std::string& name, const AnyMap& m) {
    if (name.empty()) return Fail("seed: an item needs a \"name\"");
    MORVELIN_TRY(found, store->GetItem(name));
    // An item that exists is left alone, so starting again with the same seed file and database
    // does not undo changes made since.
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
    // The first version exists but has an empty value. An upload for a seeded item is therefore
    // issued for version 2.
    MORVELIN_TRY(created, store->CreateItem(std::move(it), StoredVersion{1, "", "", UnixNow()}));
    // Everything else is the item's own: its general info, a producer's
    // settings, a rotator's target, a value.
    AnyMap extra;
    for (const auto& [key, value] : m) {
      static const std::set<std::string> kColumns = {"kind",          "name",          "item_type",
                                                     "item_sub_type", "item_metadata", "tags"};
      // Members that have no column are kept with the item under their own names. The protection
      // key and the state are used above or below and still land here too, as they are not in the
      // list of columns.
      if (!kColumns.contains(key)) extra[key] = value;
    }
    if (!extra.empty()) MORVELIN_TRY_VOID(SetExtra(created.id, extra));
    if (extra.contains("item_state")) {
      std::lock_guard lk(mu);
      // ItemState looks at this map and not at the extra JSON, so the seeded state has to be
      // copied over.
      states[created.name] = Text(extra.at("item_state"));
    }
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
    // The derivation data is stored with the version when the upload completes. The token is what
    // StoragePut expects back in a header.
    std::string fileId, itemName, dd, token;
    bool isCreate = false;
    StoredItem item;  // what a completed create makes
  };
  struct Blob {
    // The etag is empty for a blob stored while the NoETag fault was set.
    std::string bytes, etag;
  };
  std::unique_ptr<FakeServer> storage, gateway;
  // The log-search service that /status names; its usage routes are set by
  // tests (an empty report list until then).
  std::unique_ptr<FakeServer> logSearch;
  std::map<std::string, PendingUpload> pendingUploads;  // by blob storage key
  std::map<std::string, Blob> blobs;                    // by blob storage key
  std::map<std::string, std::string> issuedUploadDd;    // by item name
  std::map<std::string, std::string> gatewayValues;     // by item name
  std::map<std::string, std::vector<DomainDiscoveryPage>> domainScripts;  // by lower-case domain
  StorageFault storageFault = StorageFault::None;
  // Change just the addresses that BlobUrl hands out; the storage server stays where it is.
  std::string storageBase, storageQuery;  // SetStorageLocation
  // The status GatewayGetValue answers with when it finds the value.
  int gatewayReadStatus = 202;

  // QMX RSA keys. The client splits the private key itself; the platform
  // issues credentials bound to the key's modulus at every fragment server
  // (uploads store the fragments there, decryptions apply them) and keeps
  // the public value with the item. Fragments live in the servers' memory
  // only, so RSA keys do not outlive a restart.
  struct PendingRsa {
    std::string itemName, itemType, publicValue, certificates;
  };
  std::map<std::string, PendingRsa> pendingRsa;  // by upload credential

  std::string IssueRsaCredential(const std::string& kind, const std::string& itemName,
                                 const std::string& publicValue) {
    const std::string cred = kind + "-rsa-" + platform::RandomHex(12);
    auto der = crypto_ex::Base64Decode(publicValue);
    // A public value that cannot be read still yields a credential, but no fragment server is told
    // about it.
    if (!der) return cred;
    auto pub = crypto_ex::SharedCryptoAdapter().Rsa()->BytesToPubKey(*der);
    if (!pub) return cred;
    // Registered at each server, since the client brings or applies one fragment of the private
    // key per server and presents the same credential at each of them.
    for (auto& k : kfms) k->RegisterRsaCredential(cred, itemName, pub->N().ToBytes());
    return cred;
  }

  Reply UploadRSAKeyCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    const std::string name = Query(r, "item_name");
    if (name.empty()) return Refuse(400, "BadRequest", "item name is missing");
    if (crypto_ex::KeySizeOfType(Query(r, "item_type")) <= 0)
      return Refuse(400, "BadRequest", "invalid RSA key type");
    // Without "overwrite" a taken name is refused before a credential is issued.
    if (Query(r, "overwrite") != "true") {
      auto existing = store->GetItem(name);
      if (existing && *existing) return Refuse(409, "ItemAlreadyExists", "item " + name + " already exists");
    }
    duz::UploadRSAKeyCredsReplyObj out;
    out.Credentials = IssueRsaCredential("upload", name, Query(r, "public_value"));
    out.Expiry = UnixNow() + Lifetime();
    out.KFMsHostsDNSMap = KfmMap();
    std::lock_guard lk(mu);
    // Kept under the credential because that is what the create request presents; BindRsaUpload
    // then finds the public value and certificates by it.
    pendingRsa[out.Credentials] =
        PendingRsa{name, Query(r, "item_type"), Query(r, "public_value"), Query(r, "certificates")};
    return JsonReply(200, out);
  }

  Reply RSADecryptCreds(const RecordedRequest& r) {
    if (auto refused = CheckCaller(r)) return *refused;
    auto item = Find(r);
    if (!item) return Refuse(500, "InternalError", item.error().Message());
    if (!*item) return Refuse(404, "ItemNotFound", "item not found");
    const AnyMap extra = Extra((*item)->id);
    auto pv = extra.find("public_value");
    if (pv == extra.end() || pv->second.As<std::string>() == nullptr)
      return Refuse(400, "BadRequest", "item is not an RSA key");
    duz::RSADecryptCredsReplyObj out;
    out.ItemName = (*item)->name;
    out.ItemId = (*item)->id;
    out.Creds.PublicValue = *pv->second.As<std::string>();
    // A new credential is registered for each request, so this route has an effect on the fragment
    // servers besides its reply.
    out.Creds.Credentials = IssueRsaCredential("decrypt", (*item)->name, out.Creds.PublicValue);
    out.Creds.Expiry = UnixNow() + Lifetime();
    out.Creds.KFMsHostsDNSMap = KfmMap();
    out.Creds.RestrictedCipher = Query(r, "restricted_cipher");
    out.Creds.ItemVersion = (*item)->versions.empty() ? 1 : (*item)->versions.back().version;
    out.Creds.ItemType = (*item)->type;
    out.Creds.ItemSize = crypto_ex::KeySizeOfType((*item)->type);
    return JsonReply(200, out);
  }

  // Keeps an RSA key's public value (and certificate) with its new item.
  std::optional<Reply> BindRsaUpload(const std::string& cred, const std::string& name, std::string& type,
                                     std::optional<PendingRsa>& bound) {
    std::lock_guard lk(mu);
    auto it = pendingRsa.find(cred);
    // Finding the entry, comparing the name and erasing it happen under one lock, so two creates
    // cannot use the same credentials.
    if (it == pendingRsa.end() || it->second.itemName != name)
      return Refuse(401, "Unauthorized", "upload credentials were issued for another item");
    bound = it->second;
    // The request's own type wins; without one, the type given when the credentials were issued is
    // used.
    if (type.empty()) type = bound->itemType;
    pendingRsa.erase(it);
    return std::nullopt;
  }

  // The type of the key an item names: a stored key's own type, else the
  // account's default key type.
  std::string KeyTypeOf(const std::string& keyName) {
    if (keyName.empty() || keyName == kProtectionKeyName) return kProtectionKeyType;
    // A name that is not in the store, or a store error, falls back to the default type, so a
    // caller gets a usable type instead of an error.
    auto key = store->GetItem(keyName);
    if (!key || !*key) return kProtectionKeyType;
    return (*key)->type;
  }

  types::ProtectionClassicKeyDetails GatewayKeyDetails(const std::string& keyName) {
    types::ProtectionClassicKeyDetails d;
    // For an unknown key the ids keep their defaults, but the version and the gateway address are
    // still filled in.
    if (auto key = store->GetItem(keyName); key && *key) {
      d.ClassicKeyItemId = (*key)->id;
      d.ClassicKeyDisplayId = DisplayId((*key)->id);
    }
    d.ClassicKeyVersion = 1;
    d.GatewayUrl = gateway->BaseUrl();
    return d;
  }

  std::string BlobUrl(const std::string& key) {
    std::lock_guard lk(mu);
    // The query is appended as it stands, so it has to bring its own "?". Without a set location
    // the address points at the storage server of this run.
    return (storageBase.empty() ? storage->BaseUrl() : storageBase) + "/blob/" + key + storageQuery;
  }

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
    // Called before mu is taken below, because BlobUrl locks it too.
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
    // Compared with the ETag the client saw. For a blob stored without one both sides are empty,
    // and the test passes for a client that reports none.
    if (blob->second.etag != info.ETagAtComplete) return Refuse(400, "BadRequest", "etag does not match");
    if (Sha256HexOf(blob->second.bytes) != info.EncryptedBlobSha256 ||
        static_cast<int64_t>(blob->second.bytes.size()) != info.EncryptedSizeBytes)
      return Refuse(400, "BadRequest", "stored file does not match its description");
    // Takes the upload out, so it can be completed once. The refusals above leave it open, and the
    // client may upload again and retry. The blob itself stays, since downloads read it.
    up = std::move(it->second);
    pendingUploads.erase(it);
    return std::nullopt;
  }

  // Forgets both the opening and the bytes. A later PUT to this key is answered 404, and dropping
  // an upload that is already gone does nothing.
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
      // For file items the storage key takes the place of the encrypted value. The derivation data
      // comes from the opening, where it was compared with what the platform had issued.
      StoredVersion first{1, info.BlobStorageKey, up.dd, UnixNow()};
      // The item is made now and not at the opening, so an unfinished upload leaves nothing in the
      // listings. Its fields are those sent with the opening. The store refuses a name that was
      // taken in the meantime.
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
      // The client must have encrypted under the data last issued for this name by
      // UploadSecretCreds; otherwise readers could not be given credentials that open the file.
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
      // The storage key alone does not say which item it belongs to, so the name recorded at the
      // opening has to match the item being updated.
      if (up.itemName != item.name) return Refuse(400, "BadRequest", "upload was opened for another item");
      int32_t next = item.versions.empty() ? 1 : item.versions.back().version + 1;
      int64_t now = UnixNow();
      if (auto added = store->PutVersion(item.id, {next, info.BlobStorageKey, up.dd, now}, now); !added)
        return Refuse(500, "InternalError", added.error().Message());
      // No reply here: the same request may also change the name, description or tags, which
      // UpdateItem does next.
      return std::nullopt;
    }
    if (b.FileOp != "initiate") return Refuse(400, "BadRequest", "unknown file operation " + b.FileOp);
    {
      std::lock_guard lk(mu);
      auto dd = issuedUploadDd.find(item.name);
      if (dd == issuedUploadDd.end() || dd->second != info.DerivationData)
        return Refuse(401, "Unauthorized", "derivation data was not issued for this item");
    }
    // The current item is passed along, but a completed update adds a version to the existing item
    // and does not create one from it.
    upload = OpenUpload(item.name, info.DerivationData, false, item);
    return std::nullopt;
  }

  // The storage location: PUT stores the body under its key and answers an
  // ETag; GET serves the stored bytes. A key the platform handed out needs
  // its upload token; keys under "scratch/" take any PUT (for measurements).
  Reply StoragePut(const RecordedRequest& r) {
    // Cuts the route's prefix, so "/blob/items/ab" gives the key "items/ab" under which the upload
    // was opened.
    const std::string key = r.path.substr(std::string("/blob/").size());
    StorageFault fault;
    {
      std::lock_guard lk(mu);
      fault = storageFault;
      if (!key.starts_with("scratch/")) {
        auto up = pendingUploads.find(key);
        if (up == pendingUploads.end()) return Reply::Json(404, "no upload was opened for this location");
        // The header is compared as a list with one element, so a token sent twice is refused just
        // like a missing one.
        if (r.HeaderValues("X-Fake-Upload-Token") != std::vector<std::string>{up->second.token} ||
            r.Header("X-Fake-Blob-Type") != "BlockBlob")
          return Reply::Json(403, "AuthenticationFailed: the required headers are missing");
      }
    }
    if (fault == StorageFault::Forbidden) return Reply::Json(403, "  AuthorizationFailure: storage refused  \n");
    // A fault is applied after the header checks, so a request with wrong headers gets the
    // ordinary refusal whatever fault is set.
    Reply reply = Reply::Json(201, "");
    const std::string etag = "\"0x" + RandomHex(8) + "\"";
    if (fault != StorageFault::NoETag) reply.headers.emplace_back("ETag", etag);
    if (fault == StorageFault::Slow) reply.delay = std::chrono::milliseconds(1500);
    std::lock_guard lk(mu);
    // The stored etag mirrors what the client was told: with the NoETag fault no header is sent
    // and an empty one is kept, so that CheckCompletion compares like with like. A second PUT to
    // the same key replaces the bytes.
    blobs[key] = Blob{r.body, fault == StorageFault::NoETag ? std::string() : etag};
    return reply;
  }

  Reply StorageGet(const RecordedRequest& r) {
    const std::string key = r.path.substr(std::string("/blob/").size());
    std::lock_guard lk(mu);
    auto blob = blobs.find(key);
    if (blob == blobs.end()) return Reply::Json(404, "BlobNotFound");
    Reply reply = Reply::Json(200, blob->second.bytes);
    // The body is a ciphertext and goes out byte for byte, so the JSON content type is replaced.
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
    // The item gets an empty first version: its value is kept at the gateway and does not reach
    // the account service's store. A failed create returns before the value is recorded below.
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
    // Only items created through the gateway have an entry here, so an update cannot add a value
    // for an item it does not know.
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

  // Nothing is returned for broken JSON, a missing "item_value" or one that is not a string, and
  // an empty body counts as an empty object. An empty string is a valid value and must not be
  // confused with these cases.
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
    // Credentials with derivation data allow exactly that data, so upload or access credentials
    // for one item value cannot derive the key of another. Key credentials carry none and skip the
    // test.
    if (!c->restrictedDd.empty() && dd != c->restrictedDd)
      return Refuse(401, "Unauthorized", "derivation data not allowed by the credentials");
    Reply reply;
    // The server's own delay and status (set from the options at start, and
    // by FakeKfmServer::SetDelay and SetStatus later).
    if (const int status = kfms[index]->Status(); status != 0) {
      reply = Refuse(status, "Failure", "fragment server failure");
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
    // Set after both branches, so a server that is told to fail is just as slow as one that
    // answers.
    reply.delay = kfms[index]->Delay();
    {
      std::lock_guard lk(mu);
      // Held: the wait ends only when the caller hangs up or the server stops.
      if (heldFragments.contains({index, c->item})) reply.delay = std::chrono::hours(24);
    }
    return reply;
  }
};

}  // namespace platform

using platform::State;

// The order of the steps matters: the store comes first because the secrets are in it, the secrets
// come before the servers that use them, and the object table comes before the handlers that ask
// it for plans. On an error `p` goes out of scope, and its destructor stops the servers that were
// already started.
Result<std::unique_ptr<FakePlatform>> FakePlatform::Start(PlatformOptions opts) {
  if (opts.kfmCount < 1) return Fail("at least one key-fragment server is needed");
  std::unique_ptr<FakePlatform> p(new FakePlatform());
  p->s_ = std::make_unique<State>();
  // The reference stays valid after `p` is returned, because the State lies on the heap and moving
  // the pointer does not move it. The handlers below rely on this.
  State& s = *p->s_;
  s.opts = opts;
  s.throttled = opts.throttleCount;
  s.retryAfter = opts.throttleRetryAfter;
  MORVELIN_TRY(store, Store::Open(opts.dbPath));
  s.store = std::move(store);

  // Secrets made on the first start and kept from then on.
  auto secret = [&s](const std::string& key) -> Result<std::string> {
    // A stored secret is used again as it is. A new database therefore invalidates credentials
    // signed under the old one, while a restart does not.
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
    // Written after the access itself. If storing the access fails, no "access_id" is left
    // pointing at an access that does not exist, and the next start makes a new one.
    MORVELIN_TRY_VOID(s.store->SetMeta("access_id", id));
    s.access = {id, key.first};
  } else {
    s.access = {*accessId, ""};
  }
  MORVELIN_TRY(accesses, s.store->Accesses());
  for (const auto& [id, pem] : accesses) {
    s.auth->AddApiKeyAccess(id, pem);
    // No lock is needed yet: the account service, whose handlers read this set, starts further
    // down.
    s.accessIds.insert(id);
  }

  for (int i = 1; i <= opts.kfmCount; ++i) {
    // The secret is kept under the server's number. After a restart each server derives the same
    // fragments as before, and values in the store can still be decrypted.
    MORVELIN_TRY(kfmSecret, secret("kfm_secret_" + std::to_string(i)));
    auto k = FakeKfmServer::Start(kfmSecret, so);
    if (!k) return Fail("cannot start key-fragment server {}", i);
    if (auto d = opts.kfmDelay.find(i); d != opts.kfmDelay.end()) k->SetDelay(d->second);
    if (auto f = opts.kfmFailStatus.find(i); f != opts.kfmFailStatus.end()) k->SetStatus(f->second);
    // Taken before the push_back below, so it is the position this server will have. The handler
    // captures it by value and finds its own server through it.
    size_t index = s.kfms.size();
    k->Server().Route("GET", "/derive-fragment",
                      [&s, index](const RecordedRequest& r) { return s.Derive(index, r); });
    s.kfms.push_back(std::move(k));
  }

  s.duz = FakeDuz::Start(so);
  if (!s.duz) return Fail("cannot start the account service");
  s.duz->SetHandler("Status", [&s](const RecordedRequest& r) { return s.Status(r); });
  // The account, with general settings as every real account has them.
  s.duz->SetHandler("GetAccountDetails", [&s](const RecordedRequest& r) {
    if (auto refused = s.CheckCaller(r)) return *refused;
    types::GetAccountDetailsOutput out;
    out.AccountID = "acc-fake";
    out.GeneralSettings.emplace();
    std::lock_guard lock(s.mu);
    out.LightLogo = s.logos.LightLogo;
    out.DarkLogo = s.logos.DarkLogo;
    out.IconLogo = s.logos.IconLogo;
    out.Avatar = s.logos.Avatar;
    return platform::JsonReply(200, out);
  });
  // The logos: an upload replaces the images it carries, a removal clears
  // the images it names.
  s.duz->SetHandler("UploadAccountlogo", [&s](const RecordedRequest& r) {
    if (auto refused = s.CheckCaller(r)) return *refused;
    duz::UploadAccountLogoRequestParams body;
    if (!json::Unmarshal(r.body, body) || !body.Body) return platform::Refuse(400, "BadRequest", "invalid logo body");
    const types::UploadAccountLogoInput& in = *body.Body;
    std::lock_guard lock(s.mu);
    for (auto [from, to] : {std::pair{&in.LightLogo, &s.logos.LightLogo}, std::pair{&in.DarkLogo, &s.logos.DarkLogo},
                            std::pair{&in.IconLogo, &s.logos.IconLogo}, std::pair{&in.Avatar, &s.logos.Avatar}}) {
      if (!from->empty()) *to = *from;
    }
    return platform::JsonReply(200, AnyMap{});
  });
  s.duz->SetHandler("DeleteAccountlogo", [&s](const RecordedRequest& r) {
    if (auto refused = s.CheckCaller(r)) return *refused;
    duz::DeleteAccountLogoRequestParams body;
    if (!json::Unmarshal(r.body, body) || !body.Body) return platform::Refuse(400, "BadRequest", "invalid logo body");
    const types::DeleteAccountLogoInput& in = *body.Body;
    std::lock_guard lock(s.mu);
    for (auto [gone, image] : {std::pair{in.DeleteLightLogo, &s.logos.LightLogo},
                               std::pair{in.DeleteDarkLogo, &s.logos.DarkLogo},
                               std::pair{in.DeleteIconLogo, &s.logos.IconLogo},
                               std::pair{in.DeleteAvatar, &s.logos.Avatar}}) {
      if (gone) image->clear();
    }
    return platform::JsonReply(200, AnyMap{});
  });
  // Every kind of object the table creates and reads by name; the item
  // routes below take the item operations over.
  s.objects = std::make_unique<platform::Objects>(*s.store, [&s](const std::string& name) -> Result<bool> {
    // Lets the object table ask whether an item of that name exists; a store failure is passed on
    // and not taken as "no".
    MORVELIN_TRY(found, s.store->GetItem(name));
    return found.has_value();
  });
  for (const auto& plan : s.objects->Plans()) {
    // Captures the plan by reference, so the table's list of plans must stay unchanged for as long
    // as the handlers can be called.
    Handler h = [&s, &plan](const RecordedRequest& r) {
      if (auto refused = s.CheckCaller(r)) return *refused;
      return s.objects->Serve(plan, r);
    };
    s.duz->SetHandler(plan.info->name, h);
    // The object's name may follow the operation's path.
    if (plan.info->path.ends_with('/'))
      s.duz->Server().Route(std::string(plan.info->method), std::string(plan.info->path) + "*", h);
  }
  // The account's gateway clusters, listed and deleted from the store.
  for (std::string_view op : {"ListGateways", "DeleteGwCluster"}) {
    // The operation name is a view captured by value. It points at a string literal, which
    // outlives the loop and the handler.
    s.duz->SetHandler(op, [&s, op](const RecordedRequest& r) {
      if (auto refused = s.CheckCaller(r)) return *refused;
      return platform::ServeGwCluster(*s.store, op, r);
    });
  }
  auto route = [&s](std::string_view op, Reply (State::*fn)(const RecordedRequest&)) {
    s.duz->SetHandler(op, [&s, fn](const RecordedRequest& r) {
      // Throttling is tested first, so a 429 comes before the handler has checked the caller or
      // changed anything. Routes registered with SetHandler directly do not pass through here and
      // neither count nor wait.
      if (auto busy = s.Throttle()) return *busy;
      Reply reply = (s.*fn)(r);
      // The longer delay wins: an item delay of 200 ms does not shorten a seeded value delay of
      // 500 ms, and the two are not added.
      reply.delay = std::max(reply.delay, s.opts.itemDelay);
      return reply;
    });
  };
  // The SCIM status of an auth method, from the settings it keeps; the
  // public endpoint's base is the fake's own.
  s.duz->SetHandler("GetScimStatus", [&s](const RecordedRequest& r) {
    const std::string name = platform::Query(r, "auth_method_name");
    auto found = s.store->GetObject("auth_method", name);
    if (!found || !*found) return platform::Refuse(404, "AuthMethodNotFound", "auth method " + name + " not found");
    types::AuthMethod am;
    if (auto ok = json::Unmarshal((*found)->record, am); !ok) return platform::Refuse(500, "InternalError", "bad record");
    types::ScimStatus st;
    // An auth method without SCIM settings is not an error: it gets a status with its default
    // values.
    if (const auto& scim = am.AccessInfo.Scim) {
      st.Enabled = scim->Enabled;
      st.BearerAccessId = scim->BearerAccessId;
      st.Endpoint = types::ResolvedEndpoint(&*scim);
      st.GatewayUrl = scim->GatewayUrl;
      st.BaseUrl = types::BaseUrl(&*scim, "https://scim.morvelin.io");
    }
    return Reply::Json(200, json::Marshal(st).value_or("{}"));
  });
  route("GetUploadSecretCredentials", &State::UploadSecretCreds);
  // Certificate items keep their private key as an item value.
  route("GetUploadCertificateCredentials", &State::UploadSecretCreds);
  route("GetCertificateAccessCredentials", &State::SecretAccessCreds);
  // Registered without the route helper, so domain discovery is outside the throttling and the
  // item delay.
  s.duz->SetHandler("DiscoverCertificateDomainsWithContext",
                    [&s](const RecordedRequest& r) { return s.DiscoverDomains(r); });
  route("CreateItem", &State::CreateItem);
  route("UpdateItem", &State::UpdateItem);
  route("GetItem", &State::GetItem);
  route("GetDerivationCredentials", &State::KeyDerivationCreds);
  route("ListItems", &State::ListItems);
  route("ListItemsInPath", &State::ListItemsInPath);
  route("DeleteItem", &State::DeleteItem);
  route("GetSecretAccessCredentials", &State::SecretAccessCreds);
  route("GetUploadDynamicSecretDetailsCredentials", &State::UploadDynamicSecretDetailsCreds);
  route("GetDynamicSecretDetailsAccessCredentials", &State::DynamicSecretDetailsAccessCreds);
  // OIDC clients are items whose value is the client secret.
  route("GetUploadOidcClientCredentials", &State::UploadSecretCreds);
  route("GetOidcClientAccessCredentials", &State::SecretAccessCreds);
  route("GetClassicKeyAccessCredentials", &State::ClassicKeyAccessCreds);
  route("GetTags", &State::GetTags);
  route("RollbackSecret", &State::Rollback);
  route("LockItem", &State::Lock);
  route("UnlockItem", &State::Unlock);
  route("LockTarget", &State::LockTarget);
  route("UnlockTarget", &State::UnlockTarget);
  route("SetItemState", &State::SetItemState);
  route("DeleteItemsInPath", &State::DeleteItemsInPath);
  // A read may come as a POST (unwrap-token asks so).
  s.duz->Server().Route("POST", "/secret-access-creds", [&s](const RecordedRequest& r) {
    // This path bypasses the route helper, so the throttling has to be repeated here for a POST to
    // be counted like the other form.
    if (auto busy = s.Throttle()) return *busy;
    return s.SecretAccessCreds(r);
  });
  route("CreateShareItemLink", &State::CreateShareItems);
  route("StopShareItems", &State::StopShareItems);
  route("GetSharingItemInfo", &State::GetSharingItemInfo);
  route("ListSharedItems", &State::ListSharedItems);
  // The credentials a share is made with.
  s.auth->Server().Route("POST", "/create-shareable-creds", [&s](const RecordedRequest&) {
    return Reply::Json(200, R"({"credential":"share-)" + platform::RandomHex(8) + R"(","expiry":)" +
                                std::to_string(platform::UnixNow() + s.Lifetime()) + "}");
  });
  route("GetUploadRSAKeyCredentials", &State::UploadRSAKeyCreds);
  route("GetRSAKeyDecryptCredentials", &State::RSADecryptCreds);
  route("GetUploadTokenizerCredentials", &State::UploadTokenizerCreds);
  route("GetTokenizerAccessCredentials", &State::TokenizerAccessCreds);
  route("PrepareDynamicSecretValue", &State::PrepareDynamicSecretValue);
  route("PullDynamicSecretValue", &State::PullDynamicSecretValue);
  route("GetRotatedSecretAccessCredentials", &State::RotatedSecretAccessCreds);
  route("TriggerSSHKeyProvisioning", &State::TriggerSSHKeyProvisioning);
  route("GetUploadTargetSecretCredentials", &State::UploadTargetSecretCreds);
  // Forwarder secret settings: uploaded as a target's details are, read back
  // decrypted by the client.
  route("GetUploadNotiForwarderCredentials", &State::UploadTargetSecretCreds);
  route("GetNotiForwarderSecretAccessCredentials", &State::NotiForwarderSecretAccessCreds);
  // Target writes open the encrypted details they carry before the object
  // store keeps them.
  for (std::string_view op : {"CreateTarget", "UpdateTarget"}) {
    const platform::OpPlan* plan = s.objects->PlanOf(op);
    // A wrong operation name is noticed when the platform starts, not at the first request.
    if (plan == nullptr) return Fail("the object store does not serve {}", op);
    Handler h = [&s, plan](const RecordedRequest& r) {
      if (auto refused = s.CheckCaller(r)) return *refused;
      return platform::ServeTargetWrite(*s.objects, *plan, r,
                                        [&s](const std::string& t, const std::string& c, const std::string& e) {
                                          return s.OpenTargetDetails(t, c, e);
                                        });
    };
    // Takes the place of the general handler that the loop over the plans set for this operation.
    // The path form below is registered again for the same reason: otherwise a write that names
    // the target in its path would skip the opening of the details.
    s.duz->SetHandler(op, h);
    if (plan->info->path.ends_with('/'))
      s.duz->Server().Route(std::string(plan->info->method), std::string(plan->info->path) + "*", h);
  }
  s.duz->SetHandler("GetTargetSecretAccessCredentials", [&s](const RecordedRequest& r) {
    if (auto refused = s.CheckCaller(r)) return *refused;
    return platform::ServeTargetSecretAccess(*s.store, *s.objects, r);
  });
  for (std::string_view op : {"CreateNotification", "GetLastUserEventStatus"}) {
    s.duz->SetHandler(op, [&s, op](const RecordedRequest& r) { return platform::ServeUserEvent(*s.store, op, r); });
  }
  // Policies, by id in the path ("/policy/<id>").
  for (std::string_view op : {"CreatePolicy", "GetPolicy", "UpdatePolicy", "DeletePolicy", "ListPolicies"}) {
    auto serve = [&s, op](const RecordedRequest& r) { return platform::ServePolicy(*s.store, op, r); };
    s.duz->SetHandler(op, serve);
    const duz::OpInfo* info = duz::FindOperation(op);
    if (info != nullptr && info->path.ends_with('/'))
      s.duz->Server().Route(std::string(info->method), std::string(info->path) + "*", serve);
  }

  s.uid = std::make_unique<FakeUidTokens>(
      *s.duz, *s.auth, [&s](const RecordedRequest& r) { return s.CheckCaller(r); },
      [&s](const std::string& id) {
        // Identities the token service makes later must be added here, or CheckCaller would refuse
        // their credentials as "unknown access". Handlers may be running by now, so mu is needed.
        std::lock_guard lk(s.mu);
        s.accessIds.insert(id);
      });

  s.storage = FakeServer::Start(so);
  s.gateway = FakeServer::Start(so);
  s.logSearch = FakeServer::Start(so);
  if (!s.storage || !s.gateway || !s.logSearch) return Fail("cannot start the file storage, the gateway or the log search");
  s.logSearch->Route("GET", "/usage", Reply::Json(200, R"({"reports":[]})"));
  s.duz->SetHandler("AccessSummary", [&s](const RecordedRequest& r) { return s.AccessSummary(r); });
  s.storage->Route("PUT", "/blob/*", [&s](const RecordedRequest& r) { return s.StoragePut(r); });
  s.storage->Route("GET", "/blob/*", [&s](const RecordedRequest& r) { return s.StorageGet(r); });
  s.gateway->Route("POST", "/api/item/secret", [&s](const RecordedRequest& r) { return s.GatewayCreate(r); });
  s.gateway->Route("PUT", "/api/item/secret/value",
                   [&s](const RecordedRequest& r) { return s.GatewayUpdateValue(r); });
  s.gateway->Route("GET", "/api/item/secret/value", [&s](const RecordedRequest& r) { return s.GatewayGetValue(r); });
  // Needs the store and the object table, and runs before Start returns, so a test sees the seeded
  // objects from its first request on.
  if (!opts.seedFile.empty()) MORVELIN_TRY_VOID(s.Seed(opts.seedFile));
  // Comes last because a scripted failure replaces the handler of its operation. Set any earlier,
  // it would be replaced by the registrations above.
  for (const auto& [op, status] : opts.failStatus) MORVELIN_TRY_VOID(p->FailOperation(op, status));
  return p;
}

FakePlatform::~FakePlatform() { Stop(); }

void FakePlatform::Stop() {
  // May be called more than once: a test can stop the platform itself, and the destructor calls it
  // again.
  if (!s_ || s_->stopped) return;
  s_->stopped = true;
  // Handlers refer to the state: every server stops before it goes.
  if (s_->duz) s_->duz->Server().Stop();
  // Start can fail halfway and leave some servers unset. That is why the single pointers are
  // tested before use, while this list simply holds the servers that did start.
  for (auto& k : s_->kfms) k->Server().Stop();
  if (s_->auth) s_->auth->Server().Stop();
  if (s_->storage) s_->storage->Stop();
  if (s_->gateway) s_->gateway->Stop();
  if (s_->logSearch) s_->logSearch->Stop();
}

std::string FakePlatform::AccountUrl() const { return s_->duz->BaseUrl(); }
std::string FakePlatform::AuthUrl() const { return s_->auth->BaseUrl(); }
std::vector<std::string> FakePlatform::KfmUrls() const {
  std::vector<std::string> out;
  for (const auto& k : s_->kfms) out.push_back(k->BaseUrl());
  return out;
}
// Empty when the platform runs without TLS.
std::string FakePlatform::CaCertPath() const { return s_->pki ? s_->pki->caCertPath : std::string(); }
const PlatformAccess& FakePlatform::Access() const { return s_->access; }

std::vector<std::pair<std::string, std::string>> FakePlatform::Lines() const {
  // The pairs come in a fixed order; "ca" appears with TLS alone, and "access_key" just in the run
  // that made the access.
  std::vector<std::pair<std::string, std::string>> out{{"account", AccountUrl()}, {"auth", AuthUrl()}};
  for (size_t i = 0; i < s_->kfms.size(); ++i)
    out.emplace_back("kfm" + std::to_string(i + 1), s_->kfms[i]->BaseUrl());
  if (s_->pki) out.emplace_back("ca", s_->pki->caCertPath);
  out.emplace_back("access_id", s_->access.accessId);
  if (!s_->access.accessKey.empty()) out.emplace_back("access_key", s_->access.accessKey);
  return out;
}

Result<void> FakePlatform::AddApiKeyAccess(const std::string& accessId, const std::string& publicKeyPem) {
  // An access has to be known in three places: the store keeps it for later starts, the
  // authentication service checks its signature, and accessIds lets its credentials pass
  // CheckCaller. The store comes first, so a failure there leaves the running services unchanged.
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
  // Uses a wait of one second, independent of the value that Throttle sends.
  if (status == 429) reply.headers.emplace_back("Retry-After", "1");
  // The fixed reply takes the place of the handler, so the caller's credentials are not looked at
  // either. If the operation's path can be followed by a name, that form is replaced as well.
  s_->duz->SetReply(op, reply);
  if (info->path.ends_with('/'))
    s_->duz->Server().Route(std::string(info->method), std::string(info->path) + "*", reply);
  return {};
}

void FakePlatform::Throttle(int count, int retryAfterSeconds) {
  std::lock_guard lk(s_->mu);
  // Sets the number of refusals still to come and does not add to it, so a count of 0 ends the
  // throttling.
  s_->throttled = count;
  s_->retryAfter = retryAfterSeconds;
}

void FakePlatform::RevokeCredentials(bool all) {
  std::lock_guard lk(s_->mu);
  // Moves the credentials presented so far over to the refused ones. Those issued but not yet used
  // stay valid unless `all` is true, which lets a test check that a client fetches new ones.
  // Calling this with false ends an earlier refusal of everything but keeps the revoked set.
  s_->revokedCreds.merge(s_->seenCreds);
  s_->refuseAllCreds = all;
}

Result<void> FakePlatform::AddToTokenShare(const std::string& sToken, const std::string& itemName) {
  if (!sToken.starts_with("s-")) return Fail("not a shareable token");
  MORVELIN_TRY(uid, urlx::Base64StdDecode(sToken.substr(2)));
  if (!uid.starts_with("u-")) return Fail("not a shareable token");
  MORVELIN_TRY(payload, urlx::Base64StdDecode(uid.substr(2)));
  // The header must be complete, because substr throws for a start beyond the end of the text.
  if (payload.size() < 8) return Fail("not a shareable token");
  // Reads the id between the eight header bytes and the dot. With "ab12.ff" after the header the
  // dot is at position 12, so four characters are taken and the access id is "p-ab12", the key
  // CreateShareItems used.
  const std::string accessId = "p-" + payload.substr(8, payload.find('.', 8) - 8);
  std::lock_guard lk(s_->mu);
  auto it = s_->tokenShares.find(accessId);
  if (it == s_->tokenShares.end()) return Fail("no token share of {}", accessId);
  it->second.items.push_back(itemName);
  return {};
}

void FakePlatform::ClearRequests() {
  // Covers the account service, the authentication service and the fragment servers. The storage,
  // gateway and log-search servers keep their recorded requests; tests reach them through the
  // accessors below.
  s_->duz->Server().ClearRequests();
  s_->auth->Server().ClearRequests();
  for (auto& k : s_->kfms) k->Server().ClearRequests();
}

FakeServer& FakePlatform::Storage() { return *s_->storage; }
FakeServer& FakePlatform::LogSearch() { return *s_->logSearch; }
FakeServer& FakePlatform::Gateway() { return *s_->gateway; }

void FakePlatform::SetStorageLocation(std::string base, std::string query) {
  std::lock_guard lk(s_->mu);
  // Takes effect for upload and download addresses made from now on; those already handed out do
  // not change.
  s_->storageBase = std::move(base);
  s_->storageQuery = std::move(query);
}

void FakePlatform::SetStorageFault(StorageFault fault) {
  std::lock_guard lk(s_->mu);
  // Stays in force for each following PUT until another fault, or None, is set.
  s_->storageFault = fault;
}

void FakePlatform::FailObjectOpWhen(std::string_view op, std::function<bool(const RecordedRequest&)> when,
                                    Reply reply) {
  const platform::OpPlan* plan = s_->objects->PlanOf(op);
  // An operation the object table does not serve is ignored without an error.
  if (plan == nullptr) return;
  // A plain pointer is enough, because Stop ends the servers before the State is destroyed.
  platform::State* s = s_.get();
  s_->duz->SetHandler(op, [s, plan, when = std::move(when), reply = std::move(reply)](const RecordedRequest& r) {
    if (auto refused = s->CheckCaller(r)) return *refused;
    // The condition is asked for each request after the caller was accepted. Where it does not
    // hold, the object table serves the request as it would without this call.
    if (when(r)) return reply;
    return s->objects->Serve(*plan, r);
  });
}

void FakePlatform::SetGatewayReadStatus(int status) {
  std::lock_guard lk(s_->mu);
  s_->gatewayReadStatus = status;
}

Result<std::string> FakePlatform::FileItemBlob(const std::string& itemName) {
  MORVELIN_TRY(item, s_->store->GetItem(itemName));
  if (!item || item->versions.empty()) return Fail("no file item {}", itemName);
  std::lock_guard lk(s_->mu);
  // For a file item the stored value of the last version is the key of its blob. An item of
  // another kind finds no blob here and fails with the second message.
  auto blob = s_->blobs.find(item->versions.back().encVal);
  if (blob == s_->blobs.end()) return Fail("file item {} has no stored content", itemName);
  return blob->second.bytes;
}

Result<void> FakePlatform::SetFileItemBlob(const std::string& itemName, std::string bytes) {
  MORVELIN_TRY(item, s_->store->GetItem(itemName));
  if (!item || item->versions.empty()) return Fail("no file item {}", itemName);
  std::lock_guard lk(s_->mu);
  // Changes the bytes alone and keeps the etag, so a test can make the stored content differ from
  // what the upload was completed with. If the key has no blob yet, one is made.
  s_->blobs[item->versions.back().encVal].bytes = std::move(bytes);
  return {};
}

std::optional<std::string> FakePlatform::GatewayValue(const std::string& itemName) {
  std::lock_guard lk(s_->mu);
  auto it = s_->gatewayValues.find(itemName);
  // Tells an item the gateway does not know apart from one whose value is empty.
  if (it == s_->gatewayValues.end()) return std::nullopt;
  return it->second;
}

void FakePlatform::ScriptDomainDiscovery(const std::string& domain, std::vector<DomainDiscoveryPage> pages) {
  std::string key = domain;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  std::lock_guard lk(s_->mu);
  // Replaces an earlier script for the domain. An empty list of pages has the same effect as no
  // script: the answer names the base domain alone. The lower-case key matches the one
  // DiscoverDomains looks up.
  s_->domainScripts[key] = std::move(pages);
}

FakeDuz& FakePlatform::Account() { return *s_->duz; }
FakeUidTokens& FakePlatform::Uid() { return *s_->uid; }
FakeAuthService& FakePlatform::Auth() { return *s_->auth; }
// Counts from zero, so index 0 is the server that clients know as "1". An index out of range
// throws.
FakeKfmServer& FakePlatform::Kfm(size_t index) { return *s_->kfms.at(index); }

// Uses the zero-based index that Derive compares with. The at() call below is there for its range
// check: it throws before an entry is stored that no server could match. A held item stays held
// for the rest of the run.
void FakePlatform::HoldFragments(size_t index, const std::string& itemName) {
  (void)s_->kfms.at(index);
  std::lock_guard lk(s_->mu);
  s_->heldFragments.insert({index, itemName});
}

}  // namespace morvelin::fake
