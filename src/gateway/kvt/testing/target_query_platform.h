// Test support: the platform calls of a target query or a listing,
// answered from a script: one dynamic secret /db/pg (item 41) whose target
// pg-target (postgres, id 7) is the first association, a caller holding
// "kvt_allow_access" with the unique id u-1, and dynamic-secret values that
// change per fetch ("v1@<identifier>", "v2@...", or the values as they are).
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gateway/kvt/target_query.h"

namespace morvelin::kvt::testing {

// A scripted platform: one secret /db/pg, its target pg-target, counting
// the calls that matter.
struct ScriptedPlatform {
  std::vector<std::string> permissions = {"read", "kvt_allow_access"};
  std::optional<Error> permissionsErr;
  std::optional<types::Item> item;
  std::map<std::string, types::GetTargetDetailsOutput> targets;
  std::map<std::string, types::Target> linked;
  std::string uniqueId = "u-1";
  std::vector<std::string> values = {"v1", "v2", "v3"};
  std::optional<std::string> staticValue;  // the value of a static secret; none: "no value"
  bool tagIdentifier = true;  // false: the values as they are
  std::shared_ptr<CertSigner> signer;  // signs for certificate issuer items
  std::atomic<int> described = 0, valueFetches = 0;

  ScriptedPlatform() {
    types::Item i;
    i.ItemName = "/db/pg";
    i.ItemID = 41;
    i.ItemType = types::ItemType("DYNAMIC_SECRET");
    types::ItemTargetAssociation a;
    a.TargetName = "pg-target";
    a.TargetType = "postgres";
    i.ItemTargetsAssoc.push_back(a);
    item = i;
    targets["pg-target"] = target("pg-target", "postgres", 7);
  }
  static types::GetTargetDetailsOutput target(const std::string& name, const std::string& type, int64_t id) {
    types::GetTargetDetailsOutput d;
    d.Target.emplace();
    d.Target->TargetName = name;
    d.Target->TargetType = types::TargetType(type);
    d.Target->TargetID = id;
    d.Value.emplace();
    d.Value->DbTargetDetails.emplace();
    return d;
  }
  kvtPlatform calls() {
    kvtPlatform p;
    p.describePermissions = [this](const std::string&) -> Result<types::DescribePermissionsOutput> {
      if (permissionsErr) return Fail(*permissionsErr);
      return types::DescribePermissionsOutput{permissions};
    };
    p.callerIds = [this]() -> Result<sdk::SubClaimsAndIds> { return sdk::SubClaimsAndIds{{}, "p-caller", uniqueId}; };
    p.describeItem = [this](const std::string&) -> Result<types::DescribeItemOutput> {
      ++described;
      return types::DescribeItemOutput{item};
    };
    p.getSecretValue = [this](const std::string&) -> Result<types::GetSecretValueOutput> {
      if (!staticValue) return Fail("no value");
      types::GetSecretValueOutput o;
      o.Value = *staticValue;
      return o;
    };
    p.getRotatedSecretValue = [](const std::string&) -> Result<types::GetRotatedSecretValueOutput> {
      types::GetRotatedSecretValueOutput o;
      o.Value.Username = "rot-user";
      o.Value.Password = "rot-pass";
      return o;
    };
    p.getTargetDetails = [this](const std::string& name) -> Result<types::GetTargetDetailsOutput> {
      auto it = targets.find(name);
      if (it == targets.end()) return Fail("target {} not found", name);
      return it->second;
    };
    p.getTarget = [this](const std::string& name) -> Result<types::GetTargetOutput> {
      auto it = linked.find(name);
      if (it == linked.end()) return Fail("target {} not found", name);
      return types::GetTargetOutput{it->second};
    };
    p.dynamicSecretValue = [this](const std::string&, const std::string& identifier,
                                  const std::string&) -> Result<types::GetDynamicSecretValueOutput> {
      const int n = valueFetches++;
      types::GetDynamicSecretValueOutput o;
      o.Value = values.at(std::min<size_t>(n, values.size() - 1));
      if (tagIdentifier) o.Value += "@" + identifier;
      return o;
    };
    p.onBehalfIdentity = [this] { return std::pair<std::string, std::string>("p-caller", uniqueId); };
    p.certSigner = signer;
    return p;
  }
};

}  // namespace morvelin::kvt::testing
