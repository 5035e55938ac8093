#include "client/commands/common/cert_files.h"

#include "infra/fsutil/gate_streams.h"

namespace morvelin::commands {

Result<void> refuseFilesInRelay(bool curl, std::initializer_list<std::string_view> paths) {
  if (!curl) return {};
  for (auto p : paths)
    if (!p.empty()) return Fail("Files are not availiable in curl context");
  return {};
}

Result<void> writeOwnerOnlyFile(const std::string& path, std::string_view data) {
  return fsutil::WriteNamedFile(path, data, 0600);
}

}  // namespace morvelin::commands
