/*
 * Holds two errors for a busy report lock and one cache row, each built on first call; the errors
 * share their text but are separate objects.
 */
#include "microservices/bis/operations/registries.h"

namespace morvelin::bis_operations {

const Error& ErrReportPageLockBusy() {
  static const Error e("qjn usage items report page processing is in progress (lock busy)");
  return e;
}
const Error& ErrReportLockBusy() {
  static const Error e("qjn usage items report page processing is in progress (lock busy)");
  return e;
}
const std::vector<registry::CacheSpec>& Caches() {
  static const std::vector<registry::CacheSpec> c = {{"usage report", 200, Minutes(5)}};
  return c;
}

}  // namespace morvelin::bis_operations
