// The ServiceNow forwarder: access requests to "/requestaccess" of the
// instance, every other event grouped by type to "/morvelin-events", always
// over https, with basic authentication or an access token fetched for every
// request with a signed JWT (the JWT bearer grant).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "noti_forwarder/noti_forwarder.h"

namespace morvelin::noti_forwarder::servicenow {

// The same as NewServiceNowForwarder.
Result<std::unique_ptr<NotiForwarderI>> CreateServiceNowForwarder(
    const std::optional<types::ServiceNowNotiForwarderPublicDetails>& publicDetails,
    const std::optional<types::ServiceNowNotiForwarderDetails>& details);

}  // namespace morvelin::noti_forwarder::servicenow
