// The check of a folder name that every folder operation runs before it
// reaches the platform; commands that send a folder path another way run it
// too.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::sdk {

// A folder name must name something below the root, by the one rule of
// core/whole_tree.h (blanks and invisible characters of Unicode, slashes and
// "." segments are nothing): "invalid folder name '%s'" otherwise ("/", "//",
// " /", "/./" and a blank name fail).
Result<void> validateFolderName(const std::string& name);

}  // namespace morvelin::sdk
