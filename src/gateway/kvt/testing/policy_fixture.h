// Test support: the fixture of the policy tests: scripted models, the
// engine's default settings and a recording logger.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/testing/skip.h"
#include "gateway/kvt/settings.h"
#include "gateway/kvt/testing/scripted_models.h"
#include "infra/log/testing.h"

namespace morvelin::kvt::testing {

class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = engineSettings();
    EngineSettings s = saved_;
    s.validatorConfirmAccepts = false;
    SetEngineSettingsForTesting(s);
    sm = ScriptedModels::Start();
    if (!sm) MORVELIN_SKIP_UNLESS_CI("the fake model server could not start");
    log::SetLogger(logs);
  }
  void TearDown() override {
    log::SetLogger(nullptr);
    sm.reset();
    SetEngineSettingsForTesting(saved_);
  }
  void confirmAccepts(bool on) {
    EngineSettings s = engineSettings();
    s.validatorConfirmAccepts = on;
    SetEngineSettingsForTesting(s);
  }
  std::vector<std::string> lines(const std::string& level) const {
    std::vector<std::string> out;
    for (const auto& l : logs->Lines()) {
      if (l.starts_with(level + ": ")) out.push_back(l.substr(level.size() + 2));
    }
    return out;
  }
  // No log line carries the given text.
  void expectNotLogged(const std::string& text) const {
    for (const auto& l : logs->Lines()) EXPECT_EQ(l.find(text), std::string::npos) << l;
  }

  std::unique_ptr<ScriptedModels> sm;
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
  const http_ex::CancelContext bg = http_ex::CancelContext::Background();

 private:
  EngineSettings saved_;
};

}  // namespace morvelin::kvt::testing
