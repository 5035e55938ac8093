// The type descriptions of the records of records.h, compiled once for every unit.
#include "infra/morvelin_api/voduv/records.h"

MORVELIN_VODUV_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
