// A universal-identity token file made ready to take a new token before the
// request that gives it, so that what stands in the way of the write is
// found while nothing has been rotated, and the token the platform hands
// over once is written whole or not at all:
//
//   MORVELIN_TRY(file, PreparedTokenFile::Prepare(path, PreparedTokenFile::Judged::kAsSystem));
//   ... the rotation that gives `token`, its acknowledgement held back ...
//   if (auto w = file.Write(token); !w) ... no acknowledgement: the old token stays ...
//   ... the acknowledgement ...
//
// Prepare creates the temporary "<base>.tmp.<random>" (0600) beside the
// file, in the folder the walk to it opened (fsutil::OutputFile): what is no
// regular file at the name (a FIFO, a folder, a device) is refused unopened,
// a link to a file is kept and its file replaced in its own folder, and the
// folders on the way are judged as the file's reader judges them (as the
// program's own files, from the home; or as a file of the system, from
// "/"). Write fills the temporary, makes it owner-only and renames it over
// the file, the folder flushed. On any failure, and when the object ends
// unwritten, the temporary is gone and the file is as it was. The folder
// holding the file is never made here.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "infra/fsutil/output_file.h"

namespace morvelin::universal_identity {

class PreparedTokenFile {
 public:
  enum class Judged { kAsOwn, kAsSystem };
  // The step of Write that failed, and its errno, for callers that word
  // their own messages.
  enum class Step { kNone, kWrite, kPermissions, kClose, kRename };
  struct Failure {
    Step step = Step::kNone;
    int err = 0;
  };

  // Errors read "open <path>: <reason>".
  static Result<PreparedTokenFile> Prepare(const std::string& path, Judged judged);
  // Once: a second call fails (step kWrite). Errors read "<op> <file>:
  // <reason>" (the temporary's name for the write and the permissions).
  Result<void> Write(const std::string& token, Failure* failure = nullptr);

 private:
  PreparedTokenFile() = default;
  std::optional<fsutil::OutputFile> out_;
};

}  // namespace morvelin::universal_identity
