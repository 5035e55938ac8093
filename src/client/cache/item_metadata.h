// Commands reach the item-metadata entry points of the cache front-end
// (infra/cache_frontend) through client::cache.
#pragma once

#include "infra/cache_frontend/item_metadata.h"
#include "client/cache/cache.h"
