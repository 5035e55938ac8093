#include "client/commands/dynamic_secrets/custom_producer.h"

#include "cli/prompt.h"
#include "client/commands/dynamic_secrets/kind_checks.h"
#include "client/common/prompts.h"
#include "core/json.h"
#include "core/received_text.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"

namespace morvelin::commands {

namespace {

constexpr const char* kItemType = "DYNAMIC_SECRET";
constexpr const char* kProducerPath = "/config/ds_producer";

std::string withoutOneTrailingSlash(std::string url) {
  if (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The payload is a secret: it is read without echo, and an empty answer
// stands.
Result<std::string> askPayload() { return cli::Ask("payload", "Secret payload: ", false); }

}  // namespace

void CustomProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("CreateSyncURL", CreateSyncURL,
    R"x(cli:"*c,create-sync-url" usage:"URL of an endpoint that implements /sync/create method" json:"create-sync-url")x");
  f("RevokeSyncURL", RevokeSyncURL,
    R"x(cli:"*r,revoke-sync-url" usage:"URL of an endpoint that implements /sync/revoke method" json:"revoke-sync-url")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"x(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")x");
  f("UserTTL", UserTTL, R"x(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")x");
  f("RotateSyncURL", RotateSyncURL,
    R"x(cli:"rotate-sync-url" usage:"URL of an endpoint that implements /sync/rotate method" json:"rotate-sync-url")x");
  f("Payload", Payload,
    R"x(cli:"payload" usage:"Secret payload to be sent with each create/revoke webhook request" json:"payload")x");
  f("TimeoutSeconds", TimeoutSeconds,
    R"x(cli:"timeout-sec" dft:"60" usage:"Maximum allowed time in seconds for the webhook to return the results" json:"timeout-sec")x");
  f("EnableAdminRotationV2", EnableAdminRotationV2,
    R"x(cli:"enable_admin_rotation" dft:"false" usage:"Should admin credentials be rotated" json:"enable-admin-rotation")x");
  f("EnableAdminRotation", EnableAdminRotation,
    R"x(cli:"enable_admin_rotation-bc" hidden:"true" usage:"Should admin credentials be rotated" json:"enable_admin_rotation")x");
  f("RotationIntervalDaysV2", RotationIntervalDaysV2,
    R"x(cli:"admin-rotation-interval-days" usage:"Define rotation interval in days" json:"admin-rotation-interval-days")x");
  f("RotationIntervalDays", RotationIntervalDays,
    R"x(cli:"admin_rotation_interval_days" hidden:"true" usage:"Define rotation interval in days" json:"admin_rotation_interval_days")x");
  MV_EMBED(GatewayURL);
  MV_EMBED(Tag);
  MV_EMBED(ItemCustomFieldsParams);
}

void CustomProducerArgs::fillDefaults() {
  if (UserTTL.empty()) UserTTL = "60m";
  if (TimeoutSeconds < 1) TimeoutSeconds = 60;
}

Result<void> CustomProducerArgs::validateTargetProperties(bool& showWarning, bool curl) {
  if (CreateSyncURL.empty()) return Fail("create-sync-url is required");
  if (RevokeSyncURL.empty()) return Fail("revoke-sync-url is required");
  if (Payload.empty() && !curl) {
    MORVELIN_TRY(answer, askPayload());
    Payload = std::move(answer);
    return {};
  }
  showWarning = true;
  return {};
}

Result<void> CustomProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  if (ResourceDS.DSName.empty()) return Fail("dynamic secret name is required");
  MORVELIN_TRY_VOID(validateTargetProperties(showWarning, curl));
  return checkUserTtl(UserTTL);
}

DSProducerDetails CustomProducerArgs::build(bool curl, sdk::Client* client) const {
  DSProducerDetails d = newDefinition(ResourceDS.DSName, "custom", "", Tag.Tags);
  d.DSProducer.ProtectionKeyName = protectionKeyOrGatewayDefault(client, ProducerEncryptionKey, curl);
  d.DSProducer.UserTtl = UserTTL;
  auto& w = d.WebhookProducerDetails;
  w.CreateSyncURL = CreateSyncURL;
  w.RevokeSyncURL = RevokeSyncURL;
  w.RotateSyncURL = RotateSyncURL;
  w.Payload = Payload;
  w.TimeoutSeconds = TimeoutSeconds;
  // The newer flags hold a value whenever they are read from a command line.
  d.AdminCredsRotation.EnableAdminRotation = EnableAdminRotationV2;
  d.AdminCredsRotation.RotationIntervalDays = RotationIntervalDaysV2.value_or(RotationIntervalDays);
  return d;
}

Result<void> CustomProducerArgs::sendDefinition(sdk::Client* client, bool update, bool flat,
                                                DSProducerDetails& details) const {
  const auto& fields = ItemCustomFieldsParams.ItemCustomFields;
  if (update) {
    auto r = updateCustomProducer(client, ResourceDS.DSName, GatewayURL.GatewayUrl, TimeoutSeconds, details, fields,
                                  ResourceDS);
    if (r) return {};
    if (flat) return Fail(Wrapf(r.error(), "failed to update custom producer: {}"));
    return Fail(Wrapf(r.error(), "failed to update custom dynamic secret: {}"));
  }
  auto r = createCustomProducer(client, GatewayURL.GatewayUrl, TimeoutSeconds, details, fields, ResourceDS);
  if (r) return {};
  if (flat) return Fail(Wrapf(r.error(), "failed to create custom producer: {}"));
  return Fail(Wrapf(r.error(), "failed to create custom dynamic secret: {}"));
}

Result<void> createCustomProducer(sdk::Client* client, std::string gatewayUrl, int64_t timeoutSeconds,
                                  DSProducerDetails& details, const std::map<std::string, std::string>& customFields,
                                  const client::ResourceDS& ds) {
  details.DSProducer.SkipDryRun = ds.SkipDryRun.Ptr();
  MORVELIN_TRY(fields, ValidateAndCollectItemCustomFieldsInput(client, kItemType, customFields, {}));
  details.DSProducer.ItemCustomFieldsDetails = std::move(fields);
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  return ConfigProducerWithCustomTimeout(details, withoutOneTrailingSlash(gatewayUrl) + kProducerPath,
                                         timeoutSeconds, "POST", *auth, 201);
}

Result<void> updateCustomProducer(sdk::Client* client, const std::string& currentName, std::string gatewayUrl,
                                  int64_t timeoutSeconds, DSProducerDetails& details,
                                  const std::map<std::string, std::string>& customFields,
                                  const client::ResourceDS& ds) {
  details.DSProducer.SkipDryRun = ds.SkipDryRun.Ptr();
  MORVELIN_TRY_VOID(validateGatewayUrl(&gatewayUrl));
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  // The item's current custom fields come only when asked for; the given
  // ones go out with them.
  auto described =
      client->DescribeItem(sdk::DescribeItemInput{.Name = currentName, .WithCustomFieldsDetails = true});
  if (!described) return Fail(Wrapf(described.error(), "failed to get dynamic secret: {}"));
  static const std::vector<types::ItemCustomFieldsDetails> kNone;
  const auto& existing = described->Item ? described->Item->ItemCustomFieldsDetails : kNone;
  if (!customFields.empty()) {
    MORVELIN_TRY(fields, ValidateAndCollectItemCustomFieldsInput(client, kItemType, customFields, existing));
    details.DSProducer.ItemCustomFieldsDetails = std::move(fields);
  }
  const int64_t id = described->Item ? described->Item->ItemID : 0;
  return ConfigProducerWithCustomTimeout(
      details, withoutOneTrailingSlash(gatewayUrl) + kProducerPath + "/" + std::to_string(id), timeoutSeconds, "PUT",
      *auth, 200);
}

Result<void> ConfigProducerWithCustomTimeout(DSProducerDetails& details, const std::string& url,
                                             int64_t timeoutSeconds, const std::string& method,
                                             const ReqHeaders& auth, int expectedStatus) {
  auto body = json::Marshal(details);
  if (!body) return Fail(Wrapf(body.error(), "failed to marshal producer details: {}"));
  http_ex::ClientOptions opts;
  opts.timeout = Seconds(timeoutSeconds);
  opts.connectTimeout = Seconds(timeoutSeconds);
  opts.proxyFromEnvironment = true;
  opts.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient httpClient(opts);
  http_ex::HttpRequest req;
  req.method = method;
  req.url = url;
  req.body = std::move(*body);
  if (auto it = auth.find("Authorization"); it != auth.end()) req.headers.emplace_back("Authorization", it->second);
  req.headers.emplace_back("Content-Type", "application/json");
  auto reply = httpClient.Do(http_ex::CancelContext::Background(), req);
  if (!reply) return Fail(Wrapf(reply.error(), "config ds producer failed: {}"));
  if (reply->bodyError) return Fail(Wrapf(*reply->bodyError, "config ds producer failed: {}"));
  if (reply->status != expectedStatus) {
    return Fail("config ds producer failed ({}): {}", reply->status, CutServerText(reply->body));
  }
  if (auto r = json::Unmarshal(reply->body, details); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal producer response: {}"));
  }
  return {};
}

}  // namespace morvelin::commands
