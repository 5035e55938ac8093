// The check of a folder name that every folder operation runs before it
// reaches the platform; commands that send a folder path another way run it
// too.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::sdk {

// A folder name must keep something once blanks and then slashes are
// trimmed from both ends: "invalid folder name '%s'" otherwise ("/" and a
// blank name fail).
Result<void> validateFolderName(const std::string& name);

}  // namespace morvelin::sdk
