/*
 * Post checks the URL, builds one request and hands it to RetryRequest, which sends it until a
 * status is accepted or the attempts run out. Failures are logged per attempt, and the caller gets
 * just a summary. The pause between attempts goes through a process-wide hook that tests can
 * replace, guarded by a mutex.
 */
#include "noti_forwarder/webpost/webpost.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/url.h"
#include "infra/log/log.h"

namespace morvelin::noti_forwarder::webpost {

namespace {

std::mutex& PauseMutex() {
  static std::mutex m;
  return m;
}
// Read or write the slot only while holding PauseMutex.
std::function<void(Duration)>& PauseSlot() {
  static std::function<void(Duration)> pause;
  return pause;
}

void Pause() {
  std::function<void(Duration)> hook;
  {
    // Copies the hook under the lock and calls it after release, so a hook may call
    // SetPauseForTesting without deadlock and a slow one holds up no other thread.
    std::lock_guard lock(PauseMutex());
    hook = PauseSlot();
  }
  if (hook) {
    hook(kPause);
    return;
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(kPause.ns));
}

bool Accepted(int status, Accept accept) {
  return accept == Accept::Only200 ? status == 200 : status >= 200 && status <= 299;
}

// The endpoint's URL may carry its secret in the path or the query (a chat
// webhook's address is its credential): messages name scheme and host only.
std::string HideURL(std::string text, std::string_view url) {
  auto u = URL::Parse(url);
  // An empty url would match at each position and the loop below would never end.
  if (!u || url.empty()) return text;
  const std::string shown = u->Scheme + "://" + u->Host;
  for (size_t at = text.find(url); at != std::string::npos; at = text.find(url, at + shown.size())) {
    text.replace(at, url.size(), shown);
  }
  return text;
}

void LogErrorResponse(const http_ex::HttpResponse& resp, std::string_view what) {
  std::string msg = fmt::format("failed to send {} request successfully. status_code: {}", what, resp.status);
  if (!resp.bodyError) msg = fmt::format("{}, response: {}", msg, resp.body);
  log::Error(msg);
}

}  // namespace

http_ex::ClientOptions ClientSettings() {
  http_ex::ClientOptions opts;
  opts.timeout = Seconds(60);
  return opts;
}

void SetPauseForTesting(std::function<void(Duration)> pause) {
  std::lock_guard lock(PauseMutex());
  PauseSlot() = std::move(pause);
}

Result<http_ex::HttpResponse> RetryRequest(http_ex::HttpClient& client, const http_ex::HttpRequest& req,
                                           std::string_view what, Accept accept) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto resp = client.Do(http_ex::CancelContext::Background(), req);
    if (!resp) {
      log::Errorf("failed to send {} request, Attempt: {}. Error: {}\n", what, attempt,
                  HideURL(resp.error().Message(), req.url));
    } else if (Accepted(resp->status, accept)) {
      return std::move(*resp);
    } else {
      LogErrorResponse(*resp, what);
    }
    Pause();
  }
  return Fail("all retry attempts failed");
}

Result<std::string> Post(http_ex::HttpClient& client, std::string_view url, std::string body,
                         std::vector<std::pair<std::string, std::string>> headers, std::string_view what,
                         Accept accept) {
  if (auto parsed = URL::Parse(url); !parsed) {
    return Fail(Wrapf(parsed.error(), "failed to create HTTP request: {}"));
  }
  http_ex::HttpRequest req;
  req.method = "POST";
  req.url = std::string(url);
  req.body = std::move(body);
  req.headers = std::move(headers);
  auto resp = RetryRequest(client, req, what, accept);
  if (!resp) return Fail(Wrapf(resp.error(), "failed to send {} request: {}", what));
  // RetryRequest judges the status alone, so an accepted reply can still have an unreadable body.
  // It is reported, not sent again.
  if (resp->bodyError) {
    return Fail(Errorf("unable to read response body. error: {}", HideURL(resp->bodyError->Message(), url)));
  }
  return std::move(resp->body);
}

}  // namespace morvelin::noti_forwarder::webpost
