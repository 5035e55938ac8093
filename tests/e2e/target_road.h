// The fixture of the target commands' end-to-end tests: the program against
// the fake platform, with readers of the requests sent and the details kept.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "fake/fake_server.h"
#include "road.h"

namespace morvelin::e2e {

inline constexpr const char* kWarning = "[Warning] Using credentials on the command line interface can be insecure\n";

class TargetCommands : public MainRoad {
 protected:
  // The account-service requests of one method whose path starts so.
  std::vector<fake::RecordedRequest> Sent(const std::string& method, const std::string& path) {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_->Account().Server().Requests())
      if (r.method == method && r.path.starts_with(path)) out.push_back(r);
    return out;
  }
  Any Parsed(const std::string& text) {
    auto v = json::ParseAny(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Any();
  }
  const AnyMap& Obj(const Any& v, const std::string& key) {
    static const AnyMap empty;
    const auto* m = v.As<AnyMap>();
    if (m == nullptr || !m->contains(key) || m->at(key).As<AnyMap>() == nullptr) return empty;
    return *m->at(key).As<AnyMap>();
  }
  std::string Text(const AnyMap& m, const std::string& key) {
    if (!m.contains(key)) return "<absent>";
    const auto* s = m.at(key).As<std::string>();
    return s ? *s : "<not text>";
  }
  // The stored connection details of a target, as get-details prints them.
  AnyMap StoredDetails(const std::string& name) {
    auto r = Run({"target", "get-details", "--name", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto v = Parsed(r.out);
    const auto* m = v.As<AnyMap>();
    if (m == nullptr || !m->contains("value") || !m->at("value").As<AnyMap>()) return {};
    return *m->at("value").As<AnyMap>();
  }
  ProcessResult CreateAws(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"target", "create", "aws", "--name", name, "--access-key-id", "AKIAEXAMPLE",
                                  "--access-key", "S3cr3t-Wq4Zn8Lx2V"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
};

}  // namespace morvelin::e2e
