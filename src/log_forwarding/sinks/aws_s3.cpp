#include "log_forwarding/sinks/aws_s3.h"

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <shared_mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "infra/http_ex/http_client.h"
#include "core/gofmt.h"
#include "log_forwarding/sinks/batcher.h"
#include "infra/log/std_output_log.h"
#include "platform/aws.h"
#include "platform/common.h"

namespace morvelin::log {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFilePrefix = "morvelin-audit";

Time Truncate(const Time& t, int minutes) {
  int64_t w = int64_t{minutes} * 60;
  int64_t since = t.UnixSeconds() - Time::kZeroUnix;
  int64_t floor = since - ((since % w) + w) % w;
  return Time::Unix(floor + Time::kZeroUnix);
}

std::string Stamp(const Time& t) {
  auto c = t.UTC().Date();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

class S3Client {
 public:
  S3Client(platform::aws::Credentials creds, std::string region, std::string bucket, std::string endpoint)
      : creds_(std::move(creds)), region_(std::move(region)), bucket_(std::move(bucket)), endpoint_(std::move(endpoint)) {}

  Result<void> Put(const std::string& key, std::string body) { return Do("PUT", key, std::move(body), 200); }
  Result<void> Delete(const std::string& key) { return Do("DELETE", key, "", 204); }

 private:
  std::string Url(const std::string& key) const {
    if (!endpoint_.empty()) return endpoint_ + "/" + bucket_ + "/" + key;
    return fmt::format("https://{}.s3.{}.amazonaws.com/{}", bucket_, region_, key);
  }
  Result<void> Do(const char* method, const std::string& key, std::string body, int ok) {
    platform::aws::Request r;
    r.method = method;
    r.url = Url(key);
    r.headers["X-Amz-Content-Sha256"] = {platform::Hex(platform::Sha256(body))};
    r.body = std::move(body);
    MORVELIN_TRY_VOID(platform::aws::SignV4(r, creds_, region_, "s3", Time::Now().UnixSeconds()));
    http_ex::HttpRequest req;
    req.method = r.method;
    req.url = r.url;
    for (const auto& [k, vs] : r.headers)
      for (const auto& v : vs) req.headers.emplace_back(k, v);
    req.body = std::move(r.body);
    MORVELIN_TRY(resp, http_.Do(http_ex::CancelContext::Background(), req));
    if (resp.status != ok && !(ok == 204 && resp.status == 200)) {
      return Fail("{} {}: status {}: {}", method, key, resp.status, resp.body);
    }
    return {};
  }

  platform::aws::Credentials creds_;
  std::string region_, bucket_, endpoint_;
  http_ex::HttpClient http_;
};

class AwsS3Hook : public Hook {
 public:
  AwsS3Hook(std::shared_ptr<S3Client> s3, std::string folderPrefix, bool json, AwsS3Options opts)
      : s3_(std::move(s3)), folderPrefix_(folderPrefix.empty() ? "morvelin-log" : std::move(folderPrefix)),
        json_(json), opts_(std::move(opts)) {
    folder_ = opts_.baseFolder + "/" + folderPrefix_;
    lastProcessedWindow_ = Truncate(opts_.clock(), kWindowMinutes);
  }
  ~AwsS3Hook() override {
    Stop();
    std::lock_guard lk(passMu_);
    passes_.clear();
  }

  std::vector<Level> Levels() const override { return LevelsUpTo(Level::Debug); }

  Result<void> Fire(Entry& e) override {
    TriggerPass();
    // An entry dated in a window that is over joins the current window's
    // file, so an uploaded object is never replaced by a later one.
    Time now = opts_.clock();
    Time when = Active(Truncate(e.time, kWindowMinutes), now) ? e.time : now;
    auto line = Format(e);
    auto w = Append(GetFileFullPath(when), line);
    if (!w) {
      log::Errorf("Failed to write to s3 file: {}", w.error().Message());
      return w;
    }
    return {};
  }

  Result<void> ValidateConfiguration() {
    std::string path = folder_ + "/testFile.log";
    Entry test{opts_.clock(), Level::Panic, "test msg", {}};
    (void)Append(path, Format(test));
    auto up = Upload(path, folderPrefix_ + "/testFile.log");
    if (!up) return up;
    if (auto d = s3_->Delete(folderPrefix_ + "/testFile.log"); !d) {
      Diagnostic("[ValidateConfiguration]: failed to delete test file from s3, error=" + d.error().Message());
    }
    Remove(path);
    return {};
  }

  void StartUploader() {
    uploader_ = std::jthread([this](std::stop_token st) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lk(m);
      while (!st.stop_requested()) {
        cv.wait_for(lk, st, opts_.tickerInterval, [] { return false; });
        if (st.stop_requested()) break;
        HandleAllLogFiles();
      }
      WriteAll(1, "Stop aws s3 ticker\n");
    });
  }
  void Stop() { uploader_ = {}; }

  std::string GetFileFullPath(const Time& t) const {
    return folder_ + "/" + kFilePrefix + "_" + Stamp(Truncate(t, kWindowMinutes)) + ".log";
  }

  void HandleAllLogFiles() {
    Time now = opts_.clock();
    std::string current = GetFileFullPath(now);
    std::error_code ec;
    std::vector<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec)) paths.push_back(it->path().string());
    }
    for (const auto& p : paths) {
      if (p == current || fs::path(p).extension() != ".log") continue;
      auto [window, name] = Metadata(p);
      if (Active(window, now)) continue;
      if (window.Before(now.Add(Seconds(-24 * 3600)))) {
        Diagnostic(fmt::format("found old log file name={}, skip upload and delete.", name));
        Remove(p);
        continue;
      }
      auto c = window.UTC().Date();
      std::string key = fmt::format("{}/{:04}/{:02}/{:02}/{}", folderPrefix_, c.year, c.month, c.day, name);
      if (auto up = Upload(p, key); !up) {
        Diagnostic(fmt::format("[rotateLogFile]: unable to upload log file to s3, file={}, error={}", p,
                               up.error().Message()));
        continue;
      }
      Remove(p);
    }
  }

 private:
  static constexpr int kWindowMinutes = 10;

  bool Active(const Time& window, const Time& now) const {
    return now.Before(window.Add(Seconds(int64_t{kWindowMinutes + 6} * 60)));
  }

  std::pair<Time, std::string> Metadata(const std::string& path) const {
    std::string base = fs::path(path).filename().string();
    std::string rest = base;
    std::string prefix = std::string(kFilePrefix) + "_";
    if (rest.starts_with(prefix)) rest = rest.substr(prefix.size());
    if (rest.size() != 20 || !rest.ends_with(".log")) return {Time{}, ""};
    auto t = ParseRFC3339(rest.substr(0, 16) + ":00Z");
    if (!t) return {Time{}, ""};
    return {*t, base};
  }

  void TriggerPass() {
    Time now = opts_.clock();
    {
      std::shared_lock lk(lock_);
      if (Active(lastProcessedWindow_, now)) return;
    }
    std::unique_lock lk(lock_);
    if (Active(lastProcessedWindow_, now)) return;
    lastProcessedWindow_ = Truncate(now, kWindowMinutes);
    std::lock_guard plk(passMu_);
    passes_.emplace_back([this] { HandleAllLogFiles(); });
  }

  std::string Format(const Entry& e) const {
    if (json_) {
      auto c = json::Compact(e.message);
      if (!c) {
        Diagnostic(fmt::format("[getFormattedEntry] json.Compact failed: {}", c.error().Message()));
        return e.message + "\n";
      }
      return *c + "\n";
    }
    return formatter_.Format(e);
  }

  static Result<void> Append(const std::string& path, const std::string& line) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) {
      Diagnostic(fmt::format("[fileWrite]: error creating log folder, error={}.", ec.message()));
      return Fail("[fileWrite]: error creating log folder, error={}", ec.message());
    }
    fs::permissions(fs::path(path).parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::string why = std::strerror(errno);
      Diagnostic(fmt::format("[fileWrite]: failed to open logfile: {} {}", path, why));
      return Fail("open {}: {}", path, why);
    }
    WriteAll(fd, line);
    ::close(fd);
    return {};
  }

  Result<void> Upload(const std::string& path, const std::string& key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("[uploadToS3]: failed to open file {}, open {}: no such file or directory", Q(path), path);
    std::stringstream ss;
    ss << in.rdbuf();
    auto r = s3_->Put(key, ss.str());
    if (!r) return Fail(Wrapf(r.error(), "failed to upload to aws s3: {}"));
    return {};
  }

  static void Remove(const std::string& path) {
    std::error_code ec;
    for (int attempt = 1; attempt <= 4; ++attempt) {
      if (fs::remove(path, ec) || !fs::exists(path)) return;
      if (attempt == 4) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Diagnostic(fmt::format("[removeUploadedFile]: error try to delete file={}, try number={}.", path, attempt));
    }
    Diagnostic(fmt::format("[removeUploadedFile]: unable to delete old log file, error={}.", ec.message()));
  }

  std::shared_ptr<S3Client> s3_;
  std::string folderPrefix_;
  bool json_;
  AwsS3Options opts_;
  std::string folder_;
  JSONFormatter formatter_{"time", "msg", true};
  std::shared_mutex lock_;
  Time lastProcessedWindow_;
  std::mutex passMu_;
  std::vector<std::jthread> passes_;
  std::jthread uploader_;
};

}  // namespace

