// The pair a rotation of a token file leaves when it ends before its end:
// the file's token and, beside it, the one kept before the rotation was
// asked for (KeptOldTokenPath; found through any name of the file by
// FindKeptToken, and its record forgotten once it is dropped). Every road that reads a token file with its
// lock held (the client's rotations, the gateway's rotation and its login)
// settles the pair first, by this one step, before it uses the token:
//
//   universal_identity::PairRoad road{.read = ..., .write = ..., ...};
//   MORVELIN_TRY(token, universal_identity::SettleKeptPair(lock.File(), road));
//
// Each file of the pair is reached in the folder resolved once (the token
// file's by its lock, TokenFileLock::File; a kept token beside another name
// of it by its own folder, opened once), never by its path again.
#pragma once

#include <functional>
#include <string>

#include "core/error.h"
#include "infra/authentication/universal_identity/token_file.h"

namespace morvelin::universal_identity {

// What settling asks of the road that settles.
struct PairRoad {
  // The token in a file of the pair (the token file, the kept one), as the
  // road reads its token file.
  std::function<Result<std::string>(const TokenFileAt& file)> read;
  // The kept token written back into the token file, as the road writes it.
  std::function<Result<void>(const TokenFileAt& file, const std::string& token)> write;
  std::function<Result<void>(const TokenFileAt& file)> remove;
  // Succeeds while the platform takes the token.
  std::function<Result<void>(const std::string& token)> validate;
  // The acknowledgement of `fresh`, the rotation of `old`.
  std::function<Result<void>(const std::string& old, const std::string& fresh)> acknowledge;
  // The platform answered that it does not take the token (by its status).
  std::function<bool(const Error& err)> refused;
  // What settling tells as it goes: to its log (kInfo, kWarn, kError), and
  // also to whoever runs it (kTold: a warning a user should see).
  enum class Note { kInfo, kWarn, kTold, kError };
  std::function<void(Note level, const std::string& msg, const std::string& detail)> note;
};

inline constexpr const char* kNoTokenTaken = "the rotation left no token the platform takes";

// With the file's lock held: the token the platform takes of the pair, the
// file's where it is valid or its acknowledgement now goes through, else
// the kept one, written back; the kept file is then gone. A kept token that
// cannot be used (empty, unreadable, no token) beside a file whose token is
// valid is dropped with a warning. Where the platform takes neither (refused
// for both): "the rotation left no token the platform takes: ..."; where it
// cannot be asked, both stay and the error names both files. Without a kept
// token: the file's token, or why it cannot be read. A kept file that
// cannot be removed once settled is a warning: the next settling finds the
// file's token valid and drops it.
Result<std::string> SettleKeptPair(const TokenFileAt& file, const PairRoad& road);

}  // namespace morvelin::universal_identity
