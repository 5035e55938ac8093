// Registration of get-cloud-identity.
#include "client/commands/cloud_identity/get_cloud_identity.h"
#include "client/commands/common/families.h"
#include "client/registry.h"

namespace morvelin::commands {

void RegisterCloudIdentityCommands(client::Registry& r) {
  r.Register("get-cloud-identity", [] { return std::make_unique<getCloudIdentity>(); });
}

}  // namespace morvelin::commands
