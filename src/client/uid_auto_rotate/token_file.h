// The universal-identity token file that a rotation keeps fresh: the token
// as plain text with nothing else, white space around it ignored on
// reading, written whole (0600 in a 0700 folder) or not at all.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "infra/authentication/universal_identity/token_file.h"

namespace morvelin::uid_auto_rotate {

// The trimmed token: "failed to read token file %q: %w" when the file
// cannot be read, "token file %q is empty" when nothing is left. The file
// is the rotation's own, read as the program's own files are
// (config::ReadOwnFile: a regular file that no account but this one, root
// and the home's owner can change, judged from the home).
Result<std::string> ReadTokenFile(const std::string& path);
// ReadTokenFile for a file the user named with a flag, read whatever it
// points at (a pipe such as <(...), /dev/stdin): fsutil::ReadNamedFile.
Result<std::string> ReadNamedTokenFile(const std::string& path);
// ReadTokenFile of the file `file` names, in the folder its rotation's lock
// resolved (never through a link at its name there); messages name its
// path.
Result<std::string> ReadTokenFile(const universal_identity::TokenFileAt& file);

// A token file made ready to take a token before the request that gives
// it, so that what stands in the way of the write is found while nothing
// has been rotated: the folder is made (0700), then the file is prepared
// as universal_identity::PreparedTokenFile prepares it (the temporary
// "<base>.morvelin-tmp-<random>" beside it, 0600), judged as ReadTokenFile judges
// the read. Write then fills the temporary and renames it over the file.
// On any failure, and when the object ends unwritten, the temporary is gone
// and the file is as it was.
//
//   MORVELIN_TRY(file, NewTokenFile::Prepare(path));
//   ... the request that gives `token` ...
//   MORVELIN_TRY_VOID(file.Write(token));
class NewTokenFile {
 public:
  static Result<NewTokenFile> Prepare(const std::string& path);
  // Prepare of the file `file` names, in the folder its rotation's lock
  // resolved (which is there: nothing is made).
  static Result<NewTokenFile> Prepare(const universal_identity::TokenFileAt& file);
  // Once: a second call fails. `fileChanged` (when given) is set where the
  // failed write left the file holding neither its old token whole nor the
  // new one (a write in place cut short whose old bytes could not be put
  // back).
  Result<void> Write(const std::string& token, bool* fileChanged = nullptr);

 private:
  // The file made ready, or the failure to make it ready, worded.
  static Result<NewTokenFile> Made(Result<universal_identity::PreparedTokenFile> out);
  NewTokenFile() = default;
  std::optional<universal_identity::PreparedTokenFile> out_;
};

// Prepare and Write at once.
Result<void> WriteTokenFile(const std::string& path, const std::string& token);
Result<void> WriteTokenFile(const universal_identity::TokenFileAt& file, const std::string& token);

// "sha256:" and the first 6 bytes of the token's SHA-256 digest in 12
// lower-case hexadecimal digits: a token named in output without showing it.
std::string TokenFingerprint(const std::string& token);

// ~/.morvelin/uid_rotator/uid-token.
Result<std::string> DefaultTokenFilePath();

}  // namespace morvelin::uid_auto_rotate
