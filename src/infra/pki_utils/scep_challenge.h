// The length rule of a SCEP static challenge password.
#pragma once

#include <string_view>

#include "core/error.h"

namespace morvelin::pki_utils {

// At least 16 characters (code points; an undecodable byte counts as one)
// and at most 128 bytes.
Result<void> ValidatePlaintext(std::string_view challenge);

}  // namespace morvelin::pki_utils
