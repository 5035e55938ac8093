/*
 * Hands out one shared list, built on first use; each prefix ends in a slash.
 */
#include "microservices/rotator/home_prefixes.h"

namespace morvelin::rotator {

const std::vector<std::string_view>& HomeFolderPrefixes() {
  static const std::vector<std::string_view> prefixes = {"~/", "$HOME/", "${HOME}/"};
  return prefixes;
}

}  // namespace morvelin::rotator
