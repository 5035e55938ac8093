// Error kinds of the command-line framework. Each travels as the payload of a
// morvelin::Error, so callers test for it with As<cli::commandNotFoundError>(err).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::cli {

// Not a failure: help was printed instead of running, or a hook ended the run
// early. A run that meets it succeeds.
struct exitError {};

struct commandNotFoundError {
  std::string command;
};

struct methodNotAllowedError {
  std::string method;
};

// A preparation failure as shown to the user: every line prefixed with
// "ERR! " plus any suggestion text. The wrapped error stays the cause.
struct wrapError {
  std::string msg;
};

// Failures of the argument-record accessors of Context.
struct argvError {
  bool isEmpty = false;
  bool isOutOfRange = false;
  int ith = 0;
  std::string msg;
  std::string Text() const;
};

struct routerRepeatError {
  std::string router;
};

// A refusal of values that name nothing in the words their commands give
// (the tag key blankSays): shown as the command's own refusal is, not
// wrapped for the user.
struct ownWordsRefusal {};

// The exit signal ("exit"); return it from a hook or command to end the run
// successfully without running the rest.
Error ErrExit();
bool IsExitError(const Error& err);

Error NewCommandNotFoundError(std::string command);
Error NewMethodNotAllowedError(std::string method);
Error NewArgvError(argvError e);
Error NewRouterRepeatError(std::string router);

// Prefixes every line of err's text with "ERR! " and appends the suggestion
// text; the result carries wrapError and keeps err as its cause.
Error WrapForUser(const Error& err, std::string_view suggestion);

}  // namespace morvelin::cli
