// Test helpers for clients built on static credentials: no login, no request
// until an operation runs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/urlx.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal::testclient {

// Credentials valid until 2100 with the given account-service part.
inline Credentials LiveCreds(const std::string& duz = "duz-creds") {
  Credentials c;
  c.AuthAccessCredentials = "auth-creds";
  c.DUZAccessCredentials = duz;
  c.KFMsAccessCredentials = "kfm-creds";
  c.Expiry = 4102444800;
  return c;
}

// Account-service credentials with these claims and a signature nobody checks.
inline std::string UnsignedJWT(const std::map<std::string, std::string>& claims) {
  return urlx::Base64RawURLEncode(R"({"alg":"ES256","typ":"JWT"})") + "." +
         urlx::Base64RawURLEncode(json::Marshal(claims).value()) + ".c2ln";
}

// A client on static credentials; the authentication URL defaults to a port
// where nothing listens.
inline Result<std::shared_ptr<ClientImpl>> NewStaticClient(
    const Credentials& creds, const std::string& duzURL, std::vector<Option> opts = {},
    const std::string& authURL = "http://127.0.0.1:9") {
  opts.insert(opts.begin(), WithStaticCreds(creds, "p-static"));
  opts.push_back(WithAuthURL(authURL));
  MORVELIN_TRY(c, NewClient(NewConfig(duzURL, opts)));
  return std::dynamic_pointer_cast<ClientImpl>(c);
}

}  // namespace morvelin::sdk::internal::testclient
