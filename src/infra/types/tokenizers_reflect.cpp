// The type descriptions of the records of tokenizers.h, compiled once for every unit.
#include "infra/types/tokenizers.h"

MORVELIN_TYPES_TOKENIZERS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
