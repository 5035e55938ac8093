// Starting and stopping a dynamic secret's producer on its gateway:
// GET /config/ds_producer/<start|stop>/<item id>, answered 202. Used by
// set-item-state and by the producer start and stop commands, each with its
// own request description.
#pragma once

#include <string>
#include <string_view>

#include "client/commands/common/gateway_rest.h"
#include "core/error.h"

namespace morvelin::commands {

// action is "start" or "stop"; auth is the header of createAuthHeader.
Result<void> sendDsProducerAction(const std::string& gatewayUrl, std::string_view action, const std::string& itemId,
                                  const std::string& description, const ReqHeaders& auth);

}  // namespace morvelin::commands
