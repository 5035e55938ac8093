// The type descriptions of the records of dynamic_secret_ops.h, compiled once for every unit.
#include "infra/types/dynamic_secret_ops.h"

MORVELIN_TYPES_DYNAMIC_SECRET_OPS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
