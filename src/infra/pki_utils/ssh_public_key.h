// SSH wire encoding of public keys (RFC 4253 ssh-rsa and ssh-dss, RFC 5656
// ecdsa-sha2-nistp256/384/521, RFC 8709 ssh-ed25519).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

struct evp_pkey_st;

namespace morvelin::pki_utils {

// The key's SSH type name and wire blob. Other key kinds and curves fail
// with the messages of the SSH library the stored lines were made with
// ("ssh: only P-256, P-384 and P-521 EC keys are supported", "ssh:
// unsupported key type %T").
Result<std::pair<std::string, std::vector<uint8_t>>> MarshalSshPublicKey(const evp_pkey_st* key);

}  // namespace morvelin::pki_utils
