// The check that a text holds a PEM X.509 certificate.
#pragma once

#include <string_view>

#include "core/error.h"

namespace morvelin::pki_utils {

// ErrNotPEMCertificate when no PEM block is found; "certificate is not a
// valid PEM certificate, Error: %v" when the first block is no certificate.
Result<void> ValidatePEMCertificate(std::string_view data);
extern const Error ErrNotPEMCertificate;

}  // namespace morvelin::pki_utils
