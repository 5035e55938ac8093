/*
 * Guards the local files of the certificate commands: it refuses file flags in a relayed run,
 * checks an output place before a request is spent on it, and writes results with mode 0600.
 * checkOutputFile builds on checkOutputFolder, so both report a bad folder in the same words.
 */
#include "client/commands/common/cert_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "client/config/fsutil.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::commands {

Result<void> refuseFilesInRelay(bool curl, std::initializer_list<std::string_view> paths) {
  if (!curl) return {};
  for (auto p : paths)
    if (!p.empty()) return Fail("Files are not availiable in curl context");
  return {};
}

Result<void> checkOutputFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return Fail("the output folder {} does not exist", folder);
    return Fail("the output folder {} cannot be used: {}", folder, fsutil::ErrnoText(errno));
  }
  if (!S_ISDIR(st.st_mode)) return Fail("the output folder {} is not a folder", folder);
  // Creating a file in a folder takes both write and search permission.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return Fail("the output folder {} cannot be written: {}", folder, fsutil::ErrnoText(errno));
  return {};
}

Result<void> checkOutputFile(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "out.pem" is checked in ".", "/out.pem" in "/" and "a/b/out.pem" in "a/b".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  MORVELIN_TRY_VOID(checkOutputFolder(folder));
  return fsutil::NothingButAFileAt(path, "output file");
}

Result<void> writeOwnerOnlyFile(const std::string& path, std::string_view data) {
  return fsutil::WriteNamedFile(path, data, 0600);
}

}  // namespace morvelin::commands
