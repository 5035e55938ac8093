/*
 * Tests an id against a pattern that is compiled on the first call and then reused.
 */
#include "microservices/common/par/request_id.h"

#include "microservices/common/registry/registry.h"

namespace morvelin::par {

bool IsRequestId(std::string_view id) {
  // Matches searches anywhere in the text, so both anchors are needed: without them "a b" would
  // pass.
  static const registry::Pattern p("^[A-Za-z0-9_-]+$");
  return p.Matches(id);
}

}  // namespace morvelin::par
