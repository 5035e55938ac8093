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

// The policy's test set-up for any fixture: the engine's default settings
// with the confirmation step off, the scripted models and a recording
// logger; Start says why the models could not start ("" when they did).
struct PolicyModels {
  std::string Start() {
    saved = engineSettings();
    EngineSettings s = saved;
    s.validatorConfirmAccepts = false;
    SetEngineSettingsForTesting(s);
    sm = ScriptedModels::Start();
    log::SetLogger(logs);
    return sm ? "" : "the fake model server could not start";
  }
  void Stop() {
    log::SetLogger(nullptr);
    sm.reset();
    SetEngineSettingsForTesting(saved);
  }
  std::unique_ptr<ScriptedModels> sm;
  std::shared_ptr<log::testing::RecordingLogger> logs = std::make_shared<log::testing::RecordingLogger>();
  EngineSettings saved;
};

class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = models_.Start();
    sm = models_.sm.get();
    if (!why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
  }
  void TearDown() override { models_.Stop(); }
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

  PolicyModels models_;
  ScriptedModels* sm = nullptr;
  std::shared_ptr<log::testing::RecordingLogger>& logs = models_.logs;
  const http_ex::CancelContext bg = http_ex::CancelContext::Background();
};

}  // namespace morvelin::kvt::testing
