#include "classic_keys/targets/transport.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace morvelin::kms {
namespace {

std::mutex gMu;
std::optional<Transport>& slot() {
  static std::optional<Transport> t;
  return t;
}

std::optional<Transport> current() {
  std::lock_guard lock(gMu);
  return slot();
}

}  // namespace

void SetTransport(std::optional<Transport> t) {
  std::lock_guard lock(gMu);
  slot() = std::move(t);
}

std::shared_ptr<http_ex::HttpClient> NewHttpClient() {
  http_ex::ClientOptions o;
  if (auto t = current()) o.tls.rootsPem = t->rootsPem;
  return std::make_shared<http_ex::HttpClient>(o);
}

std::string ServiceHost(std::string_view host) {
  if (auto t = current()) {
    if (auto it = t->hosts.find(std::string(host)); it != t->hosts.end()) return it->second;
  }
  return std::string(host);
}

std::string ServiceURL(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  return std::string(url.substr(0, start)) + ServiceHost(url.substr(start, end - start)) +
         std::string(url.substr(end));
}

void Sleep(Duration d) {
  auto t = current();
  if (t && t->sleep) return t->sleep(d);
  if (d.ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(d.ns));
}

int64_t NowUnix() {
  auto t = current();
  if (t && t->now) return t->now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

http_ex::CallLimit RequestLimit(std::string what) {
  auto t = current();
  const Duration limit = t && t->requestLimit.ns > 0 ? t->requestLimit : kRequestLimit;
  return http_ex::CallLimit(http_ex::CancelContext::Background(), std::move(what), limit);
}

Result<http_ex::HttpResponse> Send(http_ex::HttpRequest req) {
  http_ex::CallLimit limit = RequestLimit("request to " + http_ex::UrlHost(req.url));
  req.url = ServiceURL(req.url);
  auto resp = NewHttpClient()->Do(limit.Context(), req);
  if (!resp) return Fail(limit.Explain(resp.error()));
  if (resp->bodyError && limit.TimedOut()) resp->bodyError = limit.TimedOutError();
  return resp;
}

}  // namespace morvelin::kms
