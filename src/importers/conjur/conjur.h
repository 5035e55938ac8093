// The Conjur importer: every variable of an account with its newest five
// versions; current values read 100 variables a request by four workers,
// each variable read alone when its batch fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/reflect.h"
#include "importers/importer.h"

namespace morvelin::importer::conjur {

class Fetcher final : public importer::Fetcher {
 public:
  std::string ConjurURL;
  std::string ConjurAccount;
  std::string ConjurUsername;
  std::string ConjurApiKey;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ConjurURL, R"(json:"conjur_url")");
    MV_FIELD(ConjurAccount, R"(json:"conjur_account")");
    MV_FIELD(ConjurUsername, R"(json:"conjur_username")");
    MV_FIELD(ConjurApiKey, R"(json:"conjur_api_key")");
  }

  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "Conjur"; }

  Result<void> validate() const;

 private:
  ExternalLog* logger = nullptr;
};

// The recent version numbers (the last five) of a listed resource and the
// latest of them (0 when none).
std::pair<std::vector<int64_t>, int64_t> extractConjurRecentSecretVersions(const AnyMap& resource);
// "a:variable:x/y" gives "x/y"; without ":variable:", the text after the
// last ":"; else the whole id.
std::string normalizeConjurVarID(const std::string& id);

// Registers "conjur".
void Register();

}  // namespace morvelin::importer::conjur
