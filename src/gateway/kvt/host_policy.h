// Which of an item's allowed hosts a remote call gets. The allowed hosts
// become candidates (the target's own endpoint, linked hosts with their own
// credentials, host-name entries); a call that names a host must match one
// of them by name or by address, a call that names none must have exactly
// one to choose from. Every refusal is a client-input error that tells the
// agent what to send.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "gateway/kvt/remote_host.h"
#include "infra/http_ex/context.h"
#include "infra/types/rotated_secrets.h"

namespace morvelin::kvt {

struct hostCandidate {
  std::string host;
  std::string port;   // decimal text; may be empty
  std::string entry;  // the allowed entry as written
  std::optional<types::RotatedSecretValue> creds;  // this host's own credentials
};

struct requestHost {
  std::string host;
  std::string port;  // may be empty
};
// "host" or "host:port"; IPv6 literals are refused.
Result<requestHost> splitRequestHost(std::string_view text);

std::vector<hostCandidate> hostNameCandidates(const std::vector<std::string>& entries, const std::string& defaultPort);
// One per linked host of the rotated value, in key order, with its credentials.
std::vector<hostCandidate> linkedHostCandidates(const std::optional<types::RotatedSecretValue>& value,
                                                const std::string& defaultPort);

// The host of an SSH or Windows target: among the linked candidates alone
// for a linked item, else among the target's own endpoint followed by them.
Result<hostCandidate> selectTargetHost(const http_ex::CancelContext& ctx, const hostCandidate& endpoint,
                                       const RemoteHostInput& in, const std::vector<hostCandidate>& extra);
// The host among the item's remote-access hosts.
Result<hostCandidate> selectTVXHost(const http_ex::CancelContext& ctx, const std::string& defaultPort,
                                    const RemoteHostInput& in);

Result<hostCandidate> pickHost(const http_ex::CancelContext& ctx, const std::vector<hostCandidate>& candidates,
                               const RemoteHostInput& in);
Result<hostCandidate> matchHost(const http_ex::CancelContext& ctx, const HostLookup& lookup,
                                const std::string& requested, const std::vector<hostCandidate>& candidates);
std::vector<hostCandidate> resolvedMatches(const http_ex::CancelContext& ctx, const HostLookup& lookup,
                                           const std::string& requestedHost,
                                           const std::vector<hostCandidate>& candidates);
Result<hostCandidate> oneMatch(const std::string& requested, const std::string& requestedPort,
                               std::vector<hostCandidate> matches);
// "this item runs on more than one host, so the payload must name one of: ..."
Error chooseHostErr(const std::vector<hostCandidate>& candidates);

// A host field made safe for a prompt: the prompt sanitiser, then line ends,
// angle brackets and control characters as blanks, at most 1024 bytes.
std::string promptField(std::string_view text);

}  // namespace morvelin::kvt
