#include "log_forwarding/sinks/aws_s3.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "core/scoped_env.h"
#include "core/testing/loopback_listener.h"
#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"
#include "log_forwarding/sinks/sinks_testing.h"

namespace morvelin::log {
namespace {

using Bucket = sinks_testing::S3Bucket;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Clock {
  std::mutex mu;
  Time now;
  Time Get() {
    std::lock_guard lk(mu);
    return now;
  }
  void Set(std::string_view rfc3339) {
    std::lock_guard lk(mu);
    now = *ParseRFC3339(rfc3339);
  }
};

struct Fixture {
  Bucket bucket;
  Clock clock;
  fs::path base;
  AwsS3Options opts;
  Fixture() {
    base = test_env::NewScratchFolder("mv-s3");
    clock.Set("2024-05-03T14:37:00Z");
    opts.baseFolder = base.string();
    opts.endpoint = bucket.srv->BaseUrl();
    opts.clock = [this] { return clock.Get(); };
  }
  ~Fixture() { fs::remove_all(base); }
  Result<TargetLogger> Make() {
    return NewAwsS3("gw-logs", "audit-bucket", "AKIDTEST", "secret-test", "us-east-1", "aws_auth_type_access_key", "",
                    false, false, opts);
  }
  fs::path Folder() const { return base / "gw-logs"; }
  std::string Read(const std::string& name) {
    std::ifstream in(Folder() / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void WaitFor(size_t requests) {
    for (int i = 0; i < 2000 && bucket.Log().size() < requests; ++i) std::this_thread::sleep_for(10ms);
  }
  // Until a pass has removed the file it uploaded.
  void WaitGone(const std::string& name) {
    for (int i = 0; i < 2000 && fs::exists(Folder() / name); ++i) std::this_thread::sleep_for(10ms);
  }
};

TEST(AwsS3, WindowsFilesAndUploads) {
  Fixture f;
  auto built = f.Make();
  ASSERT_TRUE(built) << built.error().Message();
  EXPECT_EQ(f.bucket.Log(), (std::vector<std::string>{"PUT gw-logs/testFile.log", "DELETE gw-logs/testFile.log"}));
  EXPECT_FALSE(fs::exists(f.Folder() / "testFile.log"));
  auto& logger = *built->first;
  logger.Audit("2024-05-03T14:37:00Z first");
  f.clock.Set("2024-05-03T14:39:59Z");
  logger.Audit("2024-05-03T14:39:59Z second");
  f.clock.Set("2024-05-03T14:40:00Z");
  logger.Audit("2024-05-03T14:40:00Z third");
  const std::string w1430 = "morvelin-audit_2024-05-03T14:30.log";
  const std::string w1440 = "morvelin-audit_2024-05-03T14:40.log";
  EXPECT_EQ(f.Read(w1430),
            "{\"level\":\"info\",\"msg\":\"first\",\"time\":\"2024-05-03T14:37:00Z\"}\n"
            "{\"level\":\"info\",\"msg\":\"second\",\"time\":\"2024-05-03T14:39:59Z\"}\n");
  EXPECT_EQ(fs::status(f.Folder() / w1430).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(f.Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  // Files a pass must judge: one over a day old, one with a name out of
  // pattern, one that is not a log.
  std::ofstream(f.Folder() / "morvelin-audit_2024-05-02T14:30.log") << "old\n";
  std::ofstream(f.Folder() / "notes.log") << "x\n";
  std::ofstream(f.Folder() / "keep.txt") << "x\n";

  f.clock.Set("2024-05-03T14:45:59Z");
  logger.Info("no pass yet");
  EXPECT_EQ(f.bucket.Log().size(), 2u);
  f.clock.Set("2024-05-03T14:46:00Z");
  logger.Audit("2024-05-03T14:31:00Z late entry");  // its window is over: written to the current one
  f.WaitFor(3);
  std::this_thread::sleep_for(100ms);
  auto log = f.bucket.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], "PUT gw-logs/2024/05/03/" + w1430);
  {
    std::lock_guard lk(f.bucket.mu);
    EXPECT_EQ(f.bucket.objects["gw-logs/2024/05/03/" + w1430],
              "{\"level\":\"info\",\"msg\":\"first\",\"time\":\"2024-05-03T14:37:00Z\"}\n"
              "{\"level\":\"info\",\"msg\":\"second\",\"time\":\"2024-05-03T14:39:59Z\"}\n");
  }
  EXPECT_FALSE(fs::exists(f.Folder() / w1430));
  EXPECT_FALSE(fs::exists(f.Folder() / "morvelin-audit_2024-05-02T14:30.log"));
  EXPECT_FALSE(fs::exists(f.Folder() / "notes.log"));
  EXPECT_TRUE(fs::exists(f.Folder() / "keep.txt"));
  EXPECT_NE(f.Read(w1440).find("\"msg\":\"late entry\",\"time\":\"2024-05-03T14:31:00Z\""), std::string::npos);
  ASSERT_TRUE(built->second());
}

TEST(AwsS3, ConstructionFailsWhenTheBucketCheckFails) {
  Fixture f;
  f.bucket.Refuse();
  auto built = f.Make();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().Message(), "failed to upload to aws s3: PUT gw-logs/testFile.log: status 404: NoSuchBucket");
  auto wrongKey = NewAwsS3("gw-logs", "audit-bucket", "AKIDTEST", "other", "us-east-1", "", "", false, false, f.opts);
  ASSERT_FALSE(wrongKey);
  EXPECT_EQ(wrongKey.error().Message(),
            "failed to upload to aws s3: PUT gw-logs/testFile.log: status 403: SignatureDoesNotMatch");
}

TEST(AwsS3, TheStartUpCheckEndsAtItsLimitWhenS3NeverAnswers) {
  Fixture f;
  local_server::LoopbackListener silent(local_server::NeverAnswer);
  f.opts.endpoint = "http://127.0.0.1:" + std::to_string(silent.Port());
  f.opts.requestTimeout = Milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  auto built = f.Make();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().Message(), "failed to upload to aws s3: PUT gw-logs/testFile.log timed out after 300ms");
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 10s);
}

// S3 takes the start-up check and then never answers an upload: the closer
// cuts the background uploader's upload short, and the file stays for a
// later pass.
TEST(AwsS3, TheCloserEndsAnUploadThatIsNeverAnswered) {
  Fixture f;
  std::atomic<bool> uploading = false;
  local_server::LoopbackListener s3(local_server::AnswerOnly([&](std::string_view head) -> std::optional<std::string> {
    if (head.starts_with("PUT /audit-bucket/gw-logs/testFile.log ") || head.starts_with("DELETE ")) return "";
    if (head.starts_with("PUT ")) uploading = true;
    return std::nullopt;
  }));
  f.opts.endpoint = "http://127.0.0.1:" + std::to_string(s3.Port());
  f.opts.tickerInterval = std::chrono::seconds(1);
  auto built = f.Make();
  ASSERT_TRUE(built) << built.error().Message();
  const std::string old = "morvelin-audit_2024-05-03T14:00.log";
  std::ofstream(f.Folder() / old) << "an entry\n";
  for (int i = 0; i < 2000 && !uploading; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(uploading);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(built->second());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(f.Read(old), "an entry\n");
}

TEST(AwsS3, LargeFilesGoUpInPartsAndAFailedPartAbortsTheUpload) {
  Fixture f;
  f.opts.partSize = 100;
  auto built = f.Make();  // the test file is small: one PUT
  ASSERT_TRUE(built) << built.error().Message();
  auto& logger = *built->first;
  for (int i = 0; i < 4; ++i) logger.Audit(fmt::format("2024-05-03T14:37:00Z entry number {} of the window", i));
  const std::string name = "morvelin-audit_2024-05-03T14:30.log";
  std::string content = f.Read(name);
  ASSERT_GT(content.size(), 200u);
  f.clock.Set("2024-05-03T14:46:00Z");
  logger.Info("starts a pass");
  const std::string key = "gw-logs/2024/05/03/" + name;
  f.WaitFor(8);
  for (int i = 0; i < 2000 && fs::exists(f.Folder() / name); ++i) std::this_thread::sleep_for(10ms);
  auto log = f.bucket.Log();
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[2], "POST " + key + "?uploads=");
  EXPECT_EQ(log[3], "PUT " + key + "?partNumber=1&uploadId=up%2F1");
  EXPECT_EQ(log[5], "PUT " + key + "?partNumber=3&uploadId=up%2F1");
  EXPECT_EQ(log[7], "POST " + key + "?uploadId=up%2F1");
  {
    std::lock_guard lk(f.bucket.mu);
    EXPECT_EQ(f.bucket.objects[key], content);
  }
  EXPECT_FALSE(fs::exists(f.Folder() / name));

  // A part the service refuses: the upload is aborted and the file kept.
  f.bucket.FailParts();
  f.clock.Set("2024-05-03T14:50:00Z");
  for (int i = 0; i < 4; ++i) logger.Audit(fmt::format("2024-05-03T14:50:00Z entry number {} of the window", i));
  f.clock.Set("2024-05-03T15:06:00Z");
  logger.Info("starts a pass");
  f.WaitFor(11);
  std::this_thread::sleep_for(100ms);
  log = f.bucket.Log();
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log[10], "DELETE gw-logs/2024/05/03/morvelin-audit_2024-05-03T14:50.log?uploadId=up%2F1");
  EXPECT_TRUE(fs::exists(f.Folder() / "morvelin-audit_2024-05-03T14:50.log"));
  ASSERT_TRUE(built->second());
}

