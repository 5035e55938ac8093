// The road of the dynamic-secret tests: the fake platform seeded with the
// dynamic secret /db/ds (or what a fixture seeds instead), a fake gateway,
// and helpers to build command lines for that gateway and read the bodies
// it received.
#pragma once

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake/gateway/fake_gateway.h"
#include "road.h"

namespace morvelin::e2e {

class DynamicSecretRoad : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << seed_;
    Start({.kfmCount = 3, .seedFile = seed});
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
  }
  void TearDown() override {
    if (gw_) gw_->Server().Stop();
    MainRoad::TearDown();
  }
  std::vector<std::string> Cmd(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), {"-u", gw_->BaseUrl()});
    words.insert(words.end(), more.begin(), more.end());
    return words;
  }
  std::vector<std::string> Create(const std::vector<std::string>& more = {}) {
    return Cmd({"dynamic-secret", "create", "mysql", "--name", "/db/ds", "--target-name", "t"}, more);
  }
  AnyMap Body(const fake::RecordedRequest& r) {
    auto any = json::ParseAny(r.body);
    return any && any->As<AnyMap>() ? *any->As<AnyMap>() : AnyMap{};
  }
  static std::string Text(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? "<absent>" : json::Marshal(it->second).value_or("?");
  }
  // "", false, 0, null, [] or an object of such values.
  static bool IsZero(const Any& v) {
    if (const auto* m = v.As<AnyMap>()) {
      return std::all_of(m->begin(), m->end(), [](const auto& kv) { return IsZero(kv.second); });
    }
    const std::string text = json::Marshal(v).value_or("");
    return text == "\"\"" || text == "false" || text == "0" || text == "null" || text == "[]";
  }
  // The body without its zero-valued fields.
  static std::string NonZero(const AnyMap& body) {
    AnyMap out;
    for (const auto& [k, v] : body) {
      if (!IsZero(v)) out[k] = v;
    }
    return json::Marshal(out).value_or("?");
  }
  size_t Sent() { return gw_->Requests("POST", "/config/ds_producer").size() + gw_->Requests("PUT").size(); }
  TempDir seedDir_;
  // The objects the platform starts with (a JSON list); a test's fixture
  // may seed more before SetUp.
  std::string seed_ = R"([{"kind":"item","name":"/db/ds","item_type":"DYNAMIC_SECRET"}])";
  std::unique_ptr<fake::FakeGateway> gw_;
};

}  // namespace morvelin::e2e
