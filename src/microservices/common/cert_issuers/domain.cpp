/*
 * Matches the whole name against one anchored pattern, built on first use: *.example.com. passes,
 * -a.com and an empty name do not.
 */
#include "microservices/common/cert_issuers/domain.h"

#include "microservices/common/registry/registry.h"

namespace morvelin::cert_issuers {

bool IsDomainName(std::string_view name) {
  static const registry::Pattern p(
      R"(^(\*\.)?(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\-]*[a-zA-Z0-9])\.)*([A-Za-z0-9]|[A-Za-z0-9][A-Za-z0-9\-]*[A-Za-z0-9])\.?$)");
  return p.Matches(name);
}

}  // namespace morvelin::cert_issuers
