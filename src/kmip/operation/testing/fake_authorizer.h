// Test support: an Authorizer that allows or refuses per item path and
// operation, reports a refusal as an AuthorizationError, gives one KMIP
// client (or none) and a root folder, and records what it was asked.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kmip/capabilities.h"
#include "kmip/operation/dispatcher.h"

namespace morvelin::kmip::operation::testing {

class FakeAuthorizer : public Authorizer {
 public:
  std::string root = "/kmip/srv";
  std::optional<Error> rootError;
  // The client of every session; null: none is found.
  std::shared_ptr<types::KMIPClient> client = std::make_shared<types::KMIPClient>();
  std::optional<Error> clientError;
  // Refused (path, operation) pairs; every other pair is allowed.
  std::set<std::pair<std::string, std::string>> refused;
  // A failing decision for every request (not a refusal).
  std::optional<Error> decisionError;

  struct Asked {
    std::string path;
    std::string operation;
    Session session;
  };

  Result<void> Authorize(const std::string& itemPath, const rbac::Operation& operation,
                         const Session& session) override {
    {
      std::lock_guard lock(mu_);
      asked_.push_back({itemPath, operation, session});
    }
    if (decisionError) return Fail(*decisionError);
    if (refused.contains({itemPath, operation}))
      return Fail(NewAuthorizationError("client may not " + operation + " " + itemPath));
    return {};
  }
  Result<std::shared_ptr<const types::KMIPClient>> KmipClientFromSession(const Session&) override {
    if (clientError) return Fail(*clientError);
    return std::shared_ptr<const types::KMIPClient>(client);
  }
  Result<std::string> Root() override {
    if (rootError) return Fail(*rootError);
    return root;
  }

  std::vector<Asked> Asks() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Asked> asked_;
};

}  // namespace morvelin::kmip::operation::testing
