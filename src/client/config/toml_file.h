// The program's TOML files read once per process while they stay as they
// were: a run asks for the settings and the profiles several times.
#pragma once

#include <string>

#include "client/config/tomlread.h"
#include "core/error.h"

namespace morvelin::config {

// The TOML file at `path`, read (ReadFile) and parsed (ParseToml) with their
// errors. A file this process has read is not read again while it stays as
// it was (the same file, size and times, and no file written through the
// file helpers since): its parse is used again.
Result<TomlDoc> ReadTomlFile(const std::string& path);

}  // namespace morvelin::config
