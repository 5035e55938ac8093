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
namespace slack {
Result<std::unique_ptr<NotiForwarderI>> NewSlackForwarder(const std::optional<types::SlackNotiForwarderPublicDetails>&,
                                                          const std::optional<types::SlackNotiForwarderDetails>&) {
  return NotBuilt("slack");
}
}  // namespace slack
namespace teams {
Result<std::unique_ptr<NotiForwarderI>> NewTeamsForwarder(const std::optional<types::TeamsNotiForwarderPublicDetails>&,
                                                          const std::optional<types::TeamsNotiForwarderDetails>&) {
  return NotBuilt("teams");
}
}  // namespace teams
namespace webhook {
Result<std::unique_ptr<NotiForwarderI>> NewWebhookForwarder(
    const std::optional<types::WebHookNotiForwarderPublicDetails>&,
    const std::optional<types::WebhookNotiForwarderDetails>&) {
  return NotBuilt("webhook");
}
}  // namespace webhook
namespace servicenow {
Result<std::unique_ptr<NotiForwarderI>> NewServiceNowForwarder(
    const std::optional<types::ServiceNowNotiForwarderPublicDetails>&,
    const std::optional<types::ServiceNowNotiForwarderDetails>&) {
  return NotBuilt("servicenow");
}
}  // namespace servicenow

}  // namespace morvelin::noti_forwarder
