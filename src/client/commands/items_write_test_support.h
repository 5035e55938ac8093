// A command-line run of the item-writing commands against a recording
// platform double (included by their *_test.cpp files only).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/commands/families.h"
#include "client/profile.h"
#include "client/registry.h"
#include "client/runner.h"
#include "client/test_support.h"

namespace morvelin::commands::testing {

// Records every write the commands send; fails when told to.
class WritesClient : public client::testing::FakeClient {
 public:
  std::vector<types::CreateSecretInput> creates;
  std::vector<types::UpdateSecretValueInput> valueUpdates;
  std::vector<types::RollbackSecretInput> rollbacks;
  std::vector<types::DeleteItemInput> deletes;
  std::optional<Error> createErr, updateErr, rollbackErr, deleteErr;

  Result<types::CreateSecretOutput> CreateSecret(const types::CreateSecretInput& in) override {
    creates.push_back(in);
    if (createErr) return Fail(*createErr);
    return types::CreateSecretOutput{};
  }
  Result<void> UpdateSecretValue(const types::UpdateSecretValueInput& in) override {
    valueUpdates.push_back(in);
    if (updateErr) return Fail(*updateErr);
    return {};
  }
  Result<types::RollbackSecretOutput> RollbackSecret(const types::RollbackSecretInput& in) override {
    rollbacks.push_back(in);
    if (rollbackErr) return Fail(*rollbackErr);
    return types::RollbackSecretOutput{};
  }
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override {
    deletes.push_back(in);
    if (deleteErr) return Fail(*deleteErr);
    return types::DeleteItemOutput{};
  }
};

class ItemWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client::ProfileServices s;
    s.isCacheDisabled = [] { return true; };
    s.getClientProfile = [](const std::string& name, bool) -> Result<config::ClientProfile> {
      config::ClientProfile p;
      p.ProfileName = name;
      return p;
    };
    s.resolveDefaultProfileName = [] { return std::string("default"); };
    s.createClientFromProfile =
        [this](const config::ClientProfile&,
               const std::vector<sdk::ClientOption>&) -> Result<std::shared_ptr<sdk::AdminClient>> {
      return std::shared_ptr<sdk::AdminClient>(platform);
    };
    client::SetProfileServices(s);
    client::RunnerHooks h;
    h.gatewayURL = [] { return std::string(); };
    h.isCurlContext = [] { return false; };
    h.applyTrustedTLSCertificateFile = [](const std::string&) {};
    client::SetRunnerHooks(h);
    RegisterItemWriteCommands(reg);
  }
  void TearDown() override {
    client::ResetProfileServices();
    client::ResetRunnerHooks();
  }

  client::testing::RunOutcome Run(const std::vector<std::string>& args) { return client::testing::RunLine(reg, args); }

  std::shared_ptr<WritesClient> platform = std::make_shared<WritesClient>();
  client::Registry reg;
};

}  // namespace morvelin::commands::testing
