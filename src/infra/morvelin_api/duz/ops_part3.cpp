// The request bindings of block 3 of ops.def, compiled beside ops.cpp.
#define MORVELIN_DUZ_OPS_PART 3
#include "infra/morvelin_api/duz/ops.cpp"
