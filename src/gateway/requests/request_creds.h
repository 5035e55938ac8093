// A caller's platform credentials from an incoming gateway request (context,
// headers, cookies), the headers every platform call for that request
// carries, the per-request client, and the caller's original address.
// Failures that must end the request carry an HttpException or a FatalError
// payload (infra/utils); the gateway's request layer turns them into replies.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "gateway/requests/request.h"
#include "infra/morvelin_api/auth/creds.h"
#include "sdk/client.h"

namespace morvelin::gateway::requests {

using http_ex::Header;

// "Client credentials not found": one value, returned wherever no
// credentials could be had (test with Is).
const Error& ErrClientCredsNotFound();

Result<Credentials> ExtractCredentials(const Request& req, const std::string& authURL, const Header& customHeaders);
// The credentials record in the context (shared: changes are seen by later readers).
Result<std::shared_ptr<Credentials>> ExtractCredsFromRequestContext(const Request& req);
Result<std::string> GetCredsFromHeader(const Request& req);
Result<Credentials> extractCredsFromHeader(const Request& req, const std::string& authURL,
                                           const Header& customHeaders);
void attachTempTokenFromRequest(const Request& req, Credentials& creds);
std::string tempTokenFromRequest(const Request& req);
// On a failing cookie read the partly filled record comes back beside the error.
struct CookieCreds {
  Credentials creds;
  std::optional<Error> err;
};
CookieCreds ExtractCredsFromCookie(const Request& req, const std::string& authURL, const Header& customHeaders);
Result<std::string> readCookie(const Request& req, const std::string& name);
std::optional<Header> extractTvxHeaders(const Header* headers);
Header GetCustomHeaders(const Request& req, const std::string& clusterIdentity, const std::string& gatewayAddress);

// What the per-request client is built from.
using CredentialExtractor = std::function<Result<Credentials>(const Request& req, const std::string& authURL)>;
struct ClientBuildOptions {
  CredentialExtractor extractor;
  std::string duzURL;
  std::string authURL;
  std::shared_ptr<sdk::CustomerFragmentsConfigJson> customerFragments;
  bool disableDNSOptimization = false;
  std::function<bool()> saasHealthCheck;
};
Result<std::shared_ptr<sdk::AdminClient>> GetMorvelinClient(const Request& req, const ClientBuildOptions& opts,
                                                            const std::string& clusterIdentity,
                                                            const std::string& gatewayAddress);

Request SetCredsToRequestContext(const Request& req, const Credentials& creds);
Result<auth::Token> AuthTokenFromContext(const RequestContext* ctx);

// ---- reading account-service credentials without verifying them ----
Result<std::string> ClientDetailsFromCreds(const std::string& duzCreds);
Result<auth::Claims> ExtractClaimsFromCreds(const std::string& creds);
Result<std::map<std::string, std::vector<std::string>>> extractSubClaimsFromClaims(const auth::Claims& claims);

// The caller's address as forwarded: "10.0.0.1:443, 10.0.0.2:443".
std::string ExtractRemoteAddr(const Request& req);

// ---- the gateway-level authentication of a caller ----
struct RequestCreds {
  Credentials creds;
  bool fromCookie = false;
  auth::Token token;
};
Result<RequestCreds> getCredsFromRequest(const Request& req);
Result<void> validateRunIdFromCookie(const Request& req);

}  // namespace morvelin::gateway::requests
