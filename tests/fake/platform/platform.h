// The fake platform: the account service, the authentication service and N
// key-fragment servers on 127.0.0.1, wired together so that the real
// `morvelin` binary (or the real service clients) can run against them.
//
//   auto p = fake::FakePlatform::Start({.kfmCount = 3, .dbPath = "demo.db"}).value();
//   for (auto& [name, value] : p->Lines()) std::cout << name << '=' << value << '\n';
//   auto api = auth::NewAPI(p->AuthUrl(), {auth::WithApiKeyAccess(p->Access().accessId, key)});
//   ...
//   p->Stop();
//
// What is checked for real:
// - logins: API-key signatures against the registered public keys, with
//   credentials that expire after `credsLifetime`;
// - the account service's item and credential routes: the caller's
//   credentials must name a registered access and must not have expired;
//   uploads must carry the upload credentials issued for that item;
// - the key-fragment servers' derivations: the operation credentials must be
//   ones this platform signed, unexpired, and the derivation data the one
//   they were issued for. Each server derives with its own secret, so the
//   same data gives the same fragment on one server and different fragments
//   on different servers.
//
// File items: an upload opened by a create or update (body "file_info")
// gets an upload location at the fake file storage with required headers;
// the storage keeps what is PUT there and answers an ETag; the completion
// is checked against the stored bytes (ETag, size, SHA-256) before the item
// or its new version exists; "upload_failed" drops the opened upload. A
// describe asking for it gets the download location. Items protected by a
// stored CLASSIC_KEY item live at a fake gateway (/api/item/secret and
// /api/item/secret/value), which makes the item at the account service.
//
// QMX RSA keys: the upload credentials are bound to the key's modulus at
// every key-fragment server, which keeps the fragments the client uploads
// and applies them for the decryption credentials issued later; the item
// keeps the key's public value (and certificate) for its description. The
// fragments live in memory only.
//
// The authentication service also serves the browser-login pages of the
// SAML, OIDC and certificate logins (browser_login.h).
//
// The account service answers GET /status with the addresses of the other
// services and keeps items of every type (create, describe, list, new
// version, update of name, description and tags, delete, delete under a
// path, upload and access credentials, rollback, tags, paged listing, lock
// and unlock, item state, shares by e-mail and by token). A token share is
// a universal-identity login of its own that sees only the items shared
// with it. A locked item refuses the actions its lock blocks
// with 412 "ItemLocked"; Throttle makes the next item requests 429 with a
// Retry-After header.
//
// Every other kind of object the operation table creates and reads by name
// (roles, auth methods, groups, targets, event forwarders, folders) and the
// associations between objects (with items too) live in one generic store
// (fake/platform/objects.h); the remaining operations answer with their
// sample reply. `seedFile` preloads objects: a JSON list of
//   {"kind": "role", "name": "/r", "comment": "c"}       an object, its fields
//   {"kind": "item", "name": "/k", "item_type": "CLASSIC_KEY"}  an item without a value
//   {"kind": "role_auth_method", "role_name": "/r", "associated_name": "/am"}
// (an association, named as its create operation names it);
//   {"kind": "gw_cluster", "name": "acc-1/p-1/defaultCluster", "cluster_url": "..."}
// a gateway cluster of the account (fake/platform/gw_clusters.h); names that
// exist already are left as they are. Group writes carry their record in the
// token the authentication service signed (the fake's token is the signed
// request itself); an association's sub-claims are shown decoded. Policies
// are kept by id (fake/platform/policies.h), user events with their status
// (fake/platform/user_events.h), and OIDC clients as items whose value is
// the client secret. Targets keep their connection details in the clear
// under "target_details": a create or update brings them encrypted under the
// target's upload credentials, and the fake opens them before it keeps them
// (fake/platform/targets.h); a target's lock is kept in its record. An
// event forwarder keeps its secret settings as its details update sent them
// (encrypted under its upload credentials); the secret-access read opens
// them and hands them back encrypted for the caller.
//
// Items carry more than a value: "item_general_info" (as a description
// shows it: tokenizer settings, a classic key's type, a rotator's type, the
// cluster gateway's URL), "item_state", "client_permissions" (the caller's
// rights on the item, a list as a description shows it),
// "item_custom_fields_details" (described only when the request asks
// "with_custom_fields_details"), and for the values the platform
// itself computes:
//   {"kind": "item", "name": "/k8s", "item_type": "DYNAMIC_SECRET", "k8s":
//     {"cluster_name", "cluster_endpoint", "cluster_ca_certificate", "cluster_username"}}
//       a Kubernetes producer: each value is an access document with a fresh token;
//   "value" (text or JSON) a dynamic or rotated secret's value, "value_error"
//       a dynamic producer's failure;
//   {"kind": "item", "item_type": "ROTATED_SECRET", "target_name": "/t", "item_general_info":
//     {"rotated_secret_details": {"rotator_type": "target-rotator"}}}
//       the value is the "target_details" of the target object "/t".
// Those values are encrypted here under keys the fragment servers rebuild,
// as a client encrypts. Tokenizers are created, updated and described with
// their settings; their access credentials rebuild the same key every time
// (the requests the services recorded count the fetches). SSH key
// provisioning needs the rotated secret and the target.
//
// State (the signing key, the fragment servers' secrets, the accesses, the
// items and the objects) lives in memory, or in a SQLite file when `dbPath`
// is set, so a demo survives a restart: the same items decrypt with the same
// fragments, and the same access key still logs in. Ports are chosen anew at
// every start.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "fake/auth/fake_auth.h"
#include "fake/duz/fake_duz.h"
#include "fake/fake_server.h"
#include "fake/kfm/fake_kfm.h"
#include "fake/platform/uid_tokens.h"
#include "infra/types/cert_provisioning.h"

