#include "remote/common/errors.h"

#include <fmt/format.h>

namespace morvelin::remote {

std::string FatalError::Text() const {
  return fmt::format("Fatal Error: {}. Msg: {}", OriginalError.Message(), Msg);
}

Error NewFatalError(Error original, std::string msg) {
  FatalError payload{original, std::move(msg)};
  std::string text = payload.Text();
  return Error::WithPayload(std::move(text), std::move(payload), std::move(original));
}

Error ErrorWrap(std::string_view tmpl, const Error& err) {
  static constexpr std::string_view kPlaceholder = "{{err}}";
  const std::string replacement = "ERROR: " + err.Message();
  std::string out;
  out.reserve(tmpl.size() + replacement.size());
  size_t pos = 0;
  for (;;) {
    size_t hit = tmpl.find(kPlaceholder, pos);
    if (hit == std::string_view::npos) {
      out.append(tmpl.substr(pos));
      break;
    }
    out.append(tmpl.substr(pos, hit - pos));
    out.append(replacement);
    pos = hit + kPlaceholder.size();
  }
  return Error(std::move(out), err);
}

}  // namespace morvelin::remote
