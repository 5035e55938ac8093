#include "client/config/version.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include <fmt/format.h>

#include "client/config/credentials.h"
#include "client/config/downloads.h"
#include "client/config/env.h"
#include "client/config/fsutil.h"
#include "client/config/paths.h"
#include "client/config/startup_tls.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"

#ifndef MORVELIN_VERSION
#define MORVELIN_VERSION ""
#endif

namespace morvelin::config {

namespace {

// The most of a change log read: far above any real one.
constexpr size_t kChangelogMaxSize = size_t{16} << 20;

constexpr std::string_view kGwVersionPath = "/Morvelin_Artifacts/cli-latest-version";
constexpr std::string_view kGwChangelogPath = "/Morvelin_Artifacts/cli-changelog";
constexpr std::string_view kStoreVersionKey = "cli/latest/version";
constexpr std::string_view kStoreChangelogKey = "cli/changelog";

std::shared_mutex g_mu;
std::optional<VersionCachePaths> g_paths;
ArtifactFetcher g_fetcher;

ArtifactFetcher Fetcher() {
  std::shared_lock lock(g_mu);
  return g_fetcher ? g_fetcher : ArtifactFetcher(&DefaultArtifactFetcher);
}

std::string TrimBlank(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

bool FileFresh(const std::string& path) {
  auto m = ModTimeUnix(path);
  return m && IsCacheFileFresh(*m, NowUnix());
}

Result<void> FetchInto(std::string_view gwPath, std::string_view storeKey, const std::string& repoURL,
                       const std::string& destination, int timeoutSeconds) {
  // A version or help run has not read its profile's trust yet.
  EnsureStartupProfileTLS();
  // The fetch writes the cache file: its folder (the per-user one) is made
  // now, as a write makes the folders it needs (never the home).
  if (auto made = MkdirAll(std::filesystem::path(destination).parent_path().string()); !made) return made;
  ArtifactFetcher f = Fetcher();
  ArtifactRequest req;
  req.relayURL = GetMorvelinGatewayUrlEnv();
  req.gatewayPath = std::string(gwPath);
  req.storeKey = std::string(storeKey);
  req.repoURL = repoURL;
  req.destination = destination;
  req.timeoutSeconds = timeoutSeconds;
  return f(req);
}

// One bounded fetch of the version file. A failure is remembered beside it
// (the marker's time is the attempt's), a success clears that memory.
Result<void> FetchVersionFile(const VersionCachePaths& p, const std::string& repoURL) {
  auto r = FetchInto(kGwVersionPath, kStoreVersionKey, repoURL, p.version, kVersionCheckSeconds);
  if (r) {
    (void)fsutil::RemoveOwnFile(p.failed);
  } else {
    (void)WriteRegularFile(p.failed, std::to_string(NowUnix()) + "\n", 0600);
  }
  return r;
}

std::optional<std::vector<int64_t>> VersionNumbers(std::string v) {
  v = TrimBlank(v);
  if (v.starts_with("v") || v.starts_with("V")) v.erase(0, 1);
  if (v.empty()) return std::nullopt;
  std::vector<int64_t> parts;
  size_t start = 0;
  for (;;) {
    auto dot = v.find('.', start);
    std::string p = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (p.empty() || p.size() > 18) return std::nullopt;
    for (char c : p) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    parts.push_back(std::stoll(p));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

std::string BuildVersion() { return MORVELIN_VERSION; }

void InitVersionCachePaths() {
  VersionCachePaths p;
  if (!IsCliNonInteractive()) {
    p.version = GetLatestVersionPath();
    p.changelog = GetChangelogPath();
  }
  p.download = p.version + "-bin";
  if (!p.version.empty()) p.failed = p.version + "-failed";
  std::unique_lock lock(g_mu);
  g_paths = p;
}

VersionCachePaths GetVersionCachePaths() {
  {
    std::shared_lock lock(g_mu);
    if (g_paths) return *g_paths;
  }
  InitVersionCachePaths();
  std::shared_lock lock(g_mu);
  return *g_paths;
}

void SetArtifactFetcher(ArtifactFetcher f) {
  std::unique_lock lock(g_mu);
  g_fetcher = std::move(f);
}

bool IsCacheFileFresh(int64_t modifiedUnix, int64_t nowUnix) { return nowUnix - modifiedUnix <= 3600; }

std::optional<int> CompareVersions(const std::string& a, const std::string& b) {
  auto x = VersionNumbers(a);
  auto y = VersionNumbers(b);
  if (!x || !y) return std::nullopt;
  size_t n = std::max(x->size(), y->size());
  for (size_t i = 0; i < n; ++i) {
    int64_t l = i < x->size() ? (*x)[i] : 0;
    int64_t r = i < y->size() ? (*y)[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

bool IsVersionNumber(const std::string& text) { return VersionNumbers(text).has_value(); }

Result<std::string> CachedLatestVersion() {
  VersionCachePaths p = GetVersionCachePaths();
  if (p.version.empty()) return Fail("this run keeps no version file");
  MORVELIN_TRY(text, ReadOwnFile(p.version));
  return TrimBlank(text);
}

std::pair<bool, std::string> CheckVersion(const std::string& repoURL) {
  VersionCachePaths p = GetVersionCachePaths();
  if (p.version.empty()) return {false, ""};
  if (!PathExists(p.version)) {
    if (FileFresh(p.failed)) return {false, ""};
    if (auto r = FetchVersionFile(p, repoURL); !r) {
      if (!GetMorvelinGatewayUrlEnv().empty()) return {false, ""};
    }
  }
  auto text = ReadOwnFile(p.version);
  if (!text) return {false, ""};
  return NewerThanBuild(*text);
}

std::pair<bool, std::string> NewerThanBuild(const std::string& text) {
  std::string latest = TrimBlank(text);
  std::string current = BuildVersion();
  if (current.empty() || latest.empty()) return {false, ""};
  // Only a higher number is news; an older or unreadable one is not offered.
  auto cmp = CompareVersions(latest, current);
  if (!cmp || *cmp <= 0) return {false, ""};
  return {true, latest};
}

int CreateTempFileNamed(const std::string& prefix, std::string* path) {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec) dir = "/tmp";
  std::string pattern = dir + "/" + prefix + "XXXXXX";
  const int fd = fsutil::CreateTempFile(pattern);
  if (fd >= 0) *path = std::move(pattern);
  return fd;
}

namespace {

// A folder of this run's own (mode 0700) in the temporary folder, for a
// file fetched there and read back by its name: the fetch writes it, and
// the read reads it, as a file the program found, which a name at the top
// of a shared folder such as /tmp never is. Removed, with the file, when
// the object goes.
class FetchFolder {
 public:
  explicit FetchFolder(const std::string& prefix) {
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (ec) dir = "/tmp";
    std::string pattern = dir + "/" + prefix + "XXXXXX";
    if (fsutil::CreateTempFolder(pattern)) folder_ = std::move(pattern);
  }
  ~FetchFolder() {
    if (folder_.empty()) return;
    (void)fsutil::RemoveTempFile(File());
    (void)fsutil::RemoveTempFile(folder_);
  }
  FetchFolder(const FetchFolder&) = delete;
  FetchFolder& operator=(const FetchFolder&) = delete;
  // The file's path; "" where no folder could be made.
  std::string File() const { return folder_.empty() ? "" : folder_ + "/fetched"; }

 private:
  std::string folder_;
};

}  // namespace

Result<std::string> FetchLatestVersion(const std::string& repoURL) {
  const FetchFolder folder("morvelin-latest-");
  const std::string path = folder.File();
  if (path.empty()) return Fail("failed to create a temporary version file: {}", ErrnoText(errno));
  MORVELIN_TRY_VOID(FetchInto(kGwVersionPath, kStoreVersionKey, repoURL, path, kVersionCheckSeconds));
  MORVELIN_TRY(text, fsutil::ReadOwnFile(path));
  return TrimBlank(text);
}

Result<void> DownloadLastVersionInfo(bool force, const std::string& repoURL) {
  if (IsCliNonInteractive()) return {};
  VersionCachePaths p = GetVersionCachePaths();
  if (p.version.empty()) return {};
  if (!force && (FileFresh(p.version) || FileFresh(p.failed))) return {};
  return FetchVersionFile(p, repoURL);
}

Result<std::string> GetCLIChangelog(const std::string& repoURL) {
  VersionCachePaths p = GetVersionCachePaths();
  // A run that keeps no cache reads the change log through a temporary file.
  const bool kept = !p.changelog.empty();
  std::optional<FetchFolder> folder;
  if (!kept) folder.emplace("morvelin-changelog-");
  const std::string path = kept ? p.changelog : folder->File();
  if (path.empty())
    return Fail("failed to get CLI changelog. error: no temporary file: {}", ErrnoText(errno));
  if (!kept || !FileFresh(path)) {
    auto r = FetchInto(kGwChangelogPath, kStoreChangelogKey, repoURL, path,
                       GetMorvelinGatewayUrlEnv().empty() ? 0 : 5);
    if (!r) {
      if (!GetMorvelinGatewayUrlEnv().empty()) return Fail(r.error());
      return Fail("failed to get CLI changelog. error: {}", r.error().Message());
    }
  }
  // The kept change log is one of the per-user folder's files; a run that
  // keeps none reads its own temporary file.
  return ReadOwnFile(path, kChangelogMaxSize);
}

std::string GetCLIChangelogByVersion(const std::string& changelog, const std::string& version) {
  std::string newer = changelog.substr(0, changelog.find(version));
  if (newer.find("Date") == std::string::npos)
    return fmt::format("MORVELIN CLI, Your version {} is up-to-date", version);
  return fmt::format("Current installed version is: {}\n", version) + newer + "\n";
}

std::pair<std::string, std::string> getCliBucketNameAndRegion(const std::string& text) {
  auto dot = text.find('.');
  if (dot == std::string::npos) return {text, ""};
  auto second = text.find('.', dot + 1);
  return {text.substr(0, dot), text.substr(dot + 1, second == std::string::npos ? second : second - dot - 1)};
}

}  // namespace morvelin::config
