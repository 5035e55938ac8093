// The caches of the usage reports and of the account limits.
#pragma once

#include <vector>

#include "microservices/common/registry/registry.h"

namespace morvelin::usage_reports {
const std::vector<registry::CacheSpec>& Caches();
}  // namespace morvelin::usage_reports

namespace morvelin::limits {
const std::vector<registry::CacheSpec>& Caches();
}  // namespace morvelin::limits
