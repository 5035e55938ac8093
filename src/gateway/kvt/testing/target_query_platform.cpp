// The scripted platform of the target-query tests, compiled once.
#include "gateway/kvt/testing/target_query_platform.h"

#include <algorithm>
#include <string>
#include <utility>

namespace morvelin::kvt::testing {

// The association's name and the key in targets must agree, because getTargetDetails looks the
// target up by that name.
ScriptedPlatform::ScriptedPlatform() {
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

// Value and DbTargetDetails are present but blank, so a test can fill in single fields without
// creating them first.
types::GetTargetDetailsOutput ScriptedPlatform::target(const std::string& name, const std::string& type, int64_t id) {
  types::GetTargetDetailsOutput d;
  d.Target.emplace();
  d.Target->TargetName = name;
  d.Target->TargetType = types::TargetType(type);
  d.Target->TargetID = id;
  d.Value.emplace();
  d.Value->DbTargetDetails.emplace();
  return d;
}

// The lambdas read this object at each call, so it must outlive the returned calls, and fields
// changed later still take effect. The signer is the exception: it is copied here and must be set
// before.
kvtPlatform ScriptedPlatform::calls() {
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
  // Reads linked, not targets: until a test fills linked, getTarget fails for pg-target although
  // getTargetDetails finds it.
  p.getTarget = [this](const std::string& name) -> Result<types::GetTargetOutput> {
    auto it = linked.find(name);
    if (it == linked.end()) return Fail("target {} not found", name);
    return types::GetTargetOutput{it->second};
  };
  p.dynamicSecretValue = [this](const std::string&, const std::string& identifier,
                                const std::string&) -> Result<types::GetDynamicSecretValueOutput> {
    // Each fetch takes its own index, and the last value repeats: with v1, v2, v3 the fourth fetch
    // has n = 3, and min(3, 2) = 2 gives v3 again. values must hold at least one entry.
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

}  // namespace morvelin::kvt::testing
