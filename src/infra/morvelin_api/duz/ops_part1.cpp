// The request bindings of block 1 of ops.def, compiled beside ops.cpp.
#define MORVELIN_DUZ_OPS_PART 1
#include "infra/morvelin_api/duz/ops.cpp"
