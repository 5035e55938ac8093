// The type descriptions of the records of importer_records.h, compiled once for every unit.
#include "infra/types/importer_records.h"

MORVELIN_TYPES_IMPORTER_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
