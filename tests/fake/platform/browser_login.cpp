/*
 * Plays the platform's side of a browser sign-in for a command-line client, in four steps that
 * each need the result of the one before. A pushed request is stored under a new request_uri,
 * opening a login page with that uri yields a code, exchanging the code with its verifier yields a
 * token, and the token yields system credentials. One Pages object holds the three maps that link
 * the steps, guarded by its mutex and shared by the route handlers. The access id given in the
 * first step travels through the maps and decides whose credentials come out at the end.
 */
#include "fake/platform/browser_login.h"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <map>
#include <memory>
#include <mutex>

#include "core/json.h"
#include "core/reflect.h"
#include "core/urlx.h"
#include "fake/platform/credentials.h"

namespace morvelin::fake {
namespace {

// In seconds; Push stores it as a deadline and also reports it to the client as expires_in.
constexpr int64_t kRequestLifetime = 600;
constexpr int64_t kTokenLifetime = 3600;

// Copied whole from the pushed entry to the code's entry, so Exchange can compare the verifier and
// the redirect address with what was pushed at the start.
struct PushedRequest {
  std::string CodeChallenge, CodeChallengeMethod, State, RedirectURI, AccessID;
  void Reflect(reflect::Fields& f) {
    f("CodeChallenge", CodeChallenge, R"(json:"code_challenge")");
    f("CodeChallengeMethod", CodeChallengeMethod, R"(json:"code_challenge_method")");
    f("State", State, R"(json:"state")");
    f("RedirectURI", RedirectURI, R"(json:"redirect_uri")");
    f("AccessID", AccessID, R"(json:"access_id")");
  }
};

struct CodeExchange {
  std::string AuthCode, CodeVerifier, RedirectURI;
  void Reflect(reflect::Fields& f) {
    f("AuthCode", AuthCode, R"(json:"auth_code")");
    f("CodeVerifier", CodeVerifier, R"(json:"code_verifier")");
    f("RedirectURI", RedirectURI, R"(json:"redirect_uri")");
  }
};

// The texts are this file's own, so they need no escaping.
Reply Refuse(int status, std::string_view error, std::string_view message) {
  // The format string doubles the braces that belong to the JSON itself; the two single pairs take
  // the error and the message.
  return Reply::Json(status, fmt::format(R"({{"error":"{}","message":"{}"}})", error, message));
}

std::string First(const RecordedRequest& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() || it->second.empty() ? std::string() : it->second.front();
}

// The redirect addresses the platform allows for command-line logins:
// plain HTTP to 127.0.0.1 with any port, path "/".
bool LoopbackRedirect(const std::string& uri) {
  const std::string prefix = "http://127.0.0.1:";
  if (!uri.starts_with(prefix) || !uri.ends_with("/")) return false;
  std::string port = uri.substr(prefix.size(), uri.size() - prefix.size() - 1);
  return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
}

// The 32 digest bytes encode to 43 characters without padding, which is the challenge length Push
// insists on.
std::string S256(const std::string& verifier) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d);
  return urlx::Base64RawURLEncode(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

// Opaque values that may stand in the page as they are: URL-safe base64.
bool UrlSafe(const std::string& v) {
  return !v.empty() &&
         v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
             std::string::npos;
}

struct Pages {
  FakeAuthService* auth = nullptr;
  std::mutex mu;
  struct Pushed {
    PushedRequest req;
    int64_t expires = 0;
  };
  std::map<std::string, Pushed> pushed;        // by request_uri
  std::map<std::string, PushedRequest> codes;  // by code, until exchanged
  std::map<std::string, std::string> tokens;   // token -> access id

  Reply Push(const RecordedRequest& r) {
    PushedRequest req;
    if (!json::Unmarshal(r.body, req)) return Refuse(400, "invalid_request", "malformed request");
    // State is limited to the URL-safe alphabet here because Page later writes it into an HTML
    // attribute without escaping. The redirect address, checked next, is written the same way, so
    // loosening either check means adding escaping there.
    if (req.CodeChallengeMethod != "S256" || req.CodeChallenge.size() != 43 || !UrlSafe(req.State) ||
        req.AccessID.empty()) {
      return Refuse(400, "invalid_request", "challenge, state and access id are required");
    }
    if (!LoopbackRedirect(req.RedirectURI)) return Refuse(400, "invalid_request", "redirect_uri not allowed");
    std::string uri = "urn:morvelin:par:" + platform::RandomHex(16);
    std::lock_guard lk(mu);
    pushed[uri] = {req, platform::UnixNow() + kRequestLifetime};
    return Reply::Json(
        201, R"({"request_uri":")" + uri + R"(","expires_in":)" + std::to_string(kRequestLifetime) + "}");
  }

  // The page after a successful sign-in: the code goes back to the command
  // line's listener by a form post.
  Reply Page(const RecordedRequest& r) {
    PushedRequest req;
    std::string code = platform::RandomHex(16);
    {
      // Lookup, checks and the new code's entry share one lock, since the iterator points into the
      // map. The request is copied out so that the HTML can be built after the lock is released.
      std::lock_guard lk(mu);
      auto it = pushed.find(First(r, "request_uri"));
      // The deadline second itself still counts: a request pushed at 1000 expires at 1600 and is
      // refused from 1601 on.
      if (it == pushed.end() || it->second.expires < platform::UnixNow()) {
        return Refuse(400, "invalid_request", "unknown or expired request_uri");
      }
      req = it->second.req;
      // The link repeats the access id of the pushed request, and both must agree; form_post is
      // the one response mode the page below implements.
      if (First(r, "access_id") != req.AccessID || First(r, "response_mode") != "form_post") {
        return Refuse(400, "invalid_request", "the link does not match the pushed request");
      }
      codes[code] = req;
    }
    Reply page;
    page.status = 200;
    page.contentType = "text/html; charset=utf-8";
    page.body =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Signed in</title></head>\n"
        "<body onload=\"document.forms[0].submit()\">\n<form method=\"post\" action=\"" +
        req.RedirectURI + "\">\n<input type=\"hidden\" name=\"auth_code\" value=\"" + code +
        "\">\n<input type=\"hidden\" name=\"state\" value=\"" + req.State +
        "\">\n<noscript><button type=\"submit\">Continue</button></noscript>\n</form>\n</body></html>\n";
    return page;
  }

  Reply Exchange(const RecordedRequest& r) {
    CodeExchange ex;
    if (!json::Unmarshal(r.body, ex)) return Refuse(400, "invalid_request", "malformed request");
    PushedRequest req;
    {
      std::lock_guard lk(mu);
      auto it = codes.find(ex.AuthCode);
      if (it == codes.end()) return Refuse(400, "invalid_grant", "unknown or used code");
      req = it->second;
      // The code is removed before the verifier is checked, so a failed exchange uses it up as
      // well, and two concurrent exchanges cannot both find it.
      codes.erase(it);
    }
    if (S256(ex.CodeVerifier) != req.CodeChallenge || ex.RedirectURI != req.RedirectURI) {
      return Refuse(400, "invalid_grant", "the verifier or redirect address does not match");
    }
    // Temporary tokens read "t-...".
    std::string token = "t-" + platform::RandomHex(16);
    {
      std::lock_guard lk(mu);
      tokens[token] = req.AccessID;
    }
    // The expiry is an absolute time by the auth service's clock, while pushed requests are timed
    // by platform::UnixNow.
    return Reply::Json(200, R"({"token":")" + token + R"(","expires_at":)" +
                                std::to_string(auth->Now() + kTokenLifetime) + "}");
  }

  Reply TempCreds(const RecordedRequest& r) {
    std::string accessId;
    {
      // A token not found here is handed to the auth service while this lock is still held, so
      // that call must not come back into this object. For a known token the lock is released
      // before credentials are issued.
      std::lock_guard lk(mu);
      auto it = tokens.find(r.Header("morvelinaccesstoken"));
      // Tokens of the service's own temporary-token route.
      if (it == tokens.end()) return auth->TempCreds(r);
      accessId = it->second;
    }
    return auth->IssueSystemCredentials(accessId);
  }
};

}  // namespace

void AddBrowserLoginPages(FakeAuthService& auth) {
  // The handlers' copies of this pointer keep the state alive after the function returns. The auth
  // service is held by plain address, so it must outlive every request served through these
  // routes.
  auto pages = std::make_shared<Pages>();
  pages->auth = &auth;
  auto& s = auth.Server();
  s.Route("POST", "/auth/par", [pages](const RecordedRequest& r) { return pages->Push(r); });
  // The three login paths behave alike: which one the client opens makes no difference to the
  // checks or to the page returned.
  for (const char* path : {"/saml-login", "/oidc-login", "/auth-cert"}) {
    s.Route("GET", path, [pages](const RecordedRequest& r) { return pages->Page(r); });
  }
  s.Route("POST", "/exchange-auth-code", [pages](const RecordedRequest& r) { return pages->Exchange(r); });
  s.Route("GET", "/get-tmp-creds", [pages](const RecordedRequest& r) { return pages->TempCreds(r); });
}

}  // namespace morvelin::fake