// Entries carry the zone of their time stamp and the host has a zone of its
// own; window names, the activity test and the key's day folder all read
// UTC.
TEST(AwsS3, WindowNamesAndKeysFollowUtcInAnyZone) {
  {
    // An offset that is not a multiple of the window: local names would not
    // fall on the windows' marks.
    morvelin::testing::ScopedEnv tz("TZ", "Asia/Kathmandu");
    tzset();
    Fixture f;
    auto built = f.Make();
    ASSERT_TRUE(built) << built.error().Message();
    auto& logger = *built->first;
    logger.Audit("2024-05-03T20:22:00+05:45 first");  // 14:37Z
    logger.Audit("2024-05-04T02:00:00+05:45 second");  // 20:15Z, the next local day
    const std::string w1430 = "morvelin-audit_2024-05-03T14:30.log";
    const std::string w2010 = "morvelin-audit_2024-05-03T20:10.log";
    EXPECT_EQ(f.Read(w1430), "{\"level\":\"info\",\"msg\":\"first\",\"time\":\"2024-05-03T20:22:00+05:45\"}\n");
    EXPECT_EQ(f.Read(w2010), "{\"level\":\"info\",\"msg\":\"second\",\"time\":\"2024-05-04T02:00:00+05:45\"}\n");

    f.clock.Set("2024-05-03T20:25:59Z");  // the 20:10 window is active for one more second
    logger.Audit("2024-05-03T20:19:00Z third");
    f.WaitFor(3);
    f.WaitGone(w1430);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(f.bucket.Log(), (std::vector<std::string>{"PUT gw-logs/testFile.log", "DELETE gw-logs/testFile.log",
                                                        "PUT gw-logs/2024/05/03/" + w1430}));
    EXPECT_TRUE(fs::exists(f.Folder() / w2010));
    f.clock.Set("2024-05-03T20:36:00Z");
    logger.Audit("2024-05-03T20:36:00Z fourth");
    f.WaitFor(4);
    f.WaitGone(w2010);
    auto log = f.bucket.Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], "PUT gw-logs/2024/05/03/" + w2010);
    {
      std::lock_guard lk(f.bucket.mu);
      EXPECT_NE(f.bucket.objects["gw-logs/2024/05/03/" + w2010].find("\"msg\":\"third\""), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(f.Folder() / w2010));
    ASSERT_TRUE(built->second());
  }
  tzset();
}

