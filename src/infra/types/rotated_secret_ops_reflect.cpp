// The type descriptions of the records of rotated_secret_ops.h, compiled once for every unit.
#include "infra/types/rotated_secret_ops.h"

MORVELIN_TYPES_ROTATED_SECRET_OPS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
