// The request bindings of every table operation of ops.def. The few with a
// behaviour of their own are in special.cpp. The file alone compiles the
// rows of block 0 of ops.def; ops_part<N>.cpp include it with their number.
#ifndef MORVELIN_DUZ_OPS_PART
#define MORVELIN_DUZ_OPS_PART 0
#endif

#include "infra/morvelin_api/duz/ops_build.h"

namespace morvelin::duz {

#define DUZ_OPS_BLOCK(n) ((n) == MORVELIN_DUZ_OPS_PART)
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
#undef DUZ_OPS_BLOCK

}  // namespace morvelin::duz
