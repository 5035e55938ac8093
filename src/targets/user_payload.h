// The error of a query whose payload cannot be run, which callers tell
// apart from a failing server.
#pragma once

#include "core/error.h"

namespace morvelin::targets {

// "invalid user payload": what the caller sent cannot be run (matched by
// identity, also wrapped).
const Error& ErrInvalidUserPayload();

}  // namespace morvelin::targets
