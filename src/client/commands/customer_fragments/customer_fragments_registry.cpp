// Registration of rewrap-customer-fragment.
#include "client/commands/common/families.h"
#include "client/commands/customer_fragments/rewrap_customer_fragment.h"
#include "client/registry.h"

namespace morvelin::commands {

// Hands the registry a factory, so each call of it makes a new command object whose flags start at
// their defaults.
void RegisterCustomerFragmentCommands(client::Registry& r) {
  r.Register("rewrap-customer-fragment", [] { return std::make_unique<rewrapCustomerFragment>(); });
}

}  // namespace morvelin::commands
