/*
 * Builds the framework's errors, pairing a readable message with a typed payload that callers can
 * test for. Names taken from input are escaped in the command and method messages, while the
 * payload keeps them raw.
 */
#include "cli/errors.h"

#include <fmt/format.h>

#include "core/strconv.h"

namespace morvelin::cli {

std::string argvError::Text() const {
  // The flags outrank ith and msg, which count only when both are false. The index is zero-based,
  // so the second slot reads "1th argv".
  if (isEmpty) return "argv list is empty";
  if (isOutOfRange) return "argv list out of range";
  return fmt::format("{}th argv: {}", ith, msg);
}

Error ErrExit() { return Error::WithPayload("exit", exitError{}); }

bool IsExitError(const Error& err) { return err.Payload<exitError>() != nullptr; }

Error NewCommandNotFoundError(std::string command) {
  // Formatted before the move below, which gives the string away.
  std::string msg = fmt::format("command {} not found", strconv::EscapeUnprintable(command));
  return Error::WithPayload(std::move(msg), commandNotFoundError{std::move(command)});
}

Error NewMethodNotAllowedError(std::string method) {
  std::string msg = fmt::format("method {} not allowed", strconv::EscapeUnprintable(method));
  return Error::WithPayload(std::move(msg), methodNotAllowedError{std::move(method)});
}

Error NewArgvError(argvError e) {
  std::string msg = e.Text();
  return Error::WithPayload(std::move(msg), std::move(e));
}

Error NewRouterRepeatError(std::string router) {
  std::string msg = fmt::format("router {} repeat", router);
  return Error::WithPayload(std::move(msg), routerRepeatError{std::move(router)});
}

Error WrapForUser(const Error& err, std::string_view suggestion) {
  std::string msg;
  std::string_view text = err.Message();
  while (true) {
    // "a\nb" becomes "ERR! a\nERR! b". On the last line nl is npos, so substr takes the rest and
    // the loop ends.
    size_t nl = text.find('\n');
    msg += "ERR! ";
    msg += text.substr(0, nl);
    if (nl == std::string_view::npos) break;
    msg += "\n";
    text.remove_prefix(nl + 1);
  }
  msg += suggestion;
  return Error::WithPayload(msg, wrapError{msg}, err);
}

}  // namespace morvelin::cli
