// The type descriptions of the records of pending_types.h, compiled once for every unit.
#include "infra/morvelin_api/duz/pending_types.h"

MORVELIN_DUZ_PENDING_TYPES_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