namespace morvelin::fake {

struct PlatformOptions {
  int kfmCount = 2;
  bool tls = false;
  std::string dbPath;  // empty: in memory
  // By key-fragment server number, from 1.
  std::map<int, std::chrono::milliseconds> kfmDelay;
  std::map<int, int> kfmFailStatus;
  // The first item requests answered 429 (see Throttle), and the
  // Retry-After seconds they carry.
  int throttleCount = 0;
  int throttleRetryAfter = 1;
  // Lifetime of login credentials and of the operation credentials.
  std::chrono::seconds credsLifetime{3600};
  // A JSON list of objects to preload (see FakePlatform).
  std::string seedFile;
  // Account-service operations answered with a status and the platform's
  // error record instead (see FailOperation).
  std::map<std::string, int> failStatus;
  // Every item request of the account service is answered after this delay.
  std::chrono::milliseconds itemDelay{0};
  // The most items one page of ListItems holds (what a caller asks for is
  // cut to it).
  int64_t itemsPageSize = 1000;
  // How the item listings (ListItems, ListItemsInPath) name their next page.
  enum class ItemsPaging {
    Offsets,  // the offset of the next page; none on the last
    // Every page names the same next page "again" and says there is more;
    // "again" asks for the second page.
    SameToken,
    // Every page names a new next page ("p1", "p2", ...) and says there is
    // more; each holds the first page's items.
    EndlessTokens,
  };
  ItemsPaging itemsPaging = ItemsPaging::Offsets;
  // The item listings written without HTML escaping ("<" as it is, where
  // the platform's own writer gives "\u003c"), as a service written
  // otherwise may send them.
  bool itemsUnescaped = false;
};

// What the file storage does with the next uploads.
enum class StorageFault {
  None,
  Forbidden,  // 403 with a text body
  NoETag,     // 201 without an ETag header
  Slow,       // answers after 1.5 seconds
};

// The API-key access the platform made (or found in its file).
struct PlatformAccess {
  std::string accessId;
  // Standard base64 of the P-256 private scalar, as a profile keeps it.
  // Known only in the run that created the access: the file keeps only the
  // public key.
  std::string accessKey;
};

// One answer of the platform's domain discovery: a page of names and known
// certificates with the completeness the platform reports, or (status other
// than 200) the platform's error record.
struct DomainDiscoveryPage {
  int status = 200;
  std::vector<std::string> names;
  std::vector<types::CertResult> certificates;
  std::string completeness;  // "" leaves it out
  std::string reason;
};

namespace platform {
class State;
}

// Whether the account service's table has an operation of that name.
bool IsOperation(const std::string& op);

inline constexpr std::string_view kLogSearchCreds = "log-search-creds";

// What a Kubernetes producer's opaque token begins with (16 random hex digits
// follow): random-looking, so that a test finding it nowhere cannot miss a
// token by chance.
inline constexpr std::string_view kK8sTokenPrefix = "tok-Wf3Rn8Jq5K-";

// Writes HOME/.morvelin/settings so that the program reaches the account
// service at `accountUrl` (http://127.0.0.1:<port>) in plain HTTP.
inline void WriteClientSettings(const std::string& home, const std::string& accountUrl) {
  const std::string dir = home + "/.morvelin";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/settings") << "dns = \"127.0.0.1\"\nprotocol = \"http\"\nport = \""
                                   << accountUrl.substr(accountUrl.rfind(':') + 1) << "\"\n";
}

class FakePlatform {
 public:
  static Result<std::unique_ptr<FakePlatform>> Start(PlatformOptions opts = {});
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Stops every service; waits for requests in flight. Idempotent.
  void Stop();

