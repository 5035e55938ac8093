// The checks of the stored defaults of `connect`, shared by the profile
// command that stores them and by `connect`, which reads them back.
#pragma once

#include <string>

namespace morvelin::commands {

// Exactly "http" or "https" (expected text "http or https").
bool validTvxProto(const std::string& v);
// 1 to 65535 written canonically: no sign, no leading zeros, no blanks
// (expected text "a port between 1 and 65535").
bool validCanonicalPort(const std::string& v);
// Any text the lenient boolean reader takes (expected text "true or false").
bool validBool(const std::string& v);

}  // namespace morvelin::commands
