// The type descriptions of the records of cert_issuer_ops.h, compiled once for every unit.
#include "infra/types/cert_issuer_ops.h"

MORVELIN_TYPES_CERT_ISSUER_OPS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
