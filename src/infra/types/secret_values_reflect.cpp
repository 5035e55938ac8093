// The type descriptions of the records of secret_values.h, compiled once for every unit.
#include "infra/types/secret_values.h"

MORVELIN_TYPES_SECRET_VALUES_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
