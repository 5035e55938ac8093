// The type descriptions of the records of auth_method_io.h, compiled once for every unit.
#include "infra/types/auth_method_io.h"

MORVELIN_TYPES_AUTH_METHOD_IO_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
