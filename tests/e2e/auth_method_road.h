// The fixture of the auth-method tests: the main road with readers of what
// the platform was sent for auth-method writes and of what it keeps.
#pragma once

#include "road.h"

namespace morvelin::e2e {

class AuthMethodRoad : public MainRoad {
 protected:
  // The requests the authentication service got for set-access credentials:
  // each names the settings and rules an auth-method write carries.
  std::vector<AnyMap> AccessCredsRequests() {
    std::vector<AnyMap> out;
    for (const auto& r : platform_->Auth().Server().Requests()) {
      if (r.path != "/set-duz-access-creds") continue;
      auto any = json::ParseAny(r.body);
      EXPECT_TRUE(any) << r.body;
      if (any && any->As<AnyMap>()) out.push_back(*any->As<AnyMap>());
    }
    return out;
  }
  std::vector<fake::RecordedRequest> AccountRequests(const std::string& method) {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_->Account().Server().Requests()) {
      if (r.method == method && r.path.starts_with("/auth-method")) out.push_back(r);
    }
    return out;
  }
  static std::string Text(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) return "<absent>";
    return json::Marshal(it->second).value_or("?");
  }
  static AnyMap Member(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end() || it->second.As<AnyMap>() == nullptr) return {};
    return *it->second.As<AnyMap>();
  }
  AnyMap Get(const std::string& name) {
    auto g = Run({"auth-method", "get", "-n", name});
    EXPECT_EQ(g.exitCode, 0) << g.err;
    auto any = json::ParseAny(g.out);
    if (!any || any->As<AnyMap>() == nullptr) return {};
    return *any->As<AnyMap>();
  }
};

}  // namespace morvelin::e2e
