// The request bindings of block 2 of ops.def, compiled beside ops.cpp.
#define MORVELIN_DUZ_OPS_PART 2
#include "infra/morvelin_api/duz/ops.cpp"
