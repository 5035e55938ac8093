// Dry-run logins: before a migration from another secret store is saved, its
// source credentials are tried. One runner per migration type, kept in a
// registry by type; the Conjur runner is the one there is.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"

namespace morvelin::gateway::dryrun {

class Runner {
 public:
  virtual ~Runner() = default;
  // Tries the credentials of the payload; nothing is logged.
  virtual Result<void> DryRunAuth(std::string_view migrationName, const Any& payload) = 0;
  virtual std::string MigrationType() const = 0;
};

struct Registry {
  std::map<std::string, std::shared_ptr<Runner>, std::less<>> byType;
};

// Runners by their type; absent entries are skipped and a later runner of a
// type replaces an earlier one.
Registry NewRegistry(const std::vector<std::shared_ptr<Runner>>& runners);

// Logs in to Conjur with a ConjurPayload's account, user name and API key.
class ConjurRunner : public Runner {
 public:
  Result<void> DryRunAuth(std::string_view migrationName, const Any& payload) override;
  std::string MigrationType() const override { return "conjur"; }
};

// The process's registry, holding the Conjur runner.
const Registry& DefaultRegistry();

}  // namespace morvelin::gateway::dryrun
