// Logging in through a gateway relay: the client posts a relayed "auth"
// command with the profile's access parameters, and the gateway answers with
// a platform token and, on request ("debug"), the full credentials. Also the
// one HTTP call every relay request goes through, with its fixed headers.
//
//   MORVELIN_TRY(login, GetCredsfromCURLWithProfile(relayURL, profile, true, ""));
//   if (login.creds && !login.creds->RequiredMFA.empty()) ... GetCredsfromCURLWithMFA(...)
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "client/config/credentials.h"
#include "client/config/profile.h"
#include "client/config/prompts.h"
#include "client/config/relay_creds.h"
#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::http_ex {
class HttpClient;
}

namespace morvelin::config {

// The gateway's reply to a relayed login.
struct AuthCurlResponse {
  std::string Status;  // "failure" marks a failed login
  std::string Command;
  Any Response;  // the error of a failure; the debug lines
  std::string Token;
  std::string RequiredMFA;
  std::string ExpirationTime;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Status", Status, R"(json:"status")");
    f("Command", Command, R"(json:"command")");
    f("Response", Response, R"(json:"response")");
    f("Token", Token, R"(json:"token")");
    f("RequiredMFA", RequiredMFA, R"(json:"required_mfa,omitempty")");
    f("ExpirationTime", ExpirationTime, R"(json:"expiration,omitempty")");
  }
};

// One relayed login: the token the gateway issued and, under the debug
// switch, the credentials it sent along. A second factor demanded by the
// gateway gives an empty token and credentials with only RequiredMFA.
struct CurlLoginResult {
  std::string token;
  std::optional<Credentials> creds;
};

// Payload of the "failed to decode creds: ..." error: the reply's token,
// which the caller still gets beside that failure (As<CurlLoginToken>).
struct CurlLoginToken {
  std::string token;
};

// Where a relayed login gets the cloud identities and service-account token
// a profile does not hold. The SDK's token fetchers are installed here;
// until then the cloud ones fail. The k8s reader defaults to reading the
// file (the standard in-pod path when empty), trimmed.
struct RelayIdentitySources {
  std::function<Result<std::string>()> awsIam;
  std::function<Result<std::string>()> aliCloud;
  // The machine's default Azure identity for a cloud (no object id).
  std::function<Result<std::string>(const std::string& azureCloud)> azureAD;
  // The identity token for an audience from the machine's default GCP
  // credentials ("could not find any default GCP credentials" without any).
  std::function<Result<std::string>(const std::string& audience)> gcp;
  std::function<Result<std::string>(const std::string& path)> k8sServiceAccountJWT;
};
// Replaces the sources (unset members keep the current ones) and returns
// the previous ones.
RelayIdentitySources SetRelayIdentitySources(RelayIdentitySources sources);

// The audience of GCP identities when a profile names none.
inline constexpr std::string_view kDefaultGCPAudience = "morvelin.io";

// The access part of a relayed login by access type. Fetches the cloud
// identity / service-account token the profile lacks and stores it in the
// caller's profile (base64 for cloud identities).
Result<std::map<std::string, std::string>> buildCurlAccessParams(ClientProfile& profile);

// One relayed login ("otp" empty when there is no one-time password).
Result<CurlLoginResult> GetCredsfromCURLWithProfile(const std::string& gatewayURL, ClientProfile& profile,
                                                    bool debug, const std::string& otp);
// Asks "OTP Code:" and repeats the relayed login with the answer.
Result<CurlLoginResult> GetCredsfromCURLWithMFA(const std::string& gatewayURL, ClientProfile& profile,
                                                bool debug, Prompter& prompter);

// The credentials in the first debug line that begins with "Creds" (its
// second blank-separated field, JSON). "Creds not found" without one.
Result<Credentials> DecodeCreds(const AnyList& lines);

// A relay request on the request layer's default client.
Result<std::string> SendCURLRequest(const std::string& method, const std::string& url,
                                    const std::string& body);
// A relay request on the given client: the relay headers ("Content-Type",
// "X-Forwarded-For", "Morvelinclienttype: cli"), no connection reuse, and
// the reply body whatever the status.
Result<std::string> doCURLRequest(http_ex::HttpClient& client, const std::string& method,
                                  const std::string& url, const std::string& body);

// The machine's first global unicast address ("" when none).
std::string getIP();

// GetCredsfromCURLWithProfile in the shape the relay-credentials cache
// takes (relay_creds.h): the debug credentials, or none.
RelayLogin GatewayRelayLogin();

}  // namespace morvelin::config
