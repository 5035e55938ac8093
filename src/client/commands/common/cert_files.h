// What the certificate commands share about local files: the refusal of file
// flags in a relayed run and the owner-only result files.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::commands {

// "Files are not availiable in curl context" when running relayed and one
// of the paths is set.
Result<void> refuseFilesInRelay(bool curl, std::initializer_list<std::string_view> paths);

// Before a request whose reply is to be written into `folder`: it exists,
// is a folder and can be written ("the output folder <f> does not exist",
// "... is not a folder", "... cannot be written: <reason>").
Result<void> checkOutputFolder(const std::string& folder);

// Before a request whose reply is to be written at `path`: its folder passes
// checkOutputFolder and nothing but a regular file stands at the path itself
// ("the output file <p> is a folder", "... is a FIFO", "... is a device",
// fsutil::NothingButAFileAt).
Result<void> checkOutputFile(const std::string& path);

// A file the user named (an output flag, or the certificate beside a key
// the user named), written whole by the rule of output_file.h
// (fsutil::WriteNamedFile): a regular file is replaced by one readable by
// the owner only, /dev/stdout and the like are written in place; the error
// names the reason.
Result<void> writeOwnerOnlyFile(const std::string& path, std::string_view data);

}  // namespace morvelin::commands
