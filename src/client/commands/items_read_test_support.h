// The fixture shared by the tests of the item commands: a registry with one
// family of commands over a fake platform, with every client of the run being
// that platform (included by *_test.cpp only).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/commands/families.h"
#include "client/test_support.h"

namespace morvelin::commands::testing {

template <class Platform, void (*RegisterFamily)(client::Registry&) = RegisterItemReadCommands>
class ItemCommandTest : public ::testing::Test {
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
      clientsBuilt++;
      return std::shared_ptr<sdk::AdminClient>(platform);
    };
    client::SetProfileServices(s);
    client::RunnerHooks h;
    h.gatewayURL = [] { return std::string(); };
    h.isCurlContext = [] { return false; };
    h.applyTrustedTLSCertificateFile = [](const std::string&) {};
    client::SetRunnerHooks(h);
    RegisterFamily(reg);
  }
  void TearDown() override {
    client::ResetProfileServices();
    client::ResetRunnerHooks();
  }

  client::testing::RunOutcome Run(const std::vector<std::string>& args) { return client::testing::RunLine(reg, args); }

  std::shared_ptr<Platform> platform = std::make_shared<Platform>();
  int clientsBuilt = 0;
  client::Registry reg;
};

}  // namespace morvelin::commands::testing
