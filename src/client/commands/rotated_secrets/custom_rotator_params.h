// The custom rotator: a web service that a target of type "web" points to
// rotates the secret. Its value is the payload the gateway sends with every
// rotation request; its record carries the time the service may take (at
// most 360 seconds), intervals counted in minutes, its own password-policy
// switch and its remote-access record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/commands/rotated_secrets/rotator_params.h"
#include "client/commands/rotated_secrets/tvx_params.h"

namespace morvelin::commands {

inline constexpr int64_t kDefaultCustomRotatorTimeoutSeconds = 40;

// The payload and the password-policy switch, create and update alike.
struct CustomRotatorValueParams {
  std::string CustomPayload;
  std::string EnablePasswordPolicy;
  bool enablePasswordPolicy = false;  // the parsed switch; never relayed

  void Reflect(reflect::Fields& f);
  Result<void> parseEnablePasswordPolicy();
  // The payload, always sent.
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(std::string_view,
                                                                                std::string_view) const;
};

// What the custom details carry beyond the shared ones: the time-out, the
// switch, "use-self-creds" and minute intervals whenever --auto-rotate is
// given.
void setCustomRotatorDetails(types::SetRotatedSecretDetailsInfo& d, const RotatorSharedArgs& shared,
                             int64_t timeoutSeconds, bool enablePasswordPolicy);

struct CustomRotatorCreateParams {
  std::string RotatorType = std::string(kCustomRotator);
  CustomRotatorValueParams Params;
  RotatorCommonArgs Common;
  int64_t TimeoutSec = kDefaultCustomRotatorTimeoutSeconds;

  void Reflect(reflect::Fields& f);
  // The payload, the time-out (below 1 becomes 40), the credentials type
  // and the shared checks, then the switch.
  Result<void> prepareCreate(bool curl);
  Result<void> addKindDetails(types::SetRotatedSecretDetailsInfo& d, std::string_view, bool) const {
    setCustomRotatorDetails(d, Common.Shared, TimeoutSec, Params.enablePasswordPolicy);
    return {};
  }
};

struct CustomRotatorUpdateParams {
  CustomRotatorValueParams Params;
  int64_t TimeoutSec = 0;
  const RotatorSharedArgs* shared = nullptr;  // set by the stored-item step

  void Reflect(reflect::Fields& f);
  // The time-out, which the command places after the shared rotator flags.
  void reflectTimeout(reflect::Fields& f);
  // The time-out (0 and below pass), then the switch.
  Result<void> prepareUpdateParams(bool curl);
  // The payload unless the target's credentials are used; a time-out below
  // 1 becomes the stored one.
  Result<void> applyStored(const types::RotatedSecretDetailsInfo& stored, std::string_view credsType,
                           const RotatorSharedArgs& sharedArgs);
  Result<std::optional<types::RotatedSecretValue>> initRotatedSecretValueByType(std::string_view t,
                                                                                std::string_view c) const {
    return Params.initRotatedSecretValueByType(t, c);
  }
  Result<void> addKindDetails(types::SetRotatedSecretDetailsInfo& d, std::string_view, bool) const {
    if (shared) setCustomRotatorDetails(d, *shared, TimeoutSec, Params.enablePasswordPolicy);
    return {};
  }
};

// The remote-access flags of the custom kind.
struct RsCustomTvxParams {
  RsCommonTvxParams Common;
  client::TvxBastionIssuer TvxBastionIssuer;
  client::TvxWebCategory TvxWebCategory;
  client::TvxIsolated TvxIsolated;
  client::TvxWebProxy TvxWebProxy;
  client::TvxHost TvxHost;
  TvxRdpParams Rdp;
  client::TvxURL TvxURL;
  client::TvxSSHUser TvxSSHUser;

  void Reflect(reflect::Fields& f);
  bool Enabled() const { return Common.Enabled(); }
  // Only when enabled: web browsing or web proxy, not both; the host
  // provider with the hosts; the session texts.
  Result<void> validateTvxParams();
  Result<void> validateIssuer() const { return {}; }
  std::optional<types::Trellant> build() const;
};

}  // namespace morvelin::commands
