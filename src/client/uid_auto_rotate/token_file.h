// The universal-identity token file that a rotation keeps fresh: the token
// as plain text with nothing else, white space around it ignored on
// reading, written whole (0600 in a 0700 folder) or not at all.
#pragma once

#include <string>

#include "core/error.h"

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

// Replaces the file with the token through "<base>.tmp.<random>" in the
// same folder; on any failure the temporary is gone and the file is as it
// was.
Result<void> WriteTokenFile(const std::string& path, const std::string& token);

// "sha256:" and the first 6 bytes of the token's SHA-256 digest in 12
// lower-case hexadecimal digits: a token named in output without showing it.
std::string TokenFingerprint(const std::string& token);

// ~/.morvelin/uid_rotator/uid-token.
Result<std::string> DefaultTokenFilePath();

}  // namespace morvelin::uid_auto_rotate
