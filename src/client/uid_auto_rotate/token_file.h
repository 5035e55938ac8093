// The universal-identity token file that a rotation keeps fresh: the token
// as plain text, white space around it ignored on reading.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::uid_auto_rotate {

// The trimmed token: "failed to read token file %q: %w" when the file
// cannot be read, "token file %q is empty" when nothing is left.
Result<std::string> ReadTokenFile(const std::string& path);

}  // namespace morvelin::uid_auto_rotate
