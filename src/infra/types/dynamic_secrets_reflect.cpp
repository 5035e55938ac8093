// The type descriptions of the records of dynamic_secrets.h, compiled once for every unit.
#include "infra/types/dynamic_secrets.h"

MORVELIN_TYPES_DYNAMIC_SECRETS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
