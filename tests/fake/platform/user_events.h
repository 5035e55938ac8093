// The account service's user events (access requests and justifications):
// each one filed is kept in the generic store (kind "user_event") as
// "pending", and the last-status query answers with the newest event of an
// item, type and source.
#pragma once

#include <string_view>

#include "fake/fake_server.h"
#include "fake/platform/store.h"

namespace morvelin::fake::platform {

// The reply to one request of CreateNotification or GetLastUserEventStatus.
Reply ServeUserEvent(Store& store, std::string_view op, const RecordedRequest& r);

}  // namespace morvelin::fake::platform
