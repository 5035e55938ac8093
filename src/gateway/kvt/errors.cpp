/*
 * Each error kind is one function-local static, built on its first call and returned by reference
 * for the life of the process, so callers can wrap it and recognise it later with Is.
 * IsCredentialError uses that identity first and falls back on searching the message text.
 */
#include "gateway/kvt/errors.h"

#include <string>
#include <string_view>

#include "core/ascii.h"

namespace morvelin::kvt {

const Error& ErrAIPolicyRejection() {
  static const Error e("AI policy rejection");
  return e;
}
const Error& ErrAIQuorumFailed() {
  static const Error e("AI quorum evaluation failed");
  return e;
}
const Error& ErrAmbiguousRequest() {
  static const Error e("ambiguous request");
  return e;
}
const Error& ErrServiceActionFailed() {
  static const Error e("service action failed");
  return e;
}
const Error& ErrTargetQueryClientInput() {
  static const Error e("target query client input");
  return e;
}
const Error& ErrRemoteCredentialsRejected() {
  static const Error e("remote host rejected the credentials");
  return e;
}

Error TargetQueryClientErr(const Error& err) {
  return Error(ErrTargetQueryClientInput().Message() + ": " + err.Message(), ErrTargetQueryClientInput());
}

namespace {
// Entries have to be lower case, since the text is lowered before the search. They match as exact
// substrings, spaces included: "accessdenied" finds AccessDenied, which "access denied" would
// miss.
constexpr std::string_view kCredentialPhrases[] = {
    "access denied",    "accessdenied",  "invalidaccesskeyid", "unauthorizedaccess",
    "authorizationerror", "authenticationfailed", "forbidden", "permission denied",
    "not authorized",   "unable to locate credentials", "security token", "expired token",
    "password authentication failed", "login failed",
};
}  // namespace

bool IsCredentialError(const std::optional<Error>& err) {
  if (!err) return false;
  if (err->Is(ErrRemoteCredentialsRejected())) return true;
  const std::string text = AsciiLower(err->Message());
  for (std::string_view p : kCredentialPhrases) {
    if (text.find(p) != std::string::npos) return true;
  }
  return false;
}

}  // namespace morvelin::kvt
