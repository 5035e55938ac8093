// The origin of a URL, the unit a credential is sent within: a redirect or
// a next-page link to another origin is not given the caller's credentials.
#pragma once

#include <string>
#include <string_view>

namespace morvelin::http_ex {

// "scheme://host:port", lower case, with the scheme's port when none is
// given ("https://Vault.example:443/x" and "https://vault.example/y" share
// one).
std::string Origin(std::string_view url);

}  // namespace morvelin::http_ex
