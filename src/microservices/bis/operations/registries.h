// The usage service operations' start-up values: the busy-lock errors of the
// usage report and its cache.
#pragma once

#include <vector>

#include "core/error.h"
#include "microservices/common/registry/registry.h"

namespace morvelin::bis_operations {

// Both "qjn usage items report page processing is in progress (lock busy)".
const Error& ErrReportPageLockBusy();
const Error& ErrReportLockBusy();
const std::vector<registry::CacheSpec>& Caches();

}  // namespace morvelin::bis_operations
