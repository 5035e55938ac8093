// Commands name the cache front-end (infra/cache_frontend) as their own
// cache package: client::cache reaches every name of morvelin::cache.
#pragma once

#include "infra/cache_frontend/cache.h"

namespace morvelin::client::cache {
using namespace morvelin::cache;
}  // namespace morvelin::client::cache
