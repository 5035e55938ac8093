// The type descriptions of the records of records.h, compiled once for every unit.
#include "infra/morvelin_api/auth/records.h"

MORVELIN_AUTH_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
