// The shared platform client of the MCP tools: one V2 REST client for the
// V2 API of one gateway, found by probing the URL the user gave, built once
// before serving.
//
//   MORVELIN_TRY(c, NewMorvelinClient({{"MORVELIN_ACCESS_TYPE", "token"},
//                                      {"MORVELIN_GW_API_URL", "https://gw:8000"}}));
//   ... SharedMorvelinClient()->MorvelinApi->ListItemsExecute(...) ...
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "api_client/client.h"
#include "api_client/operations.h"
#include "core/error.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::commands::mcptools {

// The platform's hosted API, used when no gateway URL is set.
inline constexpr std::string_view kPublicApiEndpoint = "https://api.morvelin.io";
// The time-out of every request of the shared client.
inline constexpr Duration kClientTimeout = Seconds(55);
// The time-out of one probe of a gateway URL.
inline constexpr Duration kProbeTimeout = Seconds(5);

struct MorvelinClient {
  std::map<std::string, std::string> MorvelinConfig;
  std::shared_ptr<http_ex::HttpClient> HTTPClient;
  api_client::Configuration Config;
  std::unique_ptr<api_client::APIClient> API;
  api_client::V2ApiService* MorvelinApi = nullptr;
};

// Builds the client from the settings ("MORVELIN_GW_API_URL",
// "MORVELIN_ACCESS_TYPE") and the environment ("MORVELIN_GW_CERTIFICATE",
// PEM or base64 of PEM: the only trusted roots; "MORVELIN_GW_CERTIFICATE_HOST":
// the name the gateway's certificate is checked against instead of the
// URL's host); on success it becomes the
// shared client. A failure leaves the shared client as it was.
Result<std::shared_ptr<MorvelinClient>> NewMorvelinClient(const std::map<std::string, std::string>& settings);
// The client built last (nullptr before the first).
std::shared_ptr<MorvelinClient> SharedMorvelinClient();

// The V2 API base URL of a gateway URL: the URL itself, with its scheme
// switched for a local host without port, or with "/api/v2" or "/v2"
// added or taken off, whichever answers first.
Result<std::string> v2Url(const std::string& url, http_ex::HttpClient* client);
// No error when POST <url>/version answers as a V2 API.
Result<void> sendReq(const std::string& url, http_ex::HttpClient* client);

struct HostAndScheme {
  std::string host;  // without port
  std::string scheme;
};
Result<HostAndScheme> GetHostname(const std::string& url);
// "https://<host>" or "http://<host>", whichever answers below 500.
Result<std::string> DetectScheme(const std::string& host);

}  // namespace morvelin::commands::mcptools
