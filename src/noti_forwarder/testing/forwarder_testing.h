// What the forwarder tests share: events, the recorded pauses between
// attempts and the recorded log.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/log/testing.h"
#include "noti_forwarder/noti_forwarder.h"
#include "noti_forwarder/webpost/webpost.h"

namespace morvelin::noti_forwarder::testing {

// The fixed values here are spelled out in the tests' expected messages, so a change must be made
// in both places. An empty payloadJson leaves the payload unset, which differs from "{}", a
// payload that is present but has no keys.
inline duz::EventForwardData Event(std::string type, std::string level = "warning", std::string payloadJson = "") {
  duz::EventForwardData e;
  e.ItemId = 42;
  e.ItemName = "/team/db-pass";
  e.ItemType = "static-secret";
  e.ItemDisplayID = "disp-1";
  e.EventType = std::move(type);
  e.EventId = 7;
  e.EventLevel = std::move(level);
  if (!payloadJson.empty()) e.Payload = json::ParseAny(payloadJson).value();
  return e;
}

inline duz::SingleEventData Single(duz::EventForwardData e) {
  duz::SingleEventData d;
  d.Forwarder.ForwarderName = "fw-1";
  d.Event = std::move(e);
  return d;
}

// Records the pauses between attempts instead of sleeping, and the log.
class ForwarderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback holds a pointer to this fixture, so TearDown must remove it before the fixture
    // is destroyed. The lock lets a pause be recorded from a thread other than the test's.
    webpost::SetPauseForTesting([this](Duration d) {
      std::lock_guard lock(mu_);
      pauses_.push_back(d);
    });
    log::SetLogger(logger_);
  }
  void TearDown() override {
    webpost::SetPauseForTesting({});
    log::SetLogger(nullptr);
  }
  std::vector<Duration> Pauses() {
    std::lock_guard lock(mu_);
    return pauses_;
  }
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> out;
    for (const auto& l : logger_->Lines()) {
      // Seven is the length of "ERROR: ", so "ERROR: boom" is returned as "boom".
      if (l.starts_with("ERROR: ")) out.push_back(l.substr(7));
    }
    return out;
  }
  std::shared_ptr<log::testing::RecordingLogger> logger_ = std::make_shared<log::testing::RecordingLogger>();

 private:
  std::mutex mu_;
  std::vector<Duration> pauses_;
};

// A failure and a reply that is not a string both give "", so a comparison with the expected text
// fails without a crash.
inline std::string ReplyText(const Result<Any>& r) {
  if (!r) return "";
  const auto* s = r->As<std::string>();
  return s != nullptr ? *s : "";
}

}  // namespace morvelin::noti_forwarder::testing