Result<TargetLogger> NewAwsS3(const std::string& folderPrefix, const std::string& bucket, const std::string& accessID,
                              const std::string& secretKey, const std::string& region, const std::string& authType,
                              const std::string& roleArn, bool jsonFormat, bool, const AwsS3Options& opts) {
  platform::aws::Credentials creds{accessID, secretKey, ""};
  if (authType == "aws_auth_type_cloud_id") {
    auto c = platform::aws::LoadDefaultCredentials();
    if (!c) return Fail(Wrapf(Wrapf(c.error(), "failed to load AWS config: {}"), "failed to build aws credentials: {}"));
    creds = *c;
  } else if (authType == "aws_auth_type_assume_role") {
    return Fail("failed to build aws credentials: assuming the role {} is not available in this build", roleArn);
  }
  auto s3 = std::make_shared<S3Client>(creds, region, bucket, opts.endpoint);
  auto hook = std::make_shared<AwsS3Hook>(s3, folderPrefix, jsonFormat, opts);
  MORVELIN_TRY_VOID(hook->ValidateConfiguration());
  hook->StartUploader();
  CloseTargetFunc closer = [hook] {
    hook->Stop();
    return Result<void>{};
  };
  return TargetLogger{NewHookedLogger(hook), closer};
}

}  // namespace morvelin::log
