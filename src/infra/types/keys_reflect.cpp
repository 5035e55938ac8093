// The type descriptions of the records of keys.h, compiled once for every unit.
#include "infra/types/keys.h"

MORVELIN_TYPES_KEYS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
