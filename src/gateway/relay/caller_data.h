// What a command relayed through a gateway needs from its surroundings: the
// gateway JWT the gateway keeps in its JWT file, and the original caller's
// IP address.
#pragma once

#include <optional>
#include <string>

namespace morvelin::gateway {

// The JWT file's content as read (nothing trimmed). A file that cannot be
// read, or that is refused (a symbolic link, not a regular file, owned by
// neither this account nor root, or writable by group or others), is logged
// as a warning and the last good read is returned ("" when there was none).
std::string GetProxyJWT();
// Tests: forgets the last good read.
void ResetProxyJWTForTesting();

// The run context's "extra-info" value when it carries one (even ""), else
// the environment variable IP_EXTRA_INFO.
std::string GetOriginalClientIpFromClientConfig(const std::optional<std::string>& extraInfo);

}  // namespace morvelin::gateway
