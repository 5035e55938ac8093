// The program a scheduled rotation runs.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::uid_auto_rotate {

// First match wins: MORVELIN_BIN_PATH when set (it must exist; nothing else
// is tried), the running program with links resolved, "morvelin" on PATH
// when the own path is unknown, ~/.morvelin/bin/morvelin.
Result<std::string> ResolveMorvelinBin();

// The same with the own executable given ("" when unknown); for tests.
Result<std::string> resolveMorvelinBin(const std::string& ownExecutable);

}  // namespace morvelin::uid_auto_rotate
