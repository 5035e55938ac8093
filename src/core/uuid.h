// Random version-4 UUIDs from the kernel's random source.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin {

// "xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx" in lower-case hex (Y: 8, 9, a or
// b); an error when the random source cannot be read.
Result<std::string> NewUUIDv4();

}  // namespace morvelin
