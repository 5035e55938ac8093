// Fetching the version and change-log files: from the relay gateway, from a
// repository URL the user gives, or from the platform's download store.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/version.h"
#include "core/duration.h"
#include "core/error.h"

namespace morvelin::http_ex {
class HttpClient;
}

namespace morvelin::config {

// The client for gateway downloads: 120 s, redirects followed, the
// program's TLS trust (renewed by refreshGwClientTLS).
std::shared_ptr<http_ex::HttpClient> gatewayDownloadClient();
void refreshGwClientTLS();

using QueryValues = std::map<std::string, std::vector<std::string>>;

// GET url (with the query) into destination, replacing it whole. Only a 200
// reply is stored. timeoutSeconds <= 0: the client's own limit.
Result<void> getFromGwToFile(const std::string& url, const std::string& destination, const QueryValues* query,
                             int timeoutSeconds);
// GET "<repo>/<key>" into destination (30 s, or the given shorter limit);
// an empty body is an error.
Result<void> downloadFromCustomDest(const std::string& repoURL, const std::string& key,
                                    const std::string& destination, int timeoutSeconds = 0);
// From the repository when given, else from the download store that the
// account service names. A positive limit bounds the whole fetch (the
// store's look-up included) and allows one attempt of each request.
Result<void> downloadObject(const std::string& key, const std::string& destination,
                            const std::string& repoURL, int timeoutSeconds = 0);

// Where the store keeps the program's files.
struct artifactLocation {
  std::string bucketType;  // "s3" or "gcs"
  std::string bucketName;
  std::string bucketRegion;
};
Result<artifactLocation> getCliArtifactLocation(Duration limit = Duration());

// The body of a 200 reply to a GET of url (an empty body is an error).
// timeoutSeconds <= 0: 120 s.
Result<std::string> FetchArtifact(const std::string& url, int timeoutSeconds);
// Where a download-store key is fetched from: "<repo>/<key>" with a
// repository, else the store the account service names.
Result<std::string> ArtifactURL(const std::string& key, const std::string& repoURL);

// The fetcher the version check uses unless another is set.
Result<void> DefaultArtifactFetcher(const ArtifactRequest& req);

// The store's fallback bucket, used when the account service names no known
// bucket type.
inline constexpr std::string_view kDefaultArtifactBucket = "morvelin-cli-artifacts";
inline constexpr std::string_view kDefaultArtifactRegion = "us-east-1";

}  // namespace morvelin::config
