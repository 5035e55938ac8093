// Error wording shared by the remote-system clients.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::remote {

// The failure that aborts a whole remote operation. It travels as the payload
// of an error whose text is "Fatal Error: <cause>. Msg: <msg>", so callers
// find it again with err.As<FatalError>().
struct FatalError {
  Error OriginalError;
  std::string Msg;

  std::string Text() const;
};

Error NewFatalError(Error original, std::string msg);

// An error whose text is `tmpl` with every "{{err}}" replaced by
// "ERROR: " and the cause's text; a template without the placeholder is kept
// as it is. The cause stays inspectable through Is/As.
Error ErrorWrap(std::string_view tmpl, const Error& err);

}  // namespace morvelin::remote