// The instance role's pair ends at 15:00; once the machine has its next
// pair, the bucket takes only that one.
TEST(AwsS3, InstanceRoleCredentialsAreRenewedFromTheSameSourceBeforeTheyEnd) {
  Fixture f;
  sinks_testing::Imds imds("2024-05-03T15:00:00Z");
  f.bucket.Accept(imds.Pair(1));
  auto built = NewAwsS3("gw-logs", "audit-bucket", "ignored", "ignored", "us-east-1", "aws_auth_type_cloud_id", "",
                        false, false, f.opts);
  ASSERT_TRUE(built) << built.error().Message();
  EXPECT_EQ(imds.Fetches(), 1);
  // A pair in the environment now: the chain already chose the instance role.
  morvelin::testing::ScopedEnv id("AWS_ACCESS_KEY_ID", "AKIDENV"), secret("AWS_SECRET_ACCESS_KEY", "env-secret");
  auto& logger = *built->first;
  logger.Audit("2024-05-03T14:37:00Z first window");
  f.clock.Set("2024-05-03T14:46:00Z");
  logger.Audit("2024-05-03T14:46:00Z second window");  // starts a pass
  f.WaitFor(3);
  f.WaitGone("morvelin-audit_2024-05-03T14:30.log");
  EXPECT_EQ(imds.Fetches(), 1);  // the pair held still had 14 minutes

  imds.Rotate("2024-05-03T21:00:00Z");
  f.bucket.Accept(imds.Pair(2));
  f.clock.Set("2024-05-03T14:56:00Z");
  logger.Audit("2024-05-03T14:56:00Z third window");
  const std::string w1440 = "morvelin-audit_2024-05-03T14:40.log";
  f.WaitFor(4);
  f.WaitGone(w1440);
  auto log = f.bucket.Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "PUT gw-logs/2024/05/03/morvelin-audit_2024-05-03T14:30.log");
  EXPECT_EQ(log[3], "PUT gw-logs/2024/05/03/" + w1440);
  EXPECT_FALSE(fs::exists(f.Folder() / w1440));
  EXPECT_EQ(imds.Fetches(), 2);
  ASSERT_TRUE(built->second());
}

