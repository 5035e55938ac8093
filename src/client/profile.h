// Profile: the base record of every command that reaches the platform. It
// turns what the user gave (a profile name, a temporary token, a universal
// identity token, or nothing) into a stored profile and then into a platform
// client.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/profile.h"
#include "client/interfaces.h"
#include "core/error.h"
#include "core/reflect.h"
#include "sdk/client.h"

namespace morvelin::client {

// What the profile layer and the SDK provide to this one. Every member has a
// default wired to the settings package; the SDK installs
// createClientFromProfile, tests install fakes.
struct ProfileServices {
  std::function<Result<config::ClientProfile>(const std::string& name, bool curl)> getClientProfile;
  std::function<Result<config::ClientProfile>(const std::string& uidToken)> getClientUidProfile;
  std::function<std::string()> resolveDefaultProfileName;
  std::function<bool()> isCacheDisabled;
  // The profile's login by its access type (cached temporary credentials
  // reused). Without an implementation installed it fails.
  std::function<Result<std::shared_ptr<sdk::AdminClient>>(const config::ClientProfile& profile,
                                                          const std::vector<sdk::ClientOption>& opts)>
      createClientFromProfile;
  // Called when the platform refused the credentials of `client`: when they
  // came from a saved login, removes it and gives true (a new login may then
  // replace it); otherwise false.
  std::function<bool(const sdk::AdminClient* client)> dropRefusedSavedLogin;
};
// Installs the services; members left empty keep their defaults.
void SetProfileServices(ProfileServices s);
// The services in effect (a copy).
ProfileServices GetProfileServices();
// Back to the defaults.
void ResetProfileServices();

struct Profile : Clienter, Profilied, ClientConfiger {
  std::string ProfileName;  // --profile / --token
  std::string UIDToken;     // --uid-token
  std::vector<sdk::ClientOption> clientOptions;

  void Reflect(reflect::DeferredFields auto& f) {
    f("Profile", ProfileName,
      R"(cli:"profile,token" usage:"Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token" json:"token")");
    f("UIDToken", UIDToken,
      R"(cli:"uid-token" usage:"The universal identity token, Required only for universal_identity authentication" json:"uid-token")");
  }

  std::string ClientProfileName() const override { return ProfileName; }
  bool IsToken() const override;
  bool IsUID() const override;
  void ClientConfig(std::vector<sdk::ClientOption> opts) override { clientOptions = std::move(opts); }
  Result<std::shared_ptr<sdk::AdminClient>> Client(bool curl, std::vector<sdk::ClientOption> opts) override;
  Result<std::string> GetSecretCacheKey(sdk::Client* client) override;

  // The command's stored profile (may move a UID token and write the
  // default profile name into ProfileName).
  Result<config::ClientProfile> ClientProfile(bool curl);
  // A temporary profile for a token, or nullopt when the name is no token.
  Result<std::optional<config::ClientProfile>> getProfileFormToken(bool curl);

 private:
  void moveUIDToken();
};

// "u-" followed by exactly 60 letters, digits, "+", "/" or "=".
bool IsUIDTokenText(std::string_view s);
// An offline-authentication token minted by a gateway.
bool IsOfflineToken(std::string_view s);

// In relay context, puts the client type "curl_proxy" first unless the
// options already set a client type.
std::vector<sdk::ClientOption> ensureClientTypeForCreateClient(std::vector<sdk::ClientOption> opts,
                                                               bool curl);
// MD5 of the headers (gw-cluster-identity and gw-address left out).
std::string hashHeaders(const sdk::Header& headers);

// Cache keys of a profile name and access id, with the header digest.
std::string TokenCacheKey(const std::string& profileName, const std::string& accessId,
                          const std::string& digest);
std::string LegacyCacheKey(const std::string& profileName, const std::string& accessId,
                           const std::string& digest);

}  // namespace morvelin::client
