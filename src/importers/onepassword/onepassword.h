// The password-manager importers: the vaults of an account read through the
// "op" command-line tool, and a mock source that runs the same flow over
// generated items (a vault named "v_fail" makes it fail at once). Each login,
// password and secure-note item becomes one secret named "vault/title".
#pragma once

#include <string>
#include <vector>

#include "core/reflect.h"
#include "importers/importer.h"
#include "remote/op/onepass.h"

namespace morvelin::importer::onepassword {

class OnePasswordFetcher final : public Fetcher {
 public:
  std::string AccountUrl;
  std::string Email;
  std::string Password;
  std::string SecretKey;
  std::vector<std::string> Vaults;
  bool IsPersonal = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountUrl, R"(json:"url,omitempty")");
    MV_FIELD(Email, R"(json:"email,omitempty")");
    MV_FIELD(Password, R"(json:"password,omitempty")");
    MV_FIELD(SecretKey, R"(json:"secret_key,omitempty")");
    MV_FIELD(Vaults, R"(json:"vaults,omitempty")");
    MV_FIELD(IsPersonal, R"(json:"is_personal,omitempty")");
  }

  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "1Password"; }
};

class MockFetcher final : public Fetcher {
 public:
  std::vector<std::string> Vaults;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Vaults, R"(json:"vaults,omitempty")"); }

  Result<void> Fetch(FetcherInput in) override;
  std::string GetFetcherType() override { return "mock"; }
};

// Registers "one_password" and "mock".
void Register();

}  // namespace morvelin::importer::onepassword
