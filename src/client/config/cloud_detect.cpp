#include "client/config/cloud_detect.h"

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "client/config/fsutil.h"
#include "client/config/weburl.h"
#include "core/json.h"
#include "core/thread_start.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::config {

namespace {

std::string TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(kSpace);
  return std::string(s.substr(b, e - b + 1));
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

// The channel every probe answers on; the collector takes all five.
class Answers {
 public:
  void Send(std::string answer) {
    {
      std::lock_guard lock(mu_);
      answers_.push_back(std::move(answer));
    }
    cv_.notify_all();
  }
  std::vector<std::string> Receive(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return answers_.size() >= n; });
    return answers_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> answers_;
};

// Room for one answer: a late answer lands here and is dropped.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> answer;
};

// A probe's answer, or none ("no answer").
using Probe = std::function<std::optional<std::string>()>;

struct InstanceIdentityDocument {
  std::string ImageId;
  std::string InstanceId;
  void Reflect(reflect::Fields& f) {
    f("ImageId", ImageId, R"(json:"imageId")");
    f("InstanceId", InstanceId, R"(json:"instanceId")");
  }
};

class Prober {
 public:
  Prober(log::LoggerI& logger, const CloudDetectOptions& opts) : logger_(logger), opts_(opts) {
    http_ex::ClientOptions o;
    o.timeout = Milliseconds(opts.probeTimeout.count());
    probeClient_ = std::make_shared<http_ex::HttpClient>(o);
    http_ex::ClientOptions t;
    t.timeout = Milliseconds(opts.tokenProbeTimeout.count());
    tokenClient_ = std::make_shared<http_ex::HttpClient>(t);
  }

  std::optional<std::string> Alibaba() {
    auto res = Get(opts_.alibabaMetadataURL + "/latest/meta-data/instance/instance-type", {},
                   "Could not create a proper http request ");
    if (!res) return std::string(kProviderUnknown);
    if (res->body.starts_with("ecs.")) return std::string(kProviderAlibaba);
    return std::nullopt;
  }

  std::optional<std::string> Amazon() {
    auto res = Get(opts_.instanceMetadataURL + "/latest/dynamic/instance-identity/document", {},
                   "Could not create a proper http request ");
    if (!res) return std::string(kProviderUnknown);
    InstanceIdentityDocument doc;
    if (auto parsed = json::Unmarshal(res->body, doc); !parsed) {
      logger_.Errorf(fmt::format("Something happened during unmarshalling the response body {}",
                                 parsed.error().Message()));
      return std::string(kProviderUnknown);
    }
    if (doc.ImageId.starts_with("ami-") && doc.InstanceId.starts_with("i-"))
      return std::string(kProviderAmazon);
    return std::nullopt;
  }

  std::optional<std::string> AmazonToken() {
    std::string url = opts_.instanceMetadataURL + "/latest/api/token";
    if (auto u = ParseWebURL(url); !u) {
      logger_.Errorf(fmt::format("could not create a new amazon request {}", u.error().Message()));
      return std::string(kProviderUnknown);
    }
    http_ex::HttpRequest req;
    req.method = "PUT";
    req.url = url;
    req.headers = {{"X-aws-ec2-metadata-token-ttl-seconds", "60"}};
    auto res = tokenClient_->Do(http_ex::CancelContext::Background(), req);
    if (!res) {
      logger_.Errorf(fmt::format("Something happened during the request {}", res.error().Message()));
      return std::string(kProviderUnknown);
    }
    return std::string(res->status == 200 ? kProviderAmazon : kProviderUnknown);
  }

  std::optional<std::string> Azure() {
    auto res = Get(opts_.instanceMetadataURL + "/metadata/instance?api-version=2017-12-01",
                   {{"Metadata", "true"}}, "could not create proper http request ");
    return std::string(res ? kProviderAzure : kProviderUnknown);
  }

  std::optional<std::string> Google() {
    auto res = Get(opts_.googleMetadataURL + "/computeMetadata/v1/instance/tags",
                   {{"Metadata-Flavor", "Google"}}, "could not create proper http request ");
    return std::string(res ? kProviderGoogle : kProviderUnknown);
  }

 private:
  // A GET on the probe client that answered 200 with a whole body; every
  // other outcome is logged and comes back empty.
  std::optional<http_ex::HttpResponse> Get(const std::string& url,
                                           std::vector<std::pair<std::string, std::string>> headers,
                                           std::string_view badRequest) {
    if (auto u = ParseWebURL(url); !u) {
      logger_.Errorf(std::string(badRequest) + u.error().Message());
      return std::nullopt;
    }
    http_ex::HttpRequest req;
    req.url = url;
    req.headers = std::move(headers);
    auto res = probeClient_->Do(http_ex::CancelContext::Background(), req);
    if (!res) {
      logger_.Errorf(fmt::format("Something happened during the request {}", res.error().Message()));
      return std::nullopt;
    }
    if (res->status != 200) {
      logger_.Errorf(fmt::format("Something happened during the request with status {}", res->statusLine));
      return std::nullopt;
    }
    if (res->bodyError) {
      logger_.Errorf(
          fmt::format("Something happened during parsing the response body {}", res->bodyError->Message()));
      return std::nullopt;
    }
    return std::move(*res);
  }

