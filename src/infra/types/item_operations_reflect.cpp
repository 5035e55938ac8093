// The type descriptions of the records of item_operations.h, compiled once for every unit.
#include "infra/types/item_operations.h"

MORVELIN_TYPES_ITEM_OPERATIONS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
