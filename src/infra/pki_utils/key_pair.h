// Whether a PEM certificate and a PEM private key belong together, with the
// reasons a TLS configuration gives when they do not.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::pki_utils {

// Checks that the first certificate of certPem holds the public half of the
// key in keyPem. Failures: "tls: failed to find any PEM data in certificate
// input", "tls: failed to find any PEM data in key input", "tls: private key
// does not match public key". An encrypted key is never prompted for: it
// reads as no key.
Result<void> CheckX509KeyPair(const std::string& certPem, const std::string& keyPem);

}  // namespace morvelin::pki_utils
