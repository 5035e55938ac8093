// How credentials expiry is shown to people.
#pragma once

#include <cstdint>
#include <string>

namespace morvelin::auth {

// "2024-05-01 16:00:00 +0200 CEST": a credentials expiry in local time.
std::string LocalTimeText(int64_t unixSeconds);

}  // namespace morvelin::auth
