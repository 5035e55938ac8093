// Checks and blocks that several producer kinds share: the TTL check, the
// credential asked at the console (or refused in relay context), the
// password flags, and the remote-access blocks of the web-URL kinds and of
// the Kubernetes kinds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/tvx_blocks.h"
#include "core/error.h"
#include "gateway/requests/ds_producer_details.h"
#include "infra/types/remote_access.h"

namespace morvelin::commands {

// A fresh definition with its name, type, tags and (when named) the target.
gateway::requests::DSProducerDetails newDefinition(const std::string& name, std::string_view type,
                                                   const std::string& targetName,
                                                   const std::vector<std::string>& tags);

// --secure-access-certificate-issuer, else the hidden bastion issuer.
std::string bastionIssuer(const client::TvxBastionIssuer& issuer);

// "invalid user ttl [%v]. error: %v".
Result<void> checkUserTtl(const std::string& ttl);

// An empty value is asked for outside relay context (without echo for a
// secret; a plain answer is required), else fails with the missing text.
Result<void> askOrFail(std::string& value, std::string_view prompt, bool secret, bool curl,
                       std::string_view missing);

// --password-length into its parsed length ("invalid password length: %w"
// when wrapLength, else the parser's text), then the password-policy flags.
Result<void> checkPasswordFlags(PasswordLength& length, DSPasswordPolicyArgs& policy, bool wrapLength);

// The two browsing switches exclude each other.
Result<void> checkBrowsingSwitches(bool isolated, bool webProxy);

// The remote-access block of the kinds reached through a web URL: none for
// an empty --secure-access-enable, a disabled empty block for any other
// value but "true".
struct webRemoteAccess {
  std::string enabled;
  std::string url;
  bool isolated = false;
  bool webProxy = false;
  bool webCategory = true;
  int connectionDelay = 0;
};
std::optional<types::Trellant> webRemoteAccessBlock(const webRemoteAccess& w);

// The flags of the Kubernetes kinds' remote access (k8s, EKS, GKE).
struct k8sRemoteAccessFlags {
  client::TvxEnabled TvxEnabled;
  client::TvxEndpoint TvxEndpoint;
  client::TvxK8SAllowPortForwarding TvxK8SAllowPortForwarding;
  client::TvxBastionIssuer TvxBastionIssuer;
  client::TvxWebCategory TvxWebCategory;
  bool Enabled() const { return TvxEnabled.SecureAccessEnabled == "true"; }
  std::string Issuer() const { return bastionIssuer(TvxBastionIssuer); }
};
struct k8sRemoteAccessExtras {
  std::string dashboardURL;
  bool isolated = false;
  bool webProxy = false;
  int connectionDelay = 0;
  // EKS and GKE always mark command-line access; k8s only with an issuer.
  bool alwaysCli = false;
};
std::optional<types::Trellant> k8sRemoteAccessBlock(const k8sRemoteAccessFlags& tvx, const k8sRemoteAccessExtras& x);

}  // namespace morvelin::commands
