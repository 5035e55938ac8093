// Pushed authorization requests: the ids a request may be stored under.
#pragma once

#include <string_view>

namespace morvelin::par {

// Letters, digits, "_" and "-", at least one.
bool IsRequestId(std::string_view id);

}  // namespace morvelin::par
