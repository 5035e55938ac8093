#include "client/config/credentials.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_map>

#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/config/profile.h"
#include "core/any.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/jwt/jwt.h"

namespace morvelin::config {

namespace {

std::shared_mutex g_cacheMu;
bool g_cacheDisabled = false;
std::shared_mutex g_cleanMu;
bool g_cleanExpired = true;
std::atomic<bool> g_debug{false};

int64_t SystemClock() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
std::atomic<int64_t (*)()> g_clock{&SystemClock};

// Least-recently-used store with a lifetime per entry, for processes that
// keep credentials in memory instead of files.
class CredsStore {
 public:
  explicit CredsStore(size_t capacity) : capacity_(capacity) {}

  void Set(const std::string& key, const Credentials& value, int64_t expiresAt) {
    std::lock_guard lock(mu_);
    if (auto it = index_.find(key); it != index_.end()) {
      order_.erase(it->second);
      index_.erase(it);
    }
    order_.push_front(Entry{key, value, expiresAt});
    index_[key] = order_.begin();
    while (order_.size() > capacity_) {
      index_.erase(order_.back().key);
      order_.pop_back();
    }
  }

  Result<Credentials> Get(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return Fail("key not found");
    if (NowUnix() >= it->second->expiresAt) {
      order_.erase(it->second);
      index_.erase(it);
      return Fail("key not found");
    }
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  void Remove(const std::string& key) {
    std::lock_guard lock(mu_);
    if (auto it = index_.find(key); it != index_.end()) {
      order_.erase(it->second);
      index_.erase(it);
    }
  }

 private:
  struct Entry {
    std::string key;
    Credentials value;
    int64_t expiresAt;
  };
  std::mutex mu_;
  size_t capacity_;
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

CredsStore& Store() {
  static CredsStore store(5000);
  return store;
}

Error InvalidPath(const std::string& path) {
  return Errorf("invalid static creds file path, file_path='{}'", path);
}

// The JSON object in the middle of a token, read without checking its
// signature.
Result<AnyMap> UnvalidatedClaims(const std::string& token) {
  auto parts = jwt::SplitToken(token);
  if (!parts) return Fail("token is malformed: {}", parts.error().Message());
  auto raw = jwt::DecodeSegment(parts->claims);
  if (!raw) return Fail(Wrapf(raw.error(), "token is malformed: could not base64 decode claim: {}"));
  auto any = json::ParseAny(*raw);
  if (!any) return Fail(Wrapf(any.error(), "token is malformed: could not JSON decode claim: {}"));
  const AnyMap* m = any->As<AnyMap>();
  if (m == nullptr) return Fail("token is malformed: could not JSON decode claim: not an object");
  return *m;
}

Result<std::string> AccountStatus(const Credentials& creds) {
  auto claims = UnvalidatedClaims(creds.DUZAccessCredentials);
  if (!claims) return Fail("failed to parse claims from JWT. error: {}", claims.error().Message());
  std::string attaches;
  if (auto it = claims->find("attaches"); it != claims->end()) {
    if (const std::string* s = it->second.As<std::string>()) attaches = *s;
  }
  auto obj = json::ParseAny(attaches);
  if (!obj) return Fail("failed to unmarshal access attaches. error: {}", obj.error().Message());
  const AnyMap* m = obj->As<AnyMap>();
  if (m == nullptr) {
    return Fail(
        "failed to unmarshal access attaches. error: json: cannot unmarshal {} into Go value of type "
        "AccessAttaches",
        obj->IsNil() ? "null" : "value");
  }
  if (auto it = m->find("status"); it != m->end()) {
    if (const std::string* s = it->second.As<std::string>()) return *s;
  }
  return std::string();
}

Result<void> WriteCredsFile(const std::string& path, const Credentials& creds) {
  // The folder's writes take no lock: each removes what a write cut short
  // left there (fsutil RemoveStaleTemporaries), which may hold a login.
  (void)RemoveStaleTemporaries(std::filesystem::path(path).parent_path().string(), kWholeFileTemporary, {}, NowUnix());
  auto text = json::Marshal(creds);
  if (!text) return Fail("failed to save static creds to a file {}. error: {}", path, text.error().Message());
  if (auto r = WriteRegularFile(path, *text, 0600); !r) {
    return Fail("failed to save static creds to a file {}. error: {}", path, r.error().Message());
  }
  return {};
}

// A file of the credentials folder changed this recently may belong to a
// run still going on (a login that has written its credentials and not yet
// its profile, a write between its temporary file and the rename): the
// clean-up leaves it whatever it holds, as it leaves a file whose age it
// cannot tell.
constexpr int64_t kInUseForSeconds = 3600;

bool MayBeInUse(const std::string& path) {
  auto changed = ModTimeUnix(path);
  return !changed || NowUnix() - *changed < kInUseForSeconds;
}

// True only for a saved login whose own expiry has passed; a file that
// cannot be read or is not a saved login with an expiry is not judged.
bool RecordExpired(const std::string& path) {
  auto text = ReadOwnFile(path);
  if (!text) return false;
  Credentials creds;
  if (!json::Unmarshal(*text, creds) || creds.Expiry <= 0) return false;
  return NowUnix() >= creds.Expiry;
}

std::vector<std::string> SplitDash(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    auto d = s.find('-', start);
    parts.push_back(s.substr(start, d == std::string::npos ? std::string::npos : d - start));
    if (d == std::string::npos) return parts;
    start = d + 1;
  }
}

}  // namespace

void DisableCache() {
  std::unique_lock lock(g_cacheMu);
  g_cacheDisabled = true;
}
void EnableCacheForTesting() {
  std::unique_lock lock(g_cacheMu);
  g_cacheDisabled = false;
}
bool IsCacheDisabled() {
  std::shared_lock lock(g_cacheMu);
  return g_cacheDisabled;
}
bool GetCleanExpiredCreds() {
  std::shared_lock lock(g_cleanMu);
  return g_cleanExpired;
}
void SetCleanExpiredCreds(bool on) {
  std::unique_lock lock(g_cleanMu);
  g_cleanExpired = on;
}
bool GetDebug() { return g_debug.load(); }

void SetCliInitialFlags(const std::vector<std::string>& args) {
  DisableCache();
  SetCleanExpiredCreds(true);
  for (const auto& a : args) {
    if (a == "--debug") g_debug = true;
    if (a == "--no-creds-cleanup") SetCleanExpiredCreds(false);
  }
}

bool CredsUsable(int64_t now, int64_t expiry) { return now < expiry - 300; }

int64_t NowUnix() { return g_clock.load()(); }
void SetClockForTesting(int64_t (*clock)()) { g_clock = clock != nullptr ? clock : &SystemClock; }

Result<Credentials> LoadStaticCredsFromFile(const std::string& path) {
  if (path.empty()) return Fail(InvalidPath(path));
  if (!IsCacheDisabled()) return Store().Get(path);
  auto text = ReadOwnFile(path);
  if (!text) return Fail("failed to load static creds from file {}. error: {}", path, text.error().Message());
  Credentials creds;
  if (auto r = json::Unmarshal(*text, creds); !r) {
    return Fail("failed to load static creds from file {}. error: {}", path, r.error().Message());
  }
  return creds;
}

Result<void> SaveStaticCredsToFile(const std::string& path, const Credentials& creds) {
  if (path.empty()) return Fail(InvalidPath(path));
  if (!IsCacheDisabled()) {
    int64_t until = creds.Expiry - 60;
    if (until > NowUnix()) Store().Set(path, creds, until);
    return {};
  }
  MORVELIN_TRY(status, AccountStatus(creds));
  // Credentials of an account that is not active are never kept.
  if (status != "Enabled") return {};
  return WriteCredsFile(path, creds);
}

Result<void> SaveEmailPasswordSessionToDisk(const std::string& path, const Credentials* creds) {
  if (path.empty()) return Fail(InvalidPath(path));
  if (creds == nullptr) return Fail("credentials are required");
  if (!IsCacheDisabled()) {
    int64_t until = creds->Expiry - 60;
    if (until > NowUnix()) Store().Set(path, *creds, until);
  }
  return WriteCredsFile(path, *creds);
}

bool IsStaticCredsFileExist(const std::string& path) {
  if (!IsCacheDisabled()) return Store().Get(path).has_value();
  int err = StatErrno(path);
  return err != ENOENT && err != ENOTDIR;
}

Result<void> RemoveStaticCreds(const std::string& path) {
  if (path.empty()) return Fail("got empty static creds file path");
  if (!IsCacheDisabled()) {
    Store().Remove(path);
    return {};
  }
  return RemoveOwnFile(path);
}

Result<void> CreateStaticCredsProfile(const Credentials& creds, const std::string& accessId,
                                      const std::string& email) {
  int64_t t = creds.Expiry - 60;
  // The token names files and a profile: refuse what cannot be a name.
  MORVELIN_TRY_VOID(ValidateProfileName(creds.Token));
  std::string path = GetTmpCredsFilePath() + creds.Token + "-" + std::to_string(t);
  if (auto r = SaveStaticCredsToFile(path, creds); !r)
    return Fail(Wrapf(r.error(), "can't save creds into file: {}"));
  if (auto r = UpdateClientProfileWithStaticCreds(nullptr, "", creds.Token, accessId, email, path, t); !r) {
    return Fail(Wrapf(r.error(), "can't update client profile: {}"));
  }
  return {};
}

bool isTempCredsProfileExpired(const std::string& name) {
  auto parts = SplitDash(name);
  if (parts.size() != 3 || parts[0] != "t" || parts[1] == "p") return false;
  const std::string& ts = parts[2];
  if (ts.empty() || ts.size() > 20) return false;
  size_t i = (ts[0] == '+' || ts[0] == '-') ? 1 : 0;
  if (i == ts.size()) return false;
  for (size_t j = i; j < ts.size(); ++j) {
    if (ts[j] < '0' || ts[j] > '9') return false;
  }
  int64_t t = 0;
  try {
    t = std::stoll(ts);
  } catch (...) {
    return false;
  }
  return NowUnix() >= t;
}

bool isCredsFileExist(const std::string& name) {
  int err = StatErrno(GetTmpCredsFilePath() + name);
  return err != ENOENT && err != ENOTDIR;
}

bool isProfileFileExist(const std::string& name) {
  int err = StatErrno(GetProfileFilesPath() + name + ".toml");
  return err != ENOENT && err != ENOTDIR;
}

Result<void> staticCredsCleanup() {
  if (!GetCleanExpiredCreds()) return {};
  return forceStaticCredsCleanup();
}

Result<void> forceStaticCredsCleanup() {
  std::string dir = GetTmpCredsFilePath();
  (void)RemoveStaleTemporaries(dir, kWholeFileTemporary, {}, NowUnix());
  MORVELIN_TRY(entries, ListDir(dir));
  // The profiles decide which saved logins still have an owner; without them
  // nothing is deleted.
  MORVELIN_TRY(profiles, allProfiles(""));

  // Every credentials file name a stored profile writes: "<name>", the
  // "<name>-<id>" files of its logins and its static-credentials file.
  std::set<std::string> owned;
  for (const auto& [name, keys] : profiles) {
    owned.insert(AsciiLower(name));
    for (const char* idKey : {"access_id", "admin_email", "sp_oidc"}) {
      if (auto it = keys.find(idKey); it != keys.end() && !it->second.empty()) {
        owned.insert(AsciiLower(name + "-" + it->second));
      }
    }
    if (auto it = keys.find("creds_file_path"); it != keys.end() && it->second.starts_with(dir)) {
      owned.insert(AsciiLower(it->second.substr(dir.size())));
    }
  }
  auto isOwned = [&](const std::string& n) { return owned.count(AsciiLower(n)) > 0; };

  // Only what is shown to be over goes: an expired name or record (the
  // temporaries of writes cut short went above). Parallel runs share the
  // folder, so nothing recent is touched.
  std::vector<std::string> doomed;
  for (const auto& n : entries) {
    if (MayBeInUse(dir + n)) continue;
    if (isTempCredsProfileExpired(n)) {
      (void)RemoveClientProfile(n);
      doomed.push_back(n);
      continue;
    }
    auto parts = SplitDash(n);
    std::string owner = parts.size() == 3 ? parts[0] + "-" + parts[1] : n;
    if (ValidateProfileName(owner) && isProfileFileExist(owner)) continue;
    if (isOwned(n)) continue;
    if (RecordExpired(dir + n)) doomed.push_back(n);
  }
  for (const auto& n : doomed) {
    if (!RemoveOwnFile(dir + n)) break;
  }
  for (const auto& [name, keys] : profiles) {
    if (!name.starts_with("t-") && !name.starts_with("w-")) continue;
    if (isTempCredsProfileExpired(name) && !isCredsFileExist(name)) (void)RemoveClientProfile(name);
  }
  return {};
}

}  // namespace morvelin::config
