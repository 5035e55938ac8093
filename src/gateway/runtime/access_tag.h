// Service-side helpers: the access type an access id names by its tag
// character, and the decryption of e-mail addresses that event records keep
// encrypted.
#pragma once

#include <string>
#include <utility>

#include "core/error.h"
#include "microservices/common/encryption_helpers/encryption_helpers.h"
#include "microservices/duz/email_dec/email_dec.h"

namespace morvelin::gateway {

// The type of the tag at the fifteenth character ("k" -> "k8s"); found is
// false for shorter ids and unknown tags.
std::pair<std::string, bool> GetAccessTypeFromId(const std::string& id);

// The e-mail decryption and the service-key decryption live with the
// services (microservices/duz/email_dec, microservices/common/encryption_helpers).
using email_dec::DecryptEmail;
using email_dec::SetEmailEncryptionKey;
using encryption_helpers::Decrypt;

}  // namespace morvelin::gateway
