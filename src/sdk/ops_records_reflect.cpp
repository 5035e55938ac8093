// The type descriptions of the records of ops_records.h, compiled once for every unit.
#include "sdk/ops_records.h"

MORVELIN_SDK_OPS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
