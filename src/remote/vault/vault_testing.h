// A Vault on 127.0.0.1 over TLS from a test CA, for the tests of the Vault
// helpers and of the Vault target check: the token's self-lookup and the
// listing of sys/namespaces over a small namespace tree. VAULT_CACERT names
// its CA file (CaFile()).
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "remote/testing/https_fake.h"

namespace morvelin::vault_testing {

using remote_testing::HttpsFake;
using remote_testing::TestCA;

// A Vault with a small namespace tree:
//   (root) -> team-a/ -> x/      team-a/x has no children (404 without errors)
//          -> team-b/            the token may not list team-b
// `noNamespaces` makes it a server without the namespace feature. The token
// "tok-a" looks itself up (in team-a/), except in the `deniedLookup` namespaces.
class FakeVault {
 public:
  FakeVault() : fake_(ca_) {
    pki_testing::TempDir* dir = &dir_;
    caFile_ = dir->Write("ca.pem", ca_.ca.Pem());
    fake_.server().Get("/v1/auth/token/lookup-self", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      const auto token = req.get_header_value("X-Vault-Token");
      if (deniedLookup.contains(req.get_header_value("X-Vault-Namespace"))) {
        res.status = 403;
        return res.set_content(R"({"errors":["permission denied"]})", "application/json");
      }
      if (token == "tok-a") return res.set_content(R"({"data":{"namespace_path":"team-a/"}})", "application/json");
      if (token == "tok-num") return res.set_content(R"({"data":{"namespace_path":5}})", "application/json");
      res.status = 403;
      res.set_content(R"({"errors":["permission denied"]})", "application/json");
    });
    fake_.server().Get("/v1/sys/namespaces", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      if (req.get_param_value("list") != "true") {
        res.status = 405;
        return;
      }
      const auto ns = req.get_header_value("X-Vault-Namespace");
      if (failures_ > 0) {
        --failures_;
        res.status = 500;
        return res.set_content(R"({"errors":["internal error"]})", "application/json");
      }
      if (noNamespaces) {
        res.status = 404;
        return res.set_content(R"({"errors":["1 error occurred:\n\t* unsupported path\n\n"]})", "application/json");
      }
      if (ns == brokenNamespace) {
        res.status = 400;
        return res.set_content(R"({"errors":[)" + json::QuoteString(brokenErrors) + "]}", "application/json");
      }
      if (ns.empty()) return res.set_content(R"({"data":{"keys":["team-a/","team-b/"]}})", "application/json");
      if (ns == "team-a") return res.set_content(R"({"data":{"keys":["x/"]}})", "application/json");
      if (ns == "team-b") {
        res.status = 403;
        return res.set_content(R"({"errors":["1 error occurred:\n\t* permission denied\n\n"]})", "application/json");
      }
      res.status = 404;
      res.set_content(R"({"errors":[]})", "application/json");
    });
    fake_.Start();
  }

  std::string Url() const { return fake_.Url(); }
  const std::string& CaFile() const { return caFile_; }
  // (path, namespace header, token header) of every request, in order.
  std::vector<std::array<std::string, 3>> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  void FailNext(int n) { failures_ = n; }

  std::atomic<bool> noNamespaces = false;
  std::string brokenNamespace = "-";
  // The error the broken namespace's listing is refused with (400).
  std::string brokenErrors = "bad namespace";
  // Namespaces where the token's self-lookup is refused.
  std::set<std::string> deniedLookup;

 private:
  void record(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    requests_.push_back({req.path, req.get_header_value("X-Vault-Namespace"), req.get_header_value("X-Vault-Token")});
  }
  TestCA ca_;
  pki_testing::TempDir dir_;
  std::string caFile_;
  HttpsFake fake_;
  std::mutex mu_;
  std::vector<std::array<std::string, 3>> requests_;
  std::atomic<int> failures_ = 0;
};

}  // namespace morvelin::vault_testing
