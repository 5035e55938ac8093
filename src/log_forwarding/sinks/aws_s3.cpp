#include "log_forwarding/sinks/aws_s3.h"

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"
#include "infra/http_ex/http_client.h"
#include "core/gofmt.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "log_forwarding/sinks/batcher.h"
#include "infra/log/std_output_log.h"
#include "platform/aws.h"
#include "platform/common.h"
#include "infra/xml/xml.h"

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

using CredsFn = std::function<Result<platform::aws::Credentials>()>;

// The few S3 calls the target makes, path-style on an endpoint or on the
// bucket's virtual host, each signed with the credentials of the moment.
class S3Client {
 public:
  // Each request ends at `requestTimeout` or with the context it is given.
  S3Client(CredsFn creds, std::string region, std::string bucket, std::string endpoint, size_t partSize,
           Duration requestTimeout)
      : creds_(std::move(creds)), region_(std::move(region)), bucket_(std::move(bucket)),
        endpoint_(std::move(endpoint)), partSize_(partSize == 0 ? 1 : partSize), requestTimeout_(requestTimeout) {}

  Result<void> Put(const http_ex::CancelContext& ctx, const std::string& key, std::string body) {
    if (body.size() > partSize_) return PutMultipart(ctx, key, body);
    MORVELIN_TRY(resp, Send(ctx, "PUT", key, "", std::move(body)));
    return Expect(resp, "PUT", key, 200);
  }
  Result<void> Delete(const http_ex::CancelContext& ctx, const std::string& key) {
    MORVELIN_TRY(resp, Send(ctx, "DELETE", key, "", ""));
    return Expect(resp, "DELETE", key, 204);
  }

 private:
  std::string Url(const std::string& key) const {
    if (!endpoint_.empty()) return endpoint_ + "/" + bucket_ + "/" + key;
    return fmt::format("https://{}.s3.{}.amazonaws.com/{}", bucket_, region_, key);
  }

  static Result<void> Expect(const http_ex::HttpResponse& resp, const char* method, const std::string& key, int ok) {
    if (resp.status != ok && !(ok == 204 && resp.status == 200)) {
      return Fail("{} {}: status {}: {}", method, key, resp.status, resp.body);
    }
    return {};
  }

  Result<http_ex::HttpResponse> Send(const http_ex::CancelContext& ctx, const char* method, const std::string& key,
                                     const std::string& query, std::string body) {
    MORVELIN_TRY(creds, creds_());
    platform::aws::Request r;
    r.method = method;
    r.url = Url(key) + (query.empty() ? "" : "?" + query);
    r.headers["X-Amz-Content-Sha256"] = {platform::Hex(platform::Sha256(body))};
    r.body = std::move(body);
    MORVELIN_TRY_VOID(platform::aws::SignV4(r, creds, region_, "s3", Time::Now().UnixSeconds()));
    http_ex::CallLimit limit(ctx, fmt::format("{} {}", method, key), requestTimeout_);
    auto resp = http_.Do(limit.Context(), platform::aws::ToHttpRequest(std::move(r)));
    if (!resp) return Fail(limit.Explain(resp.error()));
    if (resp->bodyError && limit.TimedOut()) resp->bodyError = limit.TimedOutError();
    return resp;
  }

  // Create, the parts in order, complete; a failure after the create aborts
  // the upload so that no parts are left stored.
  Result<void> PutMultipart(const http_ex::CancelContext& ctx, const std::string& key, const std::string& body) {
    MORVELIN_TRY(init, Send(ctx, "POST", key, "uploads=", ""));
    MORVELIN_TRY_VOID(Expect(init, "POST", key, 200));
    auto doc = xml::Parse(init.body);
    std::string id = doc ? doc->ChildText("UploadId") : "";
    if (id.empty()) return Fail("POST {}: the reply names no upload id", key);
    auto r = UploadParts(ctx, key, id, body);
    // The abort is sent even when the caller gave up: it has its own limit.
    if (!r) (void)Send(http_ex::CancelContext::Background(), "DELETE", key, urlx::Encode({{"uploadId", {id}}}), "");
    return r;
  }

