// The type descriptions of list 2 of the records of records.h, compiled
// beside records_reflect.cpp.
#include "infra/morvelin_api/duz/records.h"

MORVELIN_DUZ_RECORDS_2(MORVELIN_REFLECT_INSTANTIATE)
