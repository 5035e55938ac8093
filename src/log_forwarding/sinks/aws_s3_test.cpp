#include "log_forwarding/sinks/aws_s3.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "fake/fake_server.h"

namespace morvelin::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Hex(const unsigned char* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", p[i]);
  return out;
}
std::string Sha(std::string_view s) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha256(), nullptr);
  return Hex(d, n);
}
std::string Mac(std::string_view key, std::string_view data) {
  unsigned char d[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), d, &n);
  return std::string(reinterpret_cast<char*>(d), n);
}

// Checks a request's SigV4 signature for the fixed test key pair.
bool SignedByTestKey(const fake::RecordedRequest& r) {
  std::string auth = r.Header("Authorization");
  auto field = [&](std::string_view name) {
    auto p = auth.find(name);
    if (p == std::string::npos) return std::string();
    p += name.size();
    return auth.substr(p, auth.find_first_of(", ", p) - p);
  };
  std::string scope = field("Credential=AKIDTEST/");
  std::string signedHeaders = field("SignedHeaders=");
  std::string signature = field("Signature=");
  std::string date = r.Header("X-Amz-Date");
  if (scope.empty() || signature.empty() || r.Header("X-Amz-Content-Sha256") != Sha(r.body)) return false;
  std::string path;
  for (unsigned char c : r.path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      path += static_cast<char>(c);
    } else {
      path += fmt::format("%{:02X}", c);
    }
  }
  std::string canonical = r.method + "\n" + path + "\n" + r.rawQuery + "\n";
  for (size_t s = 0; s <= signedHeaders.size();) {
    size_t e = signedHeaders.find(';', s);
    if (e == std::string::npos) e = signedHeaders.size();
    std::string h = signedHeaders.substr(s, e - s);
    canonical += h + ":" + r.Header(h) + "\n";
    s = e + 1;
  }
  canonical += "\n" + signedHeaders + "\n" + r.Header("X-Amz-Content-Sha256");
  std::string toSign = "AWS4-HMAC-SHA256\n" + date + "\n" + scope + "\n" + Sha(canonical);
  std::string k = Mac("AWS4secret-test", scope.substr(0, 8));
  k = Mac(k, "us-east-1");
  k = Mac(k, "s3");
  k = Mac(k, "aws4_request");
  std::string sig = Mac(k, toSign);
  return Hex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size()) == signature;
}

struct Bucket {
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  std::mutex mu;
  std::map<std::string, std::string> objects;
  std::vector<std::string> log;  // "PUT key" / "DELETE key"
  bool refuse = false;
  Bucket() {
    auto handler = [this](const fake::RecordedRequest& r) {
      if (!SignedByTestKey(r)) return fake::Reply::Json(403, "SignatureDoesNotMatch");
      std::lock_guard lk(mu);
      if (refuse) return fake::Reply::Json(404, "NoSuchBucket");
      std::string key = r.path.substr(std::string("/audit-bucket/").size());
      log.push_back(r.method + " " + key);
      if (r.method == "PUT") objects[key] = r.body;
      if (r.method == "DELETE") objects.erase(key);
      return fake::Reply::Json(r.method == "PUT" ? 200 : 204, "");
    };
    srv->Route("PUT", "/audit-bucket/*", handler);
    srv->Route("DELETE", "/audit-bucket/*", handler);
  }
  std::vector<std::string> Log() {
    std::lock_guard lk(mu);
    return log;
  }
};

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
    char tmpl[] = "/tmp/mv_s3_XXXXXX";
    base = mkdtemp(tmpl);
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
    for (int i = 0; i < 300 && bucket.Log().size() < requests; ++i) std::this_thread::sleep_for(10ms);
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
  f.bucket.refuse = true;
  auto built = f.Make();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().Message(), "failed to upload to aws s3: PUT gw-logs/testFile.log: status 404: NoSuchBucket");
  auto wrongKey = NewAwsS3("gw-logs", "audit-bucket", "AKIDTEST", "other", "us-east-1", "", "", false, false, f.opts);
  ASSERT_FALSE(wrongKey);
  EXPECT_EQ(wrongKey.error().Message(),
            "failed to upload to aws s3: PUT gw-logs/testFile.log: status 403: SignatureDoesNotMatch");
}

}  // namespace
}  // namespace morvelin::log