  Result<void> UploadParts(const http_ex::CancelContext& ctx, const std::string& key, const std::string& id,
                           const std::string& body) {
    std::string complete = R"(<CompleteMultipartUpload xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)";
    int n = 0;
    for (size_t off = 0; off < body.size(); off += partSize_) {
      ++n;
      auto q = urlx::Encode({{"partNumber", {std::to_string(n)}}, {"uploadId", {id}}});
      MORVELIN_TRY(part, Send(ctx, "PUT", key, q, body.substr(off, partSize_)));
      MORVELIN_TRY_VOID(Expect(part, "PUT", key, 200));
      std::string etag = part.Get("ETag");
      if (etag.empty()) return Fail("PUT {}: part {} has no ETag", key, n);
      complete +=
          fmt::format("<Part><ETag>{}</ETag><PartNumber>{}</PartNumber></Part>", xml::Escape(etag), n);
    }
    complete += "</CompleteMultipartUpload>";
    MORVELIN_TRY(done, Send(ctx, "POST", key, urlx::Encode({{"uploadId", {id}}}), complete));
    MORVELIN_TRY_VOID(Expect(done, "POST", key, 200));
    // The service may answer 200 and still report a failure in the body.
    if (auto d = xml::Parse(done.body); d && d->name == "Error") {
      return Fail("POST {}: {}: {}", key, d->ChildText("Code"), d->ChildText("Message"));
    }
    return {};
  }

  CredsFn creds_;
  std::string region_, bucket_, endpoint_;
  size_t partSize_;
  Duration requestTimeout_;
  http_ex::HttpClient http_;
};

// A pair held until five minutes before it ends (when the instance role
// has its next pair ready), then fetched again from the source that gave it,
// one fetch at a time; a pair that does not end is held for good. With no
// first pair, the source is asked on first use.
class RenewedCredentials {
 public:
  RenewedCredentials(platform::aws::CredentialsSource source, std::function<Time()> clock,
                     std::optional<platform::aws::ExpiringCredentials> first = std::nullopt)
      : source_(std::move(source)), clock_(std::move(clock)), current_(std::move(first)) {}
  Result<platform::aws::Credentials> Get() {
    std::lock_guard lk(mu_);
    if (!current_ || (current_->expiration != 0 && clock_().UnixSeconds() + kRenewBefore >= current_->expiration)) {
      MORVELIN_TRY(fresh, source_());
      current_ = std::move(fresh);
    }
    return current_->creds;
  }

