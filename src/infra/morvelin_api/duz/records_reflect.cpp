// The type descriptions of the records of records.h, compiled once for every
// unit: the first of four lists (records_reflect_part<N>.cpp hold the others).
#include "infra/morvelin_api/duz/records.h"

MORVELIN_DUZ_RECORDS_0(MORVELIN_REFLECT_INSTANTIATE)