  log::LoggerI& logger_;
  const CloudDetectOptions& opts_;
  std::shared_ptr<http_ex::HttpClient> probeClient_;
  std::shared_ptr<http_ex::HttpClient> tokenClient_;
};

// Runs a probe that may not answer at all: no answer within the limit
// counts as "unknown". The probe's thread is kept in `inner` and joined by
// the caller; its client's own time-out bounds it.
std::string WithMetadataProbeTimeout(const Probe& probe, std::chrono::milliseconds limit,
                                     std::vector<std::jthread>& inner, std::mutex& innerMu) {
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(innerMu);
    auto t = StartThread<std::jthread>([probe, slot] {
      std::optional<std::string> answer;
      try {
        answer = probe();
      } catch (...) {
        answer = std::string(kProviderUnknown);
      }
      if (!answer) return;
      {
        std::lock_guard l(slot->mu);
        if (!slot->answer) slot->answer = std::move(answer);
      }
      slot->cv.notify_all();
    });
    // A probe that gets no thread does not answer.
    if (!t) return std::string(kProviderUnknown);
    inner.push_back(std::move(*t));
  }
  std::unique_lock lock(slot->mu);
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->answer.has_value(); })) {
    return std::string(kProviderUnknown);
  }
  return *slot->answer;
}

}  // namespace

bool isLikelyAwsWithoutEc2Metadata() {
  if (!TrimSpace(Env("AWS_ROLE_ARN")).empty() && !TrimSpace(Env("AWS_WEB_IDENTITY_TOKEN_FILE")).empty()) {
    return true;
  }
  return !TrimSpace(Env("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI")).empty();
}

std::string IdentifyFromDMI(std::string_view provider, log::LoggerI& logger, const CloudDetectOptions& opts) {
  struct Row {
    std::string_view provider, file, marker;
  };
  static constexpr Row kRows[] = {
      {kProviderAzure, "sys_vendor", "Microsoft Corporation"},
      {kProviderAlibaba, "product_name", "Alibaba Cloud"},
      {kProviderAmazon, "product_version", "amazon"},
      {kProviderGoogle, "product_name", "Google"},
  };
  for (const Row& row : kRows) {
    if (row.provider != provider) continue;
    auto text = ReadSystemFile(opts.dmiDir + std::string(row.file));
    if (!text) {
      logger.Errorf(fmt::format("Something happened during reading a file: {}", text.error().Message()));
      return std::string(kProviderUnknown);
    }
    return std::string(text->find(row.marker) != std::string::npos ? row.provider : kProviderUnknown);
  }
  return std::string(kProviderUnknown);
}

std::string IdentifySlow::Identify() {
  Prober prober(logger_, opts_);
  Answers answers;
  std::mutex innerMu;
  // Joined when they go out of scope, also when starting one fails.
  std::vector<std::jthread> inner;
  std::vector<std::jthread> probes;
  size_t asked = 0;
  auto start = [&](std::function<std::string()> run) {
    ++asked;
    auto t = StartThread<std::jthread>([run, &answers] {
      std::string answer;
      try {
        answer = run();
      } catch (...) {
        answer = std::string(kProviderUnknown);
      }
      answers.Send(std::move(answer));
    });
    // A probe that gets no thread answers "unknown" at once.
    if (t) probes.push_back(std::move(*t));
    else answers.Send(std::string(kProviderUnknown));
  };
  const auto limit = opts_.wrappedProbeLimit;
  start([&] { return WithMetadataProbeTimeout([&] { return prober.Alibaba(); }, limit, inner, innerMu); });
  start([&] { return WithMetadataProbeTimeout([&] { return prober.Amazon(); }, limit, inner, innerMu); });
  start([&] { return prober.AmazonToken().value_or(std::string(kProviderUnknown)); });
  start([&] { return prober.Azure().value_or(std::string(kProviderUnknown)); });
  start([&] { return prober.Google().value_or(std::string(kProviderUnknown)); });

  std::vector<std::string> got = answers.Receive(asked);
  for (auto& t : probes) t.join();
  for (auto& t : inner) t.join();
  for (const auto& a : got) {
    if (a == kProviderAlibaba) return a;
  }
  for (const auto& a : got) {
    if (!a.empty() && a != kProviderUnknown) return a;
  }
  return std::string(kProviderUnknown);
}

std::string DetermineProvider(log::LoggerI& logger, const CloudDetectOptions& opts) {
  if (isLikelyAwsWithoutEc2Metadata()) return std::string(kProviderAmazon);
  for (std::string_view p : {kProviderAzure, kProviderAlibaba, kProviderAmazon, kProviderGoogle}) {
    if (std::string found = IdentifyFromDMI(p, logger, opts); found != kProviderUnknown) return found;
  }
  // Any fault while probing (no thread to be had, say) means "unknown".
  try {
    return IdentifySlow(logger, opts).Identify();
  } catch (...) {
    return std::string(kProviderUnknown);
  }
}

}  // namespace morvelin::config
