// A command-line run of the item-writing commands against a recording
// platform double (included by their *_test.cpp files only).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/commands/common/families.h"
#include "client/commands/common/items_read_test_support.h"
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
  // The account defines no custom fields unless a test says otherwise.
  types::ListAccountCustomFieldOutput customFieldDefs;
  Result<std::optional<types::ListAccountCustomFieldOutput>> ListAccountCustomFields(
      const std::string&, const std::string&) override {
    return std::optional<types::ListAccountCustomFieldOutput>(customFieldDefs);
  }
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override {
    deletes.push_back(in);
    if (deleteErr) return Fail(*deleteErr);
    return types::DeleteItemOutput{};
  }
};

using ItemWriteTest = ItemCommandTest<WritesClient, RegisterItemWriteCommands>;

}  // namespace morvelin::commands::testing
