// The check every own Output step of these commands makes first.
#pragma once

#include "cli/context.h"
#include "client/interfaces.h"
#include "core/error.h"

namespace morvelin::commands {

// An Output step prints only into the framework's own context (not into a
// gateway's HTTP reply).
inline Result<void> requireFrameworkContext(cli::Context& fctx) {
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  return {};
}

}  // namespace morvelin::commands
