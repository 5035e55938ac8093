// The program's TOML files read once per process while they stay as they
// were: a run asks for the settings and the profiles several times.
#pragma once

#include <string>

#include "client/config/tomlread.h"
#include "core/duration.h"
#include "core/error.h"

namespace morvelin::config {

// The TOML file at `path`, read (ReadFile) and parsed (ParseToml) with their
// errors. A file this process has read is not read again while it stays as
// it was (the same file, size and times, and no file written through the
// file helpers since): its parse is used again. A parse of a file changed
// within a second before the read is never kept: on a file system that keeps
// times in coarse ticks, a rewrite of the same length right after it would
// leave every part of the stamp as it was.
Result<TomlDoc> ReadTomlFile(const std::string& path);

// Test seam: file times are read as a file system with ticks of `tick`
// keeps them (0: as they are).
void SetFileTimeTickForTests(Duration tick);

}  // namespace morvelin::config
