// A Salesforce org's REST API for tests, installed on a FakeServer:
//
//   fake::SalesforceOrg org(*srv, {.clientId = "client-1", ..., .certKeyPem = key});
//   ... the client talks to srv ...
//   org.Secrets();   // every tenant secret created, unwrapped
//
// POST /services/oauth2/token: the password grant with the known client,
//   user and password (the password with the security token appended), or
//   the JWT bearer grant whose assertion verifies (RS256) with the app's
//   public key and names the client, the user, the production login
//   audience and a time window holding now; 200 with the token kToken,
//   else 400 "invalid_grant".
// POST /services/data/v54.0/sobjects/TenantSecret with "Bearer <kToken>":
//   the secret in lines of at most 64 characters, unwrapped (RSA-OAEP with
//   SHA-1) with the certificate's private key, its "SecretValueHash" the
//   SHA-256 of the plain secret; 201 {"id":"sec-<n>"}, else 400.
// PATCH .../TenantSecret/<id>: 204. GET /services/data/v54.0/query: 200
//   with the records "old-1" and "old-2".
// FailNext(n) answers the next n requests of any route with a 500.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "fake/fake_server.h"

namespace morvelin::fake {

struct SalesforceOrgOptions {
  std::string clientId, clientSecret, username, password;
  std::string appPublicKeyPem;  // verifies the JWT bearer assertions
  std::string certKeyPem;       // the private key of the org's certificate
};

class SalesforceOrg {
 public:
  static constexpr const char* kToken = "at-1";

  SalesforceOrg(FakeServer& srv, SalesforceOrgOptions opts);
  void FailNext(int n);
  // The plain secrets of the tenant secrets created, in order.
  std::vector<std::string> Secrets() const;
  // Why the last refused request was refused ("" when none was).
  std::string LastRefusal() const;

 private:
  struct State {
    SalesforceOrgOptions opts;
    std::atomic<int> failures = 0;
    mutable std::mutex mu;
    std::vector<std::string> secrets;
    std::string refusal;
  };
  std::shared_ptr<State> state_;
};

}  // namespace morvelin::fake
