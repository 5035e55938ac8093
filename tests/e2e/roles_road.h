// The fixture of the role, association, group, policy and OIDC application
// tests: the main road plus readers of what the commands printed and what
// the account service received.
#pragma once

#include <unistd.h>

#include "road.h"

namespace morvelin::e2e {

class RolesRoad : public MainRoad {
 protected:
  // The JSON text of one member ("<absent>" when missing).
  static std::string Text(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) return "<absent>";
    return json::Marshal(it->second).value_or("?");
  }
  static AnyMap Object(const std::string& text) {
    auto any = json::ParseAny(text);
    if (!any || any->As<AnyMap>() == nullptr) return {};
    return *any->As<AnyMap>();
  }
  static AnyMap Member(const AnyMap& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end() || it->second.As<AnyMap>() == nullptr) return {};
    return *it->second.As<AnyMap>();
  }

  AnyMap GetRole(const std::string& name) {
    auto g = Run({"get-role", "-n", name});
    EXPECT_EQ(g.exitCode, 0) << g.err;
    return Object(g.out);
  }
  static std::vector<AnyMap> Rules(const AnyMap& role) {
    std::vector<AnyMap> out;
    const AnyMap rules = Member(role, "rules");
    auto it = rules.find("path_rules");
    if (it == rules.end()) return out;
    const auto* list = it->second.As<AnyList>();
    if (list == nullptr) return out;
    for (const auto& r : *list) {
      if (const auto* m = r.As<AnyMap>()) out.push_back(*m);
    }
    return out;
  }
  // One line per rule: "type path [caps] ttl=N".
  static std::string Summary(const AnyMap& role) {
    std::string out;
    for (const auto& r : Rules(role)) {
      std::string caps;
      if (auto it = r.find("capabilities"); it != r.end() && it->second.As<AnyList>() != nullptr) {
        for (const auto& c : *it->second.As<AnyList>()) {
          if (const auto* s = c.As<std::string>()) caps += (caps.empty() ? "" : " ") + *s;
        }
      }
      const std::string ttl = r.contains("ttl") ? Text(r, "ttl") : "0";
      std::string type = Text(r, "type"), path = Text(r, "path");
      out += (out.empty() ? "" : "\n") + type.substr(1, type.size() - 2) + " " + path.substr(1, path.size() - 2) +
             " [" + caps + "] ttl=" + ttl;
    }
    return out;
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::trunc) << content;
    return path;
  }

  // The account-service requests of one method whose path starts with `prefix`.
  std::vector<fake::RecordedRequest> AccountRequests(const std::string& method, const std::string& prefix) {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : platform_->Account().Server().Requests()) {
      if (r.method == method && r.path.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }
  std::vector<fake::RecordedRequest> RoleRequests(const std::string& method) {
    auto out = AccountRequests(method, "/role");
    std::erase_if(out, [](const fake::RecordedRequest& r) { return r.path.starts_with("/role-"); });
    return out;
  }

  TempDir dir_;
};

}  // namespace morvelin::e2e
