#include "client/commands/common/cert_issuer.h"

namespace morvelin::commands {

Result<std::string> issuerDisplayId(sdk::Client* client, const std::string& name) {
  if (client == nullptr) return Fail("no platform client");
  types::DescribeItemInput in;
  in.Name = name;
  auto described = client->DescribeItem(in);
  if (!described) return Fail(Wrapf(described.error(), "failed to get certificate issuer: {}"));
  // A reply without the issuer (or one without its id) names nothing the
  // ACME operations could be asked about.
  if (!described->Item || described->Item->DisplayId.empty()) {
    return Fail(Error("failed to get certificate issuer: no item"));
  }
  return described->Item->DisplayId;
}

}  // namespace morvelin::commands