 private:
  static constexpr int64_t kRenewBefore = 300;
  platform::aws::CredentialsSource source_;
  std::function<Time()> clock_;
  std::mutex mu_;
  std::optional<platform::aws::ExpiringCredentials> current_;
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
    ending_.request_stop();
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
    const auto ctx = http_ex::CancelContext::Background();
    auto up = Upload(ctx, path, folderPrefix_ + "/testFile.log");
    if (!up) return up;
    if (auto d = s3_->Delete(ctx, folderPrefix_ + "/testFile.log"); !d) {
      Diagnostic("[ValidateConfiguration]: failed to delete test file from s3, error=" + d.error().Message());
    }
    Remove(path);
    return {};
  }

  // Fails where the system grants no thread.
  Result<void> StartUploader() {
    auto t = StartThread<std::jthread>([this](std::stop_token st) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lk(m);
      while (!st.stop_requested()) {
        cv.wait_for(lk, st, opts_.tickerInterval, [] { return false; });
        if (st.stop_requested()) break;
        HandleAllLogFiles(http_ex::CancelContext::Background().WithStop(st));
      }
      WriteAll(1, "Stop aws s3 ticker\n");
    });
    if (!t) return Fail("aws s3: {}", t.error());
    uploader_ = std::move(*t);
    return {};
  }
  // Ends the background uploader; an upload it has in flight is cut short
  // (its file stays for a later pass).
  void Stop() { uploader_ = {}; }

  std::string GetFileFullPath(const Time& t) const {
    return folder_ + "/" + kFilePrefix + "_" + Stamp(Truncate(t, kWindowMinutes)) + ".log";
  }

  // One pass; it ends early, leaving the files it has not reached, once
  // `ctx` ends.
  void HandleAllLogFiles(const http_ex::CancelContext& ctx) {
    Time now = opts_.clock();
    std::string current = GetFileFullPath(now);
    const std::vector<std::string> paths =
        fsutil::RegularFilesUnder(folder_).value_or(std::vector<std::string>{});
    for (const auto& p : paths) {
      if (ctx.Done()) return;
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
      if (auto up = Upload(ctx, p, key); !up) {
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
    // Without a thread the window's files wait for the uploader's next pass.
    auto t = StartThread<std::jthread>(
        [this] { HandleAllLogFiles(http_ex::CancelContext::Background().WithStop(ending_.get_token())); });
    if (t) passes_.push_back(std::move(*t));
    else Diagnostic("[aws s3] the pass over the log files: " + t.error());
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
    if (auto made = fsutil::MakeOwnerOnlyFolder(fs::path(path).parent_path().string()); !made) {
      Diagnostic(fmt::format("[fileWrite]: error creating log folder, error={}.", made.error().Message()));
      return Fail("[fileWrite]: error creating log folder, error={}", made.error().Message());
    }
    auto opened = fsutil::OpenOwnFileToWrite(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (!opened) {
      // A spool another account can change is refused with what lets it.
      const int err = errno;
      std::string why = std::strerror(err);
      if (const std::string lead = "open " + path + ": ", gate = opened.error().Message();
          (err == EACCES || err == ELOOP || err == EINVAL) && gate.starts_with(lead))
        why = gate.substr(lead.size());
      Diagnostic(fmt::format("[fileWrite]: failed to open logfile: {} {}", path, why));
      return Fail("open {}: {}", path, why);
    }
    const int fd = *opened;
    WriteAll(fd, line);
    ::close(fd);
    return {};
  }

  Result<void> Upload(const http_ex::CancelContext& ctx, const std::string& path, const std::string& key) {
    auto text = fsutil::ReadOwnFile(path, fsutil::kNoReadLimit);
    if (!text)
      return Fail("[uploadToS3]: failed to open file {}, open {}: no such file or directory", Q(path), path);
    auto r = s3_->Put(ctx, key, *text);
    if (!r) return Fail(Wrapf(r.error(), "failed to upload to aws s3: {}"));
    return {};
  }

  static void Remove(const std::string& path) {
    Result<void> removed;
    for (int attempt = 1; attempt <= 4; ++attempt) {
      bool missing = false;
      removed = fsutil::RemoveOwnFile(path, &missing);
      if (removed || missing) return;
      if (attempt == 4) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Diagnostic(fmt::format("[removeUploadedFile]: error try to delete file={}, try number={}.", path, attempt));
    }
    Diagnostic(fmt::format("[removeUploadedFile]: unable to delete old log file, error={}.",
                           removed.error().Message()));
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
  // Asked to stop when the hook goes: the passes started by entries end.
  std::stop_source ending_;
  std::jthread uploader_;
};

}  // namespace

Result<TargetLogger> NewAwsS3(const std::string& folderPrefix, const std::string& bucket, const std::string& accessID,
                              const std::string& secretKey, const std::string& region, const std::string& authType,
                              const std::string& roleArn, bool jsonFormat, bool, const AwsS3Options& opts) {
  platform::aws::Credentials fixed{accessID, secretKey, ""};
  CredsFn creds = [fixed] { return Result<platform::aws::Credentials>(fixed); };
  if (authType == "aws_auth_type_cloud_id" || authType == "aws_auth_type_assume_role") {
    auto found = platform::aws::ResolveDefaultCredentials();
    if (!found) {
      auto cause = authType == "aws_auth_type_cloud_id" ? Wrapf(found.error(), "failed to load AWS config: {}")
                                                          : Wrapf(found.error(), "failed to create AWS config: {}");
      return Fail(Wrapf(std::move(cause), "failed to build aws credentials: {}"));
    }
    auto chain = std::make_shared<RenewedCredentials>(std::move(found->first), opts.clock, std::move(found->second));
    creds = [chain] { return chain->Get(); };
    if (authType == "aws_auth_type_assume_role") {
      auto role = std::make_shared<RenewedCredentials>(
          [chain, region, roleArn, sts = opts.stsEndpoint,
           session = GenerateRandomName(16)]() -> Result<platform::aws::ExpiringCredentials> {
            MORVELIN_TRY(base, chain->Get());
            return platform::aws::AssumeRole(base, region, roleArn, session, sts);
          },
          opts.clock);
      creds = [role] { return role->Get(); };
    }
  }
  auto s3 = std::make_shared<S3Client>(std::move(creds), region, bucket, opts.endpoint, opts.partSize,
                                       opts.requestTimeout);
  auto hook = std::make_shared<AwsS3Hook>(s3, folderPrefix, jsonFormat, opts);
  MORVELIN_TRY_VOID(hook->ValidateConfiguration());
  MORVELIN_TRY_VOID(hook->StartUploader());
  CloseTargetFunc closer = [hook] {
    hook->Stop();
    return Result<void>{};
  };
  return TargetLogger{NewHookedLogger(hook), closer};
}

std::string GenerateRandomName(int n) {
  static std::mutex mu;
  static std::mt19937_64 gen{std::random_device{}()};
  std::uniform_int_distribution<int> letter(0, 25);
  std::lock_guard lk(mu);
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>('a' + letter(gen));
  return out;
}

}  // namespace morvelin::log
