// The reply record of every operation of the account service's table, as a
// runtime type description, for the fake's generic replies.
#include "fake/platform/objects.h"
#include "infra/morvelin_api/duz/api.h"

namespace morvelin::duz {
namespace {

template <class W>
const reflect::TypeInfo* WireTypeOf() {
  if constexpr (std::is_void_v<W>) {
    return nullptr;
  } else {
    return reflect::TypeOf<W>();
  }
}

}  // namespace
}  // namespace morvelin::duz

namespace morvelin::fake::platform {

const reflect::TypeInfo* WireType(std::string_view op) {
  using namespace morvelin::duz;
#define DUZ_OP(Name, Ret, Wire, ...) {#Name, WireTypeOf<Wire>()},
#define DUZ_HAND(Name, Ret, Wire, ...) {#Name, WireTypeOf<Wire>()},
  static const std::map<std::string_view, const reflect::TypeInfo*> types = {
#include "infra/morvelin_api/duz/ops.def"
  };
#undef DUZ_OP
#undef DUZ_HAND
  auto it = types.find(op);
  return it == types.end() ? nullptr : it->second;
}

}  // namespace morvelin::fake::platform
