// The type descriptions of the records of gateway_clusters.h, compiled once for every unit.
#include "infra/types/gateway_clusters.h"

MORVELIN_TYPES_GATEWAY_CLUSTERS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
