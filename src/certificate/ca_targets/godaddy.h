// GoDaddy targets (only the check of the stored details) and the test CA
// their live check builds.
#pragma once

#include <memory>
#include <string>

#include "certificate/ca_targets/ca_common.h"
#include "core/error.h"
#include "infra/types/target_details_ca.h"

namespace morvelin::certificate::ca_targets {

namespace godaddy {
// Key, secret, the mailbox, the wait; ShopperID and ValidationEmail are not
// examined.
Result<void> ValidateParams(const types::GodaddyTargetDetails* d);
}  // namespace godaddy

namespace mock {
// A client that sends nothing anywhere.
struct MockClient {
  std::string targetType;
  CertValueReceiver mrvCertUpdater;
};
// Fails with "mock public CA client creation failure" while
// MOCK_CA_CLIENT_FAIL is exactly "true".
Result<std::unique_ptr<MockClient>> NewClient(const std::string& targetType, CertValueReceiver receiver);
}  // namespace mock

}  // namespace morvelin::certificate::ca_targets
