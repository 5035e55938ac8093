// The type descriptions of the records of static_secrets.h, compiled once for every unit.
#include "infra/types/static_secrets.h"

MORVELIN_TYPES_STATIC_SECRETS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
