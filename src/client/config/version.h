// The latest-version check and the change log: small cache files in the
// per-user folder, refreshed at most once an hour.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"

namespace morvelin::config {

// The version stamped into this build.
std::string BuildVersion();

// Cache paths, fixed when the program starts: empty when the run was already
// non-interactive through the environment at that moment.
struct VersionCachePaths {
  std::string version;    // "cli-latest"
  std::string download;   // version + "-bin"
  std::string changelog;  // "cli-changelog"
  // version + "-failed": its modification time is that of the last failed
  // fetch, so an unreachable source is tried at most once an hour.
  std::string failed;
};
// The whole latest-version fetch (address look-up included) gets one attempt
// under this limit: the check is best effort and must not hold up start-up.
inline constexpr int kVersionCheckSeconds = 5;
// Computes the paths now (start-up calls it before the command line is read).
void InitVersionCachePaths();
VersionCachePaths GetVersionCachePaths();

// A cache file is fresh while it was modified at most an hour ago.
bool IsCacheFileFresh(int64_t modifiedUnix, int64_t nowUnix);

// Compares dotted version numbers ("1.10.0" > "1.9.3"); a leading "v" is
// ignored. nullopt when either is not such a number.
std::optional<int> CompareVersions(const std::string& a, const std::string& b);
// Whether a text, blanks around it aside, is such a number.
bool IsVersionNumber(const std::string& text);

// One artifact to fetch into a file: from the relay gateway (relayURL +
// gatewayPath) when a relay is in effect, else from the repository URL or
// the download store (storeKey).
struct ArtifactRequest {
  std::string relayURL;
  std::string gatewayPath;
  std::string storeKey;
  std::string repoURL;
  std::string destination;
  int timeoutSeconds = 0;
};
// The downloader; DefaultArtifactFetcher unless another is set (tests).
using ArtifactFetcher = std::function<Result<void>(const ArtifactRequest&)>;
void SetArtifactFetcher(ArtifactFetcher f);

// (newer exists, latest version). Newer only when the cached latest version
// is numerically above this build's version.
std::pair<bool, std::string> CheckVersion(const std::string& repoURL = "");
// The same for a latest version read elsewhere: (false, "") when it is not
// numerically above this build's version.
std::pair<bool, std::string> NewerThanBuild(const std::string& latest);
// A new empty file in the temporary folder named `prefix` and six random
// characters (owner-only), left open: its descriptor, with its path in
// `path`; -1 with errno when none can be made.
int CreateTempFileNamed(const std::string& prefix, std::string* path);
// The latest published version, fetched now into a temporary file that is
// removed again: for runs that keep no version information (non-interactive).
Result<std::string> FetchLatestVersion(const std::string& repoURL = "");
// The latest version the per-user folder keeps (the version file's text,
// blanks around it removed), or why it cannot be read; an error in a run
// that keeps none.
Result<std::string> CachedLatestVersion();
// Refreshes the latest-version file (not in non-interactive runs; unless
// forced, not while the file is fresh nor within an hour of a failed fetch).
Result<void> DownloadLastVersionInfo(bool force, const std::string& repoURL = "");
// The change log, fetched when the cached one is not fresh.
Result<std::string> GetCLIChangelog(const std::string& repoURL = "");
// The entries newer than `version`, or the up-to-date message.
std::string GetCLIChangelogByVersion(const std::string& changelog, const std::string& version);
// "bucket.region" -> (bucket, region).
std::pair<std::string, std::string> getCliBucketNameAndRegion(const std::string& text);

}  // namespace morvelin::config
