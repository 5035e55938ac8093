// The precondition of every custom output of this family: the command ran,
// and it runs on the command line (a relayed run gets the JSON result).
#pragma once

#include "cli/context.h"
#include "client/interfaces.h"
#include "core/error.h"

namespace morvelin::commands {

inline Result<void> printable(bool executed, cli::Context& fctx) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  return {};
}

}  // namespace morvelin::commands
