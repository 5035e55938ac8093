// An incoming gateway request as the credential code reads it: method, path,
// headers under their canonical names, the remote address ("host:port") and
// the values its context carries. request_httplib.h builds one from the
// HTTP server's request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infra/http_ex/http_client.h"
#include "infra/morvelin_api/auth/creds.h"

namespace morvelin::gateway::requests {

using Credentials = auth::SystemAccessCredentialsReplyObj;

// The values a request's context may carry, each under its own key: the
// caller's credentials ("creds"), a verified token
// ("context_key_auth_token") and the access id of an API-key login.
struct RequestContext {
  std::shared_ptr<Credentials> creds;
  std::shared_ptr<auth::Token> authToken;
  std::string apiKeyAccessId;
};

struct Request {
  std::string Method = "GET";
  std::string Path;
  http_ex::Header Headers;
  std::string RemoteAddr;
  // Null stands for the empty, never-cancelled context.
  std::shared_ptr<const RequestContext> Context;

  // First value of a header (any capitalisation), "" when absent.
  std::string Header(std::string_view name) const;
  std::vector<std::string> HeaderValues(std::string_view name) const;
  // The cookies of the "Cookie" headers, in order, parsed as browsers send them.
  std::vector<std::pair<std::string, std::string>> Cookies() const;
  // The first cookie of the name; an error "http: named cookie not present".
  Result<std::string> Cookie(std::string_view name) const;
};

}  // namespace morvelin::gateway::requests
