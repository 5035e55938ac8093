// SASLprep, the stringprep profile that SCRAM applies to passwords before
// hashing them: characters mapped to nothing dropped, non-ASCII spaces
// mapped to a space, compatibility forms folded (NFKC), and control,
// private-use, unassigned and mixed-direction text refused.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::saslprep {

// The prepared form of UTF-8 `text`, as a stored string (unassigned code
// points refused). Printable ASCII comes back unchanged without loading the
// library. Errors say what is wrong, never what the text holds.
Result<std::string> Prepare(std::string_view text);

}  // namespace morvelin::saslprep
