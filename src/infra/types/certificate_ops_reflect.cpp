// The type descriptions of the records of certificate_ops.h, compiled once for every unit.
#include "infra/types/certificate_ops.h"

MORVELIN_TYPES_CERTIFICATE_OPS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
