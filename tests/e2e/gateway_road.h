// The fixture of the gateway configuration tests: the main road's fake
// platform and profile, a fake gateway started for each test, and the
// command line pointed at it.
#pragma once

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "fake/gateway/fake_gateway.h"
#include "road.h"

namespace morvelin::e2e {

inline AnyMap Obj(const std::string& text) {
  auto any = json::ParseAny(text);
  return any && any->As<AnyMap>() ? *any->As<AnyMap>() : AnyMap{};
}

// A JSON object with its members in one order, to compare.
inline std::string Canon(const std::string& text) { return json::Marshal(Any::Of(Obj(text))).value_or(""); }

inline std::string Str(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return "<absent>";
  if (const auto* s = it->second.As<std::string>()) return *s;
  return json::Marshal(it->second).value_or("?");
}

// A relay reply: "status" "success" with the JSON value as its response.
inline fake::Reply ObjectReply(const std::string& responseJson) {
  return fake::Reply::Json(200, R"({"status":"success","command":"c","response":)" + responseJson + "}");
}

class GatewayConfig : public MainRoad {
 protected:
  void SetUp() override {
    if (seed_.empty()) {
      MainRoad::SetUp();
    } else {
      const std::string seed = home_.path() + "/seed.json";
      std::ofstream(seed) << seed_;
      Start({.kfmCount = 2, .seedFile = seed});
    }
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
  }
  void TearDown() override {
    if (gw_) gw_->Server().Stop();
    MainRoad::TearDown();
  }
  // A command relayed whole to the fake gateway (MORVELIN_GATEWAY_URL).
  ProcessResult Relayed(const std::vector<std::string>& args) {
    auto opts = Options();
    std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    return RunMorvelin(args, opts);
  }
  // A command with the fake gateway's address.
  ProcessResult Gw(std::vector<std::string> args) {
    args.push_back("--gateway-url");
    args.push_back(gw_->BaseUrl());
    return Run(args);
  }
  ProcessResult GwIn(std::vector<std::string> args, const std::string& stdinText) {
    args.push_back("--gateway-url");
    args.push_back(gw_->BaseUrl());
    auto o = Options();
    o.stdinText = stdinText;
    return RunMorvelin(args, o);
  }
  size_t Sent(const std::string& method = "") { return gw_->Requests(method).size(); }
  // Every request the fakes were sent but a command's probes of its
  // connection as it sets up (the account service's status, the
  // authentication service's clock), which read, change and record
  // nothing, and which go while its filter's expression compiles.
  size_t EverySentButProbes() {
    const auto counted = [](const std::vector<fake::RecordedRequest>& sent) {
      return static_cast<size_t>(std::count_if(sent.begin(), sent.end(), [](const fake::RecordedRequest& r) {
        return !(r.method == "GET" && (r.path == "/status" || r.path == "/time"));
      }));
    };
    return gw_->Requests().size() + counted(platform_->Account().Server().Requests()) +
           counted(platform_->Auth().Server().Requests());
  }
  std::unique_ptr<fake::FakeGateway> gw_;
  std::string seed_;  // the objects the platform starts with (a JSON list)
};

}  // namespace morvelin::e2e
