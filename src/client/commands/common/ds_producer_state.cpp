/*
 * Sends one request to a gateway and reduces the reply to success or an error.
 */
#include "client/commands/common/ds_producer_state.h"

#include <fmt/format.h>


namespace morvelin::commands {

Result<void> sendDsProducerAction(const std::string& gatewayUrl, std::string_view action, const std::string& itemId,
                                  const std::string& description, const ReqHeaders& auth) {
  auto reply = doMorvelinReq("GET", gatewayUrl, fmt::format("/config/ds_producer/{}/{}", action, itemId),
                             description, nullptr, ReqBody{}, &auth, {202});
  // Only the error is passed on; the rest of the reply is dropped.
  if (reply.Err) return Fail(*reply.Err);
  return {};
}

}  // namespace morvelin::commands
