/*
 * Answers which optional interfaces a command has by dynamic_cast, null meaning none, and holds
 * the shared errors in function-local statics, so the returned references stay valid between
 * calls.
 */
#include "client/interfaces.h"

namespace morvelin::client {

RunnerCommand* Runner::AsRunnerCommand() { return dynamic_cast<RunnerCommand*>(this); }
Aliaser* Runner::AsAliaser() { return dynamic_cast<Aliaser*>(this); }
bool Runner::IsHidden() { return dynamic_cast<Hidden*>(this) != nullptr; }

const Error& ErrCustomOutputNotSupported() {
  static const Error e("custom output is not supported");
  return e;
}

const Error& ErrCommandNotExecuted() {
  static const Error e("command must be executed before outputting");
  return e;
}

}  // namespace morvelin::client
