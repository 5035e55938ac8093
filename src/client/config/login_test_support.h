// Test support for the browser logins: a scripted "browser" that receives
// the login link in place of the real one and answers the loopback listener
// with plain HTTP requests, and a recording logger.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/config/browser_login.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "infra/log/log.h"
#include "infra/log/testing.h"

namespace morvelin::config::testing {

// Installs itself as the browser for its lifetime. `onOpen` runs on the
// login's thread with the link; the listener is already up, so it can call
// the loopback address right away.
class ScriptedBrowser {
 public:
  explicit ScriptedBrowser(std::function<void(const std::string& link)> onOpen, bool opens = true)
      : onOpen_(std::move(onOpen)) {
    previous_ = SetBrowserIO(BrowserIO{[this, opens](const std::string& link) -> Result<void> {
                                         links.push_back(link);
                                         if (onOpen_) onOpen_(link);
                                         if (!opens) return Fail("no browser here");
                                         return {};
                                       },
                                       &out});
  }
  ~ScriptedBrowser() { SetBrowserIO(previous_); }

  std::vector<std::string> links;
  std::ostringstream out;

 private:
  std::function<void(const std::string&)> onOpen_;
  BrowserIO previous_;
};

// The query of a URL.
inline urlx::Values QueryOf(const std::string& url) {
  auto q = url.find('?');
  return urlx::ParseQuery(q == std::string::npos ? "" : url.substr(q + 1)).value_or(urlx::Values{});
}
inline std::string Param(const std::string& url, const std::string& key) {
  auto q = QueryOf(url);
  auto it = q.find(key);
  return it == q.end() || it->second.empty() ? "" : it->second.front();
}

// One request as a browser would send it.
inline http_ex::HttpResponse Send(const std::string& method, const std::string& url,
                                  std::vector<std::pair<std::string, std::string>> headers = {},
                                  std::string body = "") {
  http_ex::ClientOptions opts;
  opts.timeout = Seconds(30);
  http_ex::HttpClient client(opts);
  http_ex::HttpRequest req;
  req.method = method;
  req.url = url;
  req.headers = std::move(headers);
  req.body = std::move(body);
  auto res = client.Do(http_ex::CancelContext::Background(), req);
  EXPECT_TRUE(res) << (res ? "" : res.error().Message());
  return res ? *res : http_ex::HttpResponse{};
}

using RecordingLogger = ::morvelin::log::testing::RecordingLogger;

}  // namespace morvelin::config::testing
