// Rotated-secret values as they are read: SSH key fields completed from the
// private key, and the values of secrets whose stored value is a target's
// connection details.
#pragma once

#include "core/error.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/target_details.h"

namespace morvelin::sdk::internal {

// The value with an empty public key and key algorithm derived from its
// private key; a key that cannot be read leaves them empty (debug log only).
types::RotatedSecretValue withDerivedKeyFields(types::RotatedSecretValue value);

// The value of a "target-rotator" secret: the first kind of target present,
// in a fixed order (SSH, AWS, Alibaba Cloud, database, Azure, Aerospike,
// Docker Hub, Splunk, LDAP, GCP, Windows, MongoDB, OpenAI). "invalid value"
// without details or without any of those kinds.
Result<types::RotatedSecretValue> GetTargetRotatedSecretValue(const types::TargetTypeDetailsInput* details);

}  // namespace morvelin::sdk::internal
