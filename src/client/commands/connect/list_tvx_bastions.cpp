/*
 * Asks the platform for the account's bastions, passes the allowed-URLs flag along with the
 * request, and answers with an empty list when the reply carries none.
 */
#include "client/commands/connect/list_tvx_bastions.h"

namespace morvelin::commands {

client::RunResult listTVXBastions::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto listed = client->ListBastions(BastionsAllowedURLsOnly, {}, false);
  if (!listed) return Error(listed.error());
  return client::RunResult::Of(listed->value_or(types::BastionsList{}));
}

}  // namespace morvelin::commands
