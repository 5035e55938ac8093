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
// The account service answers GET /status with the addresses of the other
// services, keeps static-secret items (create, describe, list, new version,
// delete, upload and access credentials, rollback, tags, paged listing,
// lock and unlock, item state), and answers every other operation of its
// table with that operation's sample reply. A locked item refuses the
// actions its lock blocks with 412 "ItemLocked"; Throttle makes the next
// item requests 429 with a Retry-After header.
//
// State (the signing key, the fragment servers' secrets, the accesses and the
// items) lives in memory, or in a SQLite file when `dbPath` is set, so a demo
// survives a restart: the same items decrypt with the same fragments, and the
// same access key still logs in. Ports are chosen anew at every start.
#pragma once

#include <chrono>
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
};

// The API-key access the platform made (or found in its file).
struct PlatformAccess {
  std::string accessId;
  // Standard base64 of the P-256 private scalar, as a profile keeps it.
  // Known only in the run that created the access: the file keeps only the
  // public key.
  std::string accessKey;
};

namespace platform {
class State;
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

  // The next `count` item requests to the account service (every route but
  // /status) are answered 429 with "Retry-After: <retryAfterSeconds>".
  void Throttle(int count, int retryAfterSeconds);

  // Refuses (401) from now on every account-service credential presented so
  // far, as the platform does after an access key is reset; new logins get
  // credentials that work. With `all`, every credential is refused, new
  // ones too, until called again with false.
  void RevokeCredentials(bool all = false);

  // Forgets the requests the services recorded (a long-running program
  // calls this now and then).
  void ClearRequests();

  FakeDuz& Account();
  FakeAuthService& Auth();
  FakeKfmServer& Kfm(size_t index);  // from 0

 private:
  FakePlatform() = default;
  std::unique_ptr<platform::State> s_;
};

}  // namespace morvelin::fake
