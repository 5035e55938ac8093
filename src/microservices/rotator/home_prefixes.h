// The prefixes by which a rotator's path names the home folder of the
// account it rotates on a host, in the order they are tried.
#pragma once

#include <string_view>
#include <vector>

namespace morvelin::rotator {

// "~/", "$HOME/", "${HOME}/".
const std::vector<std::string_view>& HomeFolderPrefixes();

}  // namespace morvelin::rotator
