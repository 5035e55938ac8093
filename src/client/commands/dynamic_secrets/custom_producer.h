// The custom producer kind: the gateway obtains each credential from the
// customer's own webhooks. Its definition goes to the gateway on requests of
// its own, each on an HTTP client whose time-out is the webhook time-out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/param_blocks.h"
#include "gateway/requests/ds_producer_details.h"

namespace morvelin::commands {

using gateway::requests::DSProducerDetails;

struct CustomProducerArgs {
  client::ResourceDS ResourceDS;
  std::string CreateSyncURL;
  std::string RevokeSyncURL;
  std::string ProducerEncryptionKey;
  std::string UserTTL = "60m";
  std::string RotateSyncURL;
  std::string Payload;
  int64_t TimeoutSeconds = 60;
  bool EnableAdminRotationV2 = false;
  bool EnableAdminRotation = false;
  std::optional<int64_t> RotationIntervalDaysV2;
  int64_t RotationIntervalDays = 0;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  Result<void> validateTargetProperties(bool& showWarning, bool curl);
  DSProducerDetails build(bool curl, sdk::Client* client) const;
  // The kind's own requests, with the error prefix of the command.
  Result<void> sendDefinition(sdk::Client* client, bool update, bool flat, DSProducerDetails& details) const;
};

// POST <gateway>/config/ds_producer, 201; the reply decoded onto the record.
Result<void> createCustomProducer(sdk::Client* client, std::string gatewayUrl, int64_t timeoutSeconds,
                                  DSProducerDetails& details, const std::map<std::string, std::string>& customFields,
                                  const client::ResourceDS& ds);
// PUT <gateway>/config/ds_producer/<id of the item named currentName>, 200.
Result<void> updateCustomProducer(sdk::Client* client, const std::string& currentName, std::string gatewayUrl,
                                  int64_t timeoutSeconds, DSProducerDetails& details,
                                  const std::map<std::string, std::string>& customFields,
                                  const client::ResourceDS& ds);
// One request of the record to url on a client of its own whose overall
// time-out is timeoutSeconds; only the "Authorization" entry of auth is
// sent. The expected status decodes the reply onto the record.
Result<void> ConfigProducerWithCustomTimeout(DSProducerDetails& details, const std::string& url,
                                             int64_t timeoutSeconds, const std::string& method,
                                             const ReqHeaders& auth, int expectedStatus);

struct customKind {
  static constexpr dsKind kKind = dsKind::Custom;
  using Args = CustomProducerArgs;
};

}  // namespace morvelin::commands
