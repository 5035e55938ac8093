/*
 * Supplies two fixed cache tables, one per namespace, each built on the first call and then
 * returned by reference to the same static vector.
 */
#include "microservices/common/usage_reports/caches.h"

namespace morvelin::usage_reports {
const std::vector<registry::CacheSpec>& Caches() {
  static const std::vector<registry::CacheSpec> c = {{"reports a", 500, Minutes(30)}, {"reports b", 500, Minutes(30)}};
  return c;
}
}  // namespace morvelin::usage_reports

namespace morvelin::limits {
const std::vector<registry::CacheSpec>& Caches() {
  // The default Duration is zero, so these entries have no age limit.
  static const std::vector<registry::CacheSpec> c = {{"limits", 5000, Duration()}};
  return c;
}
}  // namespace morvelin::limits
