// The detection service client: GraphQL queries and requests passed through
// to the service. Requests never go to a read replica; each carries the
// caller's detection credentials in "VqxAccessCreds", a JSON content type
// and the gateway's custom headers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "core/urlx.h"
#include "infra/morvelin_api/common/request.h"

namespace morvelin::vqx {

struct GraphqlQueryOutput {
  AnyMap Data;
  void Reflect(reflect::DeferredFields auto& f) { f("Data", Data, R"(json:"data")"); }
};

// What ProxyRequest hands back: the reply body and status, and the error of
// a refused or failed request.
struct ProxyReply {
  std::string Body;
  int StatusCode = 0;
  std::optional<Error> Err;
};

class API {
 public:
  virtual ~API() = default;
  virtual std::string GetVqxServiceUrl() const = 0;
  virtual Result<GraphqlQueryOutput> GraphqlQuery(const std::string& creds, const std::string& body) = 0;
  virtual Result<void> Health() = 0;
  // Accepts 200, 201, 204 and 202; an address that does not parse gives
  // status 500.
  virtual ProxyReply ProxyRequest(const std::string& creds, const std::string& method,
                                  const std::string& path, const urlx::Values& query,
                                  const std::string& body) = 0;
  virtual Result<void> Status() = 0;
};

using HeaderMap = std::map<std::string, std::vector<std::string>>;

struct Config {
  common::APIConfig apiConfig;
  std::string Url;
  std::string Protocol = "https";
  HeaderMap customHeaders;
};
using Option = std::function<void(Config&)>;

std::shared_ptr<API> NewAPI(std::string url, const std::vector<Option>& opts = {});
// Headers added to every request where no header of exactly that name is
// set; never the credentials or the content type.
Option WithCustomHeaders(HeaderMap headers);

}  // namespace morvelin::vqx
