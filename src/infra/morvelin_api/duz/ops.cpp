// The request bindings of every table operation of ops.def. The few with a
// behaviour of their own are in special.cpp. Each binding compiles its
// records and reply, so the rows are spread over the units that
// morvelin_units writes (see CMakeLists.txt): a unit defines the operations
// whose MORVELIN_UNIT_HOLDS_<Name> is 1, its share of consecutive rows of
// ops.def.
#ifndef MORVELIN_UNIT
#error "compiled through the units morvelin_units writes"
#endif

#include "infra/morvelin_api/duz/ops_build.h"

namespace morvelin::duz {

// A row named in ops.def but not in the unit's list (CMake not run again)
// stops the build at DUZ_IF_HELD_MORVELIN_UNIT_HOLDS_<Name>.
#define DUZ_IF_HELD_0(...)
#define DUZ_IF_HELD_1(...) __VA_ARGS__
#define DUZ_IF_HELD_I(held, ...) DUZ_IF_HELD_##held(__VA_ARGS__)
#define DUZ_IF_HELD(held, ...) DUZ_IF_HELD_I(held, __VA_ARGS__)
#define DUZ_OP(Name, Ret, Wire, Params, Method, Path, Accepted, Desc, AuthKind, Build, Send) \
  DUZ_IF_HELD(MORVELIN_UNIT_HOLDS_##Name,                                                    \
              Result<Ret> ApiImpl::Name Params {                                             \
                using RetT [[maybe_unused]] = Ret;                                           \
                Call c(*this, Method, Path, Desc, {DUZ_UNPAREN(Accepted)});                  \
                Build return Send;                                                           \
              })
#define DUZ_HAND(...)
#include "infra/morvelin_api/duz/ops.def"
#undef DUZ_OP
#undef DUZ_HAND

}  // namespace morvelin::duz
