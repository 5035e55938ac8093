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

// Replaces the file whole (a temporary file in the same folder, renamed),
// readable by the owner only; the error names the reason.
Result<void> writeOwnerOnlyFile(const std::string& path, std::string_view data);

}  // namespace morvelin::commands
