// The SSH connections of the targets (the ssh target's live check, the Chef
// fallback, the importers) and the Chef target's checks. A host's key is
// checked against the gateway's known_hosts files (the user's
// ~/.ssh/known_hosts and /etc/ssh/ssh_known_hosts) before any login is
// offered: an unknown or changed key ends the connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "cli/parsers.h"
#include "infra/jwt/jwt.h"
#include "infra/types/target_details.h"
#include "infra/types/target_details_clouds.h"
#include "remote/ssh/ssh_client.h"

namespace morvelin::targets {

// The known_hosts files that exist, in the order above.
std::vector<std::string> gatewayKnownHostsFiles();
// The host-key callback over those files. Refusals name the address; an
// unknown key says how to record it, a changed key names the file and line
// of the recorded one.
Result<remote::ssh::HostKeyCallback> knownHostsCheck(const std::string& host, const std::string& port);

// The target checks' messages on the arguments, then a connected client.
Result<std::unique_ptr<remote::ssh::SSHClient>> SSHClient(const std::string& user, const std::string& password,
                                                          const std::string& privateKey,
                                                          const std::string& passphrase, const std::string& host,
                                                          const std::string& port);
Result<std::unique_ptr<remote::ssh::SSHClient>> SSHClientFromTarget(const types::SSHTargetDetails& d);
// The ssh row's live check: connect, then close at once.
Result<void> sshValidation(const types::SSHTargetDetails& d);

// What the Chef check needs of a Chef server API client: built offline from
// the user name, the PEM key and the address; nothing is sent.
struct ChefClient {
  std::string name;
  jwt::Key key;
  cli::URL url;
  bool skipSSL = false;
};
Result<ChefClient> ChefClientFromTarget(const types::ChefTargetDetails& d);
Result<std::unique_ptr<remote::ssh::SSHClient>> ChefCSSHClientFromTarget(const types::ChefTargetDetails& d);
// The API client when it builds; otherwise an SSH login, closed at once.
Result<void> ChefValidation(const types::ChefTargetDetails& d);

}  // namespace morvelin::targets
