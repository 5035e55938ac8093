// The type descriptions of the records of oidc_clients.h, compiled once for every unit.
#include "infra/types/oidc_clients.h"

MORVELIN_TYPES_OIDC_CLIENTS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
