// The type descriptions of list 3 of the records of records.h, compiled
// beside records_reflect.cpp.
#include "infra/morvelin_api/duz/records.h"

MORVELIN_DUZ_RECORDS_3(MORVELIN_REFLECT_INSTANTIATE)
