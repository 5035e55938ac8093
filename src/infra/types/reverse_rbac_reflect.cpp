// The type descriptions of the records of reverse_rbac.h, compiled once for every unit.
#include "infra/types/reverse_rbac.h"

MORVELIN_TYPES_REVERSE_RBAC_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
