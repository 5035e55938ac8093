// A gateway Request from the HTTP server's request (header-only, so that
// only the code that serves requests includes the server library).
#pragma once

#include <httplib.h>

#include "core/urlx.h"
#include "gateway/requests/request.h"

namespace morvelin::gateway::requests {

inline Request FromHttplib(const httplib::Request& r, std::shared_ptr<const RequestContext> ctx = nullptr) {
  Request out;
  out.Method = r.method;
  out.Path = r.path;
  for (const auto& [name, value] : r.headers) {
    // The server adds these itself; they are not the caller's headers.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    out.Headers[urlx::CanonicalHeaderKey(name)].push_back(value);
  }
  bool v6 = r.remote_addr.find(':') != std::string::npos;
  out.RemoteAddr = (v6 ? "[" + r.remote_addr + "]" : r.remote_addr) + ":" + std::to_string(r.remote_port);
  out.Context = std::move(ctx);
  return out;
}

}  // namespace morvelin::gateway::requests
