// The S3 target. Entries are appended, one line each, to a local file per
// time window (<base>/<folder prefix>/<file prefix>_2024-05-03T14:30.log, UTC);
// a pass over the folder uploads the files of windows that are over (16
// minutes after a 10-minute window starts) to
// <folder prefix>/2024/05/03/<file name> and deletes them, and deletes files
// more than 24 hours old without upload. Passes are started by entries and
// every 600 seconds by a background uploader, which the closer stops (an
// upload it has in flight is cut short; its file waits for a later pass).
// Construction checks that a file can be written, uploaded and deleted.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "log_forwarding/sinks/sinks.h"

namespace morvelin::log {

struct AwsS3Options {
  std::string baseFolder = "/var/morvelin/conf";
  // The S3 service's base address with path-style keys; empty: the bucket's
  // virtual host in the region.
  std::string endpoint;
  // The STS service that assumes a role; empty: the region's.
  std::string stsEndpoint;
  // Places entries in windows, and tells when credentials are due for renewal.
  std::function<Time()> clock = [] { return Time::Now(); };
  std::chrono::seconds tickerInterval{600};
  // Files larger than this go up as a multipart upload of parts this size.
  size_t partSize = size_t{5} << 20;
  // Each request to S3 (the start-up check's too) ends after this.
  Duration requestTimeout = Seconds(120);
};

// authType: "aws_auth_type_cloud_id" (the default credential chain),
// "aws_auth_type_assume_role" (the role ARN assumed through STS with the
// default chain's credentials and a session name of 16 random letters),
// anything else the access key pair. Credentials that end (the instance
// role's, the assumed role's) are fetched again from the same place five
// minutes before they end.
Result<TargetLogger> NewAwsS3(const std::string& folderPrefix, const std::string& bucket, const std::string& accessID,
                              const std::string& secretKey, const std::string& region, const std::string& authType,
                              const std::string& roleArn, bool jsonFormat, bool useCloudIdentity,
                              const AwsS3Options& opts = {});

// n letters "a" to "z" drawn uniformly; n <= 0 gives "".
std::string GenerateRandomName(int n);

}  // namespace morvelin::log
