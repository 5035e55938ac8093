#include "client/commands/common/gateway_relay_requests.h"

#include "client/commands/common/gateway_rest.h"
#include "client/interfaces.h"
#include "client/relay.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "infra/http_ex/retry.h"
#include "infra/morvelin_api/common/clients.h"

namespace morvelin::commands {

namespace {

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
    if (const auto* list = reply.Response.As<AnyList>(); list != nullptr && index < list->size()) {
      if (const auto* text = (*list)[index].As<std::string>()) return *text;
    }
    return Fail("Wrong response {}", gofmt::FormatV(reply.Response));
  }
  return Fail("Failure response: {}, body: {}", gofmt::FormatV(reply.Response), body);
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
  if (profile.size() > 1 && profile.starts_with("t-")) {
    creds = getTtokenTempCredsFromGateway(relayURL, profile);
  } else if (auto tc = client::GetCachedRelayCreds(relayURL, profile); tc) {
    creds = std::move(tc->creds);
  } else {
    creds = Fail(tc.error());
  }
  if (!creds) return Fail(Wrapf(creds.error(), "unauthorized via gateway: {}"));
  if (emptyCreds(*creds)) return Fail("Failed to get credentials via gateway");
  return json::Marshal(*creds);
}

}  // namespace morvelin::commands
