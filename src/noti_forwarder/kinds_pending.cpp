// The forwarder kinds not yet built: each constructor refuses.
#include "noti_forwarder/noti_forwarder.h"

namespace morvelin::noti_forwarder {

namespace {
Result<std::unique_ptr<NotiForwarderI>> NotBuilt(std::string_view kind) {
  return std::unexpected(Errorf("the {} forwarder is not available in this build", kind));
}
}  // namespace

namespace email {
Result<std::unique_ptr<NotiForwarderI>> NewForwarder(const std::string&,
                                                     const std::optional<types::EmailNotiForwarderPublicDetails>&,
                                                     std::shared_ptr<NotifierI>) {
  return NotBuilt("email");
}
}  // namespace email

}  // namespace morvelin::noti_forwarder
