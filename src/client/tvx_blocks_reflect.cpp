// The type descriptions of the records of tvx_blocks.h, compiled once for every unit.
#include "client/tvx_blocks.h"

MORVELIN_CLIENT_TVX_BLOCKS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
