// Test support: the platform calls of a target query or a listing,
// answered from a script: one dynamic secret /db/pg (item 41) whose target
// pg-target (postgres, id 7) is the first association, a caller holding
// "kvt_allow_access" with the unique id u-1, and dynamic-secret values that
// change per fetch ("v1@<identifier>", "v2@...", or the values as they are).
#pragma once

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

  ScriptedPlatform();
  static types::GetTargetDetailsOutput target(const std::string& name, const std::string& type, int64_t id);
  kvtPlatform calls();
};

}  // namespace morvelin::kvt::testing
