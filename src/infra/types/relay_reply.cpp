#include "infra/types/relay_reply.h"

#include "core/json.h"

namespace morvelin::types {

Result<void> CurlResponse::Send(std::ostream& out) {
  if (Token.empty()) Token = "N/A";
  auto text = json::MarshalIndent(*this, "", "  ");
  if (!text) return Fail("can't convert response to json {}", text.error().Message());
  text->push_back('\n');
  out.write(text->data(), static_cast<std::streamsize>(text->size()));
  out.flush();
  if (!out) return Fail(Error("can't write response: write failed"));
  return {};
}

}  // namespace morvelin::types

MORVELIN_TYPES_RELAY_REPLY_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
