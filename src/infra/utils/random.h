// Random text from the kernel's cryptographic random source.
#pragma once

#include <cstddef>
#include <string>

#include "core/error.h"

namespace morvelin::utils {

// n characters drawn uniformly from 0-9, A-Z and a-z.
Result<std::string> RandomAlphaNumeric(size_t n);

// A random (version 4) UUID in its 36-character lower-case form.
Result<std::string> NewUUIDv4();

}  // namespace morvelin::utils
