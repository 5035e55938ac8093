/*
 * Holds the one look-up pool, built once even when first calls race; a shutdown before any look-up
 * builds it too.
 */
#include "infra/dnsquery/lookup_pool.h"

namespace morvelin::dnsquery {

routines::TaskPool& LookupPool() {
  static auto* pool = new routines::TaskPool("host address look-ups", kLookupThreads, kLookupQueue);
  return *pool;
}

std::vector<std::string> ShutdownLookups(Duration bound) { return LookupPool().Shutdown(bound); }

}  // namespace morvelin::dnsquery