TEST(AwsS3, AssumedRoleSignsWithTheRolesCredentials) {
  Fixture f;
  sinks_testing::Sts sts({"AKIDBASE", "base-secret", ""});
  f.bucket.Accept(sinks_testing::Sts::Pair(1));
  f.opts.stsEndpoint = sts.srv->BaseUrl() + "/";
  std::optional<Result<TargetLogger>> built, refused;
  {
    morvelin::testing::ScopedEnv id("AWS_ACCESS_KEY_ID", "AKIDBASE"), secret("AWS_SECRET_ACCESS_KEY", "base-secret");
    auto make = [&](const std::string& arn) {
      return NewAwsS3("gw-logs", "audit-bucket", "ignored", "ignored", "us-east-1", "aws_auth_type_assume_role", arn,
                      false, false, f.opts);
    };
    built = make("arn:aws:iam::123:role/audit");
    refused = make("arn:aws:iam::123:role/other");
  }
  ASSERT_TRUE(*built) << built->error().Message();
  EXPECT_EQ(f.bucket.Log(), (std::vector<std::string>{"PUT gw-logs/testFile.log", "DELETE gw-logs/testFile.log"}));
  auto reqs = sts.srv->Requests();
  ASSERT_EQ(reqs.size(), 2u);  // one per target: the first one's credentials served both of its calls
  std::string body = reqs[0].body;
  auto at = body.find("RoleSessionName=");
  ASSERT_NE(at, std::string::npos);
  std::string session = body.substr(at + 16, body.find('&', at) - at - 16);
  EXPECT_EQ(session.size(), 16u);
  EXPECT_EQ(session.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_TRUE(body.starts_with("Action=AssumeRole&RoleArn=")) << body;
  EXPECT_TRUE(body.ends_with("&Version=2011-06-15")) << body;
  ASSERT_TRUE((*built)->second());
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error().Message(),
            "failed to upload to aws s3: operation error STS: AssumeRole, https response error StatusCode: 403, "
            "api error AccessDenied: not allowed");
}

// The role's pair and the instance role's pair it was assumed with both end
// at 15:00: the role is assumed again, with the instance role's next pair.
TEST(AwsS3, AssumedRoleAndItsBaseCredentialsAreRenewedBeforeTheyEnd) {
  Fixture f;
  sinks_testing::Imds imds("2024-05-03T15:00:00Z");
  sinks_testing::Sts sts(imds.Pair(1), "2024-05-03T15:00:00Z");
  f.bucket.Accept(sinks_testing::Sts::Pair(1));
  f.opts.stsEndpoint = sts.srv->BaseUrl() + "/";
  auto built = NewAwsS3("gw-logs", "audit-bucket", "ignored", "ignored", "us-east-1", "aws_auth_type_assume_role",
                        "arn:aws:iam::123:role/audit", false, false, f.opts);
  ASSERT_TRUE(built) << built.error().Message();
  auto& logger = *built->first;
  logger.Audit("2024-05-03T14:37:00Z first window");
  f.clock.Set("2024-05-03T14:54:59Z");  // the 14:30 window is over; both pairs have 5 minutes and a second left
  logger.Audit("2024-05-03T14:54:59Z second window");
  f.WaitFor(3);
  f.WaitGone("morvelin-audit_2024-05-03T14:30.log");
  EXPECT_EQ(imds.Fetches(), 1);
  EXPECT_EQ(sts.Issued(), 1);

  imds.Rotate("2024-05-03T21:00:00Z");
  sts.Accept(imds.Pair(2));
  f.bucket.Accept(sinks_testing::Sts::Pair(2));
  f.clock.Set("2024-05-03T15:06:00Z");
  logger.Audit("2024-05-03T15:06:00Z third window");
  const std::string w1450 = "morvelin-audit_2024-05-03T14:50.log";
  f.WaitFor(4);
  f.WaitGone(w1450);
  auto log = f.bucket.Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3], "PUT gw-logs/2024/05/03/" + w1450);
  EXPECT_FALSE(fs::exists(f.Folder() / w1450));
  EXPECT_EQ(imds.Fetches(), 2);
  EXPECT_EQ(sts.Issued(), 2);
  ASSERT_TRUE(built->second());
}

TEST(AwsS3, RandomNames) {
  EXPECT_EQ(GenerateRandomName(0), "");
  EXPECT_EQ(GenerateRandomName(-3), "");
  EXPECT_NE(GenerateRandomName(16), GenerateRandomName(16));
}

}  // namespace
}  // namespace morvelin::log
