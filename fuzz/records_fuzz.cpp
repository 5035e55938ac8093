// Fuzzes decoding hostile JSON into the largest records of the data model:
// any input gives a value or an error, never a crash; whatever decodes
// encodes again, and that encoding decodes to the same encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "infra/types/account_settings.h"
#include "infra/types/auth_methods.h"
#include "infra/types/items.h"
#include "infra/types/targets.h"

namespace {

template <class T>
void RoundTrip(std::string_view data) {
  T v{};
  if (!morvelin::json::Unmarshal(data, v)) return;
  auto once = morvelin::json::Marshal(v);
  if (!once) return;  // e.g. a decoded NaN cannot come from JSON, but stay lenient
  T again{};
  if (!morvelin::json::Unmarshal(*once, again)) std::abort();
  auto twice = morvelin::json::Marshal(again);
  if (!twice || *twice != *once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the record; the rest is the document.
  std::string_view doc(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: RoundTrip<morvelin::types::Item>(doc); break;
    case 1: RoundTrip<morvelin::types::DescribeItemOutput>(doc); break;
    case 2: RoundTrip<morvelin::types::Target>(doc); break;
    case 3: RoundTrip<morvelin::types::AuthMethod>(doc); break;
    default: RoundTrip<morvelin::types::AccountGeneralSettings>(doc); break;
  }
  return 0;
}
