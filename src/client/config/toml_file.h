// The program's TOML files (and the profiles folder's listing) read once per
// process while they stay as they were: a run asks for the settings and the
// profiles several times.
#pragma once

#include <string>
#include <vector>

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

// The names in the folder `dir` (fsutil::ListDir), listed once per process
// while the folder stays as it was, on the same terms as ReadTomlFile.
Result<std::vector<std::string>> ListFolder(const std::string& dir);

// Test seam: file times are read as a file system with ticks of `tick`
// keeps them (0: as they are).
void SetFileTimeTickForTests(Duration tick);

}  // namespace morvelin::config
