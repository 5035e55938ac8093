// The type descriptions of the records of accounts.h, compiled once for every unit.
#include "infra/types/accounts.h"

MORVELIN_TYPES_ACCOUNTS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
