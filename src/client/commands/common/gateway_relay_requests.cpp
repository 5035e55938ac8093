/*
 * Sends relayed commands and control requests over HTTP, reads text out of the replies, and
 * obtains platform credentials through a gateway. The two senders return raw bodies without
 * looking at the HTTP status; success is judged afterwards, from the reply's own "status" field,
 * by extractResponse or responseHasLine. Credentials take another route: getJWTViaGateway picks a
 * token exchange or the cached relay login, refuses an empty record and returns the rest as JSON.
 */
#include "client/commands/common/gateway_relay_requests.h"

#include "client/commands/common/gateway_rest.h"
#include "client/config/weburl.h"
#include "client/interfaces.h"
#include "client/relay.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/received_text.h"
#include "infra/http_ex/retry.h"
#include "infra/morvelin_api/common/clients.h"

namespace morvelin::commands {

namespace {

// No tag has omitempty, so the token exchange also sends an empty uid-token and json as false.
struct tempCredsRequest {
  std::string Token;
  std::string UIDToken;
  bool JSON = false;
  void Reflect(reflect::Fields& f) {
    f("Token", Token, R"(json:"token")");
    f("UIDToken", UIDToken, R"(json:"uid-token")");
    f("JSON", JSON, R"(json:"json")");
  }
};

bool emptyCreds(const config::Credentials& c) {
  return c.Token.empty() && c.AuthAccessCredentials.empty() && c.DUZAccessCredentials.empty() &&
         c.KFMsAccessCredentials.empty();
}

}  // namespace

Result<std::string> sendRelayedCommand(const std::string& relayURL, AnyMap body) {
  // The map is taken by value, so this entry replaces a "proxy" already there without changing the
  // caller's copy.
  body["proxy"] = Any::Of(std::string("1"));
  MORVELIN_TRY(payload, json::Marshal(body));
  const std::map<std::string, std::string> headers{{"Content-Type", "application/json"},
                                                   {"Morvelin-Product", "tvx"},
                                                   {"Morvelin-Transaction-Level", "1"}};
  auto client = common::DefaultHTTPClient();
  MORVELIN_TRY(res, http_ex::DoRequestWithRetryOpts(*client, "POST", relayURL, payload, &headers, 3, Seconds(1)));
  if (res.bodyError) return Fail(*res.bodyError);
  return std::move(res.body);
}

Result<std::string> extractResponse(std::string_view body, size_t index) {
  client::CurlOutput reply;
  MORVELIN_TRY_VOID(json::Unmarshal(body, reply));
  if (reply.Status == "success") {
    // A response that is no list, a list too short and an element that is not text all end in the
    // same error below.
    if (const auto* list = reply.Response.As<AnyList>(); list != nullptr && index < list->size()) {
      if (const auto* text = (*list)[index].As<std::string>()) return *text;
    }
    return Fail("Wrong response {}", ReceivedV(reply.Response));
  }
  return Fail("Failure response: {}, body: {}", ReceivedV(reply.Response), CutServerText(body));
}

Result<std::string> sendRequest(const std::string& url, const std::string& method, const urlx::Values& params) {
  MORVELIN_TRY(parsed, config::ParseWebURL(url));
  // Rebuilt from chosen parts, so a query a=1 in the given URL is gone and only params remain.
  // RawPath goes along with Path so that an escaped path keeps its spelling.
  config::WebURL clean;
  clean.Scheme = parsed.Scheme;
  clean.Host = parsed.Host;
  clean.Path = parsed.Path;
  clean.RawPath = parsed.RawPath;
  clean.RawQuery = urlx::Encode(params);
  const std::map<std::string, std::string> headers{{"Morvelin-Product", "tvx"}, {"Morvelin-Transaction-Level", "1"}};
  auto client = common::DefaultHTTPClient();
  MORVELIN_TRY(res, http_ex::DoRequestWithRetryOpts(*client, method, clean.String(), "", &headers, 3, Seconds(1)));
  if (res.bodyError) return Fail(*res.bodyError);
  return std::move(res.body);
}

bool responseHasLine(std::string_view body, std::string_view line) {
  client::CurlOutput reply;
  if (!json::Unmarshal(body, reply) || reply.Status != "success") return false;
  const auto* list = reply.Response.As<AnyList>();
  if (list == nullptr) return false;
  for (const auto& e : *list) {
    const auto* text = e.As<std::string>();
    if (text == nullptr) continue;
    auto b = text->find_first_not_of(" \t\r\n\f\v");
    // The text is all white space and matches only an empty line. Leaving here also keeps npos out
    // of the substr below.
    if (b == std::string::npos) {
      if (line.empty()) return true;
      continue;
    }
    // For two spaces, "ok" and a newline, b is 2 and the last kept character is at 3, so the
    // length is 3 - 2 + 1 = 2.
    auto t = std::string_view(*text).substr(b, text->find_last_not_of(" \t\r\n\f\v") - b + 1);
    if (t == line) return true;
  }
  return false;
}

Result<config::Credentials> getTtokenTempCredsFromGateway(const std::string& relayURL, const std::string& token) {
  tempCredsRequest in;
  in.Token = token;
  auto reply = doMorvelinReq("POST", relayURL, "/v2/get-temp-creds", "get-temp-creds", nullptr, ReqBody::Of(in),
                             nullptr, {200});
  if (reply.Err) return Fail(*reply.Err);
  config::Credentials creds;
  if (auto r = json::Unmarshal(reply.Body, creds); !r) {
    return Fail(Wrapf(r.error(), "failed to decode ssh certificate output: {}"));
  }
  return creds;
}

Result<std::string> getJWTViaGateway(const std::string& relayURL, const std::string& profile) {
  Result<config::Credentials> creds = config::Credentials{};
  // So "t-abc" is exchanged at the gateway, while "team" goes to the cached login. Both ways fill
  // creds, and the checks below serve them alike.
  if (profile.size() > 1 && profile.starts_with("t-")) {
    creds = getTtokenTempCredsFromGateway(relayURL, profile);
  } else if (auto tc = client::GetCachedRelayCreds(relayURL, profile); tc) {
    creds = std::move(tc->creds);
  } else {
    creds = Fail(tc.error());
  }
  if (!creds) return Fail(Wrapf(creds.error(), "unauthorized via gateway: {}"));
  // A reply such as {} can decode without error and leave the record empty, so a successful result
  // alone does not prove that credentials came.
  if (emptyCreds(*creds)) return Fail("Failed to get credentials via gateway");
  return json::Marshal(*creds);
}

}  // namespace morvelin::commands