  std::string AccountUrl() const;
  std::string AuthUrl() const;
  std::vector<std::string> KfmUrls() const;
  std::string CaCertPath() const;  // "" without TLS
  const PlatformAccess& Access() const;

  // What the program prints, in order: account, auth, kfm1..kfmN, ca (with
  // TLS), access_id, access_key (when known).
  std::vector<std::pair<std::string, std::string>> Lines() const;

  // Registers another API-key access (public key PEM); kept in the store.
  Result<void> AddApiKeyAccess(const std::string& accessId, const std::string& publicKeyPem);

  // From now on the operation (its method and path, so also the operations
  // sharing them) is answered with `status` and the platform's error record
  // ({"error": "NotFound", "message": "get role failed"}; 429 with
  // "Retry-After: 1").
  Result<void> FailOperation(const std::string& op, int status);

  // The next `count` item requests to the account service (every route but
  // /status) are answered 429 with "Retry-After: <retryAfterSeconds>".
  void Throttle(int count, int retryAfterSeconds);

  // Refuses (401) from now on every account-service credential presented so
  // far, as the platform does after an access key is reset; new logins get
  // credentials that work. With `all`, every credential is refused, new
  // ones too, until called again with false.
  void RevokeCredentials(bool all = false);

  // Lets the identity of a token share ("s-..." as printed by share-item)
  // see one more item.
  Result<void> AddToTokenShare(const std::string& sToken, const std::string& itemName);

  // Forgets the requests the services recorded (a long-running program
  // calls this now and then).
  void ClearRequests();

  // The storage location of file items (PUT /blob/<key>, GET /blob/<key>)
  // and the gateway that keeps classic-key file items
  // (/api/item/secret, /api/item/secret/value).
  FakeServer& Storage();
  FakeServer& Gateway();
  // The log-search service (GET /usage, ...), named by /status; callers get
  // kLogSearchCreds from /access-summary.
  FakeServer& LogSearch();
  void SetStorageFault(StorageFault fault);
  // The storage locations handed out from now on: "<base>/blob/<key><query>"
  // (an empty base: the fake storage's own address), as a presigned location
  // with user information and a signed query looks.
  void SetStorageLocation(std::string base, std::string query);
  // An operation of the object store (associations, targets, roles ...)
  // answers `reply` to the requests `when` picks and as usual to the rest.
  void FailObjectOpWhen(std::string_view op, std::function<bool(const RecordedRequest&)> when, Reply reply);
  // The status the gateway answers a value read with (202 by default).
  void SetGatewayReadStatus(int status);
  // The stored ciphertext of a file item's last version, and its replacement.
  Result<std::string> FileItemBlob(const std::string& itemName);
  Result<void> SetFileItemBlob(const std::string& itemName, std::string bytes);
  // The base64 value the gateway keeps for a classic-key file item.
  std::optional<std::string> GatewayValue(const std::string& itemName);
  // How domain discovery answers `domain` (letter case ignored) from now on:
  // a request without cursor gets the first page; every page but the last
  // says there is more and names the cursor of the next ("page-<n>"); a
  // cursor the script did not hand out is refused (400). A domain without a
  // script is complete with nothing found.
  void ScriptDomainDiscovery(const std::string& domain, std::vector<DomainDiscoveryPage> pages);

  FakeDuz& Account();
  FakeAuthService& Auth();
  // Universal-identity token trees and the gateway JWT (uid_tokens.h).
  FakeUidTokens& Uid();
  // Key-fragment server `index` (from 0). Its SetDelay and SetStatus also
  // apply to the fragment derivations the platform answers on it.
  FakeKfmServer& Kfm(size_t index);
  // From now on key-fragment server `index` (from 0) never answers a
  // derivation for the item `itemName`: the reply waits until the caller
  // hangs up (counted by Kfm(index).Server().AbandonedRequests()) or the
  // server stops. Derivations for other items are answered as before.
  void HoldFragments(size_t index, const std::string& itemName);

 private:
  FakePlatform() = default;
  std::unique_ptr<platform::State> s_;
};

}  // namespace morvelin::fake
