// The fixture of the rotated-secret kind tests: the fake platform seeded
// with the targets and stored rotated secrets a test names, a fake gateway
// started for each test, the command line pointed at it, and reads of the
// create and update bodies it received.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "fake/gateway/fake_gateway.h"
#include "road.h"

namespace morvelin::e2e {

class RotatedSecretRoad : public MainRoad {
 protected:
  explicit RotatedSecretRoad(std::string seed) : seedText_(std::move(seed)) {}

  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << seedText_;
    Start({.kfmCount = 2, .seedFile = seed});
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
  }
  void TearDown() override {
    if (gw_) gw_->Server().Stop();
    MainRoad::TearDown();
  }
  // The words, the fake gateway's address, then more flags.
  std::vector<std::string> Cmd(std::vector<std::string> words, const std::vector<std::string>& more = {}) {
    words.insert(words.end(), {"-u", gw_->BaseUrl()});
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }
  static AnyMap Body(const fake::RecordedRequest& r) {
    auto any = json::ParseAny(r.body);
    return any && any->As<AnyMap>() ? *any->As<AnyMap>() : AnyMap{};
  }
  // A member as JSON text; "<absent>" when missing.
  static std::string Text(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? "<absent>" : json::Marshal(it->second).value_or("?");
  }
  static AnyMap Member(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    return it != m.end() && it->second.As<AnyMap>() ? *it->second.As<AnyMap>() : AnyMap{};
  }
  AnyMap LastCreate() {
    auto posts = gw_->Requests("POST", "/config/rotated_secret");
    return posts.empty() ? AnyMap{} : Body(posts.back());
  }
  AnyMap LastUpdate() {
    auto puts = gw_->Requests("PUT", "/config/rotated_secret/value");
    return puts.empty() ? AnyMap{} : Body(puts.back());
  }
  // Creates and updates the gateway received.
  size_t Sent() {
    return gw_->Requests("POST", "/config/rotated_secret").size() +
           gw_->Requests("PUT", "/config/rotated_secret/value").size();
  }
  // The refusals of one table: each exits 1 with its message on standard
  // error and nothing on standard output, shows no "s3cr3t-Fy5Kw9Tb3N", and nothing
  // reaches the gateway.
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  void ExpectRefused(const std::vector<Refusal>& cases) {
    const size_t before = Sent();
    for (const Refusal& c : cases) {
      auto r = Run(c.args);
      EXPECT_EQ(r.exitCode, 1) << c.message;
      EXPECT_EQ(r.out, "") << c.message;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("s3cr3t-Fy5Kw9Tb3N"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Sent(), before);
  }
  // The command relayed to the gateway (MORVELIN_GATEWAY_URL set): the body
  // of the relayed command, and the run's result.
  std::pair<AnyMap, ProcessResult> Relayed(const std::vector<std::string>& args) {
    auto o = Options();
    std::erase(o.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    o.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--token", "t-caller"});
    auto r = RunMorvelin(all, o);
    auto sent = gw_->Requests("POST", "/");
    return {sent.empty() ? AnyMap{} : Body(sent.back()), r};
  }

  TempDir seedDir_;
  std::string seedText_;
  std::unique_ptr<fake::FakeGateway> gw_;
};

}  // namespace morvelin::e2e
