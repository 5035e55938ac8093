// The request bindings of every table operation of ops.def. The few with a
// behaviour of their own are in special.cpp.
#include "infra/morvelin_api/duz/ops_build.h"

namespace morvelin::duz {

#define DUZ_OP(Name, Ret, Wire, Params, Method, Path, Accepted, Desc, AuthKind, Build, Send) \
  Result<Ret> ApiImpl::Name Params {                                                         \
    using RetT [[maybe_unused]] = Ret;                                                       \
    Call c(*this, Method, Path, Desc, {DUZ_UNPAREN(Accepted)});                              \
    Build return Send;                                                                       \
  }
#define DUZ_HAND(...)
#include "infra/morvelin_api/duz/ops.def"
#undef DUZ_OP
#undef DUZ_HAND

}  // namespace morvelin::duz
