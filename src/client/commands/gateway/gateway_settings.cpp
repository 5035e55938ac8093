#include "client/commands/gateway/gateway_settings.h"

#include <filesystem>

#include <fmt/format.h>

#include "cli/context.h"
#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/customer_fragment_files.h"
#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "client/handed_over.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::commands {

namespace {

void embedCommon(reflect::Fields& f, client::GatewayURL& gateway, client::Profile& profile, client::Cmd& cmd) {
  f.Embed("GatewayURL", gateway);
  f.Embed("Profile", profile);
  f.Embed("Cmd", cmd);
}

template <class T>
client::RunResult result(T v) {
  return client::RunResult::Of(std::move(v));
}

client::RunResult updated() { return result(gatewayUpdateOutput{true}); }

}  // namespace

// ---- defaults ----------------------------------------------------------------

namespace {

Result<std::string> getProtectionKeyNameById(sdk::Client* client, int64_t id) {
  if (id == 0) return std::string("Default");
  sdk::DescribeItemInput in;
  in.ID = id;
  auto out = client->DescribeItem(in);
  if (!out) return Fail(Wrapf(out.error(), "failed to obtain protection key name: {}"));
  if (!out->Item) return Fail("failed to obtain protection key name");
  return out->Item->ItemName;
}

}  // namespace

void gatewayGetDefaults::Reflect(reflect::Fields& f) { embedCommon(f, gateway, *this, *this); }

client::RunResult gatewayGetDefaults::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(defaults, kDefaultsPart.Read(gateway.GatewayUrl, auth));
  MORVELIN_TRY(general, kGeneralPart.Read(gateway.GatewayUrl, auth));
  MORVELIN_TRY(keyName, getProtectionKeyNameById(client, defaults.ProtectionKeyID));
  GatewayGetDefaultsOutput out;
  out.SamlAccessId = defaults.SamlAccessId;
  out.OidcAccessId = defaults.OIDCAccessId;
  out.CertAccessId = defaults.CertificateAccessId;
  out.ProtectionKey = keyName;
  out.NotifyOnStatusChange = general.NotifyOnStatusChange;
  out.ZudRouteVersion = general.ZudRouteVersion;
  return result(out);
}

void GatewayUpdateDefaultsParams::Reflect(reflect::Fields& f) {
  f("SamlAccessId", SamlAccessId,
    R"(cli:"saml-access-id" dft:"use-existing" usage:"Default SAML access-id for UI login" json:"saml-access-id")");
  f("OidcAccessId", OidcAccessId,
    R"(cli:"oidc-access-id" dft:"use-existing" usage:"Default OIDC access-id for UI login" json:"oidc-access-id")");
  f("CertAccessId", CertAccessId,
    R"(cli:"cert-access-id" dft:"use-existing" usage:"Default Certificate access-id for UI login" json:"cert-access-id")");
  f("EncryptionKey", EncryptionKey,
    R"(cli:"key" dft:"Default" usage:"The name of the gateway default encryption key" json:"key")");
  f("NotifyOnStatusChange", NotifyOnStatusChange,
    R"(cli:"event-on-status-change" usage:"Trigger an event when Gateway status is changed [true/false]" json:"event-on-status-change")");
  f("ZudRouteVersion", ZudRouteVersion,
    R"(cli:"zud-route-version" usage:"Zud route version to use [1/2]" json:"zud-route-version")");
}

void GatewayUpdateDefaultsParams::DefaultsArgsToInput(voduv::DefaultConfigPart& part) const {
  if (SamlAccessId != "use-existing") part.SamlAccessId = SamlAccessId;
  if (OidcAccessId != "use-existing") part.OIDCAccessId = OidcAccessId;
  if (CertAccessId != "use-existing") part.CertificateAccessId = CertAccessId;
  if (keyGiven) part.ProtectionKeyID = encryptionKeyId;
}

void GatewayUpdateDefaultsParams::GeneralArgsToInput(voduv::GeneralConfigPart& part) const {
  if (!NotifyOnStatusChange.empty()) part.NotifyOnStatusChange = notifyOnStatusChange;
  if (ZudRouteVersion != 0) part.ZudRouteVersion = ZudRouteVersion;
}

void gatewayUpdateDefaults::Reflect(reflect::Fields& f) {
  f.Embed("GatewayUpdateDefaultsParams", params);
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayUpdateDefaults::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  params.keyGiven = fctx.IsSet("--key");
  return {};
}

client::RunResult gatewayUpdateDefaults::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (params.EncryptionKey != "Default") {
    auto id = getItemIdByName(client, params.EncryptionKey);
    if (!id) return Fail(Wrapf(id.error(), "failed to get encryption key id: {}"));
    params.encryptionKeyId = *id;
  }
  if (!params.NotifyOnStatusChange.empty()) {
    auto b = strconv::ParseBool(params.NotifyOnStatusChange);
    if (!b) return Fail("invalid event-on-status-change {}", params.NotifyOnStatusChange);
    params.notifyOnStatusChange = *b;
  }
  if (params.ZudRouteVersion < 0 || params.ZudRouteVersion > 2) {
    return Fail("invalid zud-route-version {}", params.ZudRouteVersion);
  }
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(defaults, kDefaultsPart.Read(gateway.GatewayUrl, auth));
  params.DefaultsArgsToInput(defaults);
  MORVELIN_TRY_VOID(kDefaultsPart.Write(gateway.GatewayUrl, auth, defaults));
  MORVELIN_TRY(general, kGeneralPart.Read(gateway.GatewayUrl, auth));
  params.GeneralArgsToInput(general);
  MORVELIN_TRY_VOID(kGeneralPart.Write(gateway.GatewayUrl, auth, general));
  return updated();
}

// ---- customer fragments ------------------------------------------------------

namespace {

constexpr const char* kCustomerFragmentsPath = "/config/cf";

Result<AnyMap> getCustomerFragments(const std::string& url, const ReqHeaders& auth, const std::string& action,
                                    std::string_view failed) {
  auto reply = doMorvelinReq("GET", url, kCustomerFragmentsPath, action, nullptr, {}, &auth, {200});
  if (reply.Err) return Fail(wrapWith(failed, *reply.Err));
  AnyMap doc;
  if (auto r = json::Unmarshal(reply.Body, doc); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal customer fragments: {}"));
  }
  return doc;
}

}  // namespace

void gatewayListCustomerFragments::Reflect(reflect::Fields& f) { embedCommon(f, gateway, *this, *this); }

client::RunResult gatewayListCustomerFragments::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(doc, getCustomerFragments(gateway.GatewayUrl, auth, "list customer fragments",
                                         "failed to list customer fragments: {}"));
  return result(doc);
}

void gatewayDownloadCustomerFragments::Reflect(reflect::Fields& f) {
  f("FileFolder", FileFolder,
    R"(cli:"f,file-folder" dft:"." usage:"Path to the folder in which to save customer fragments file (for example, '.'). A new file will be created in that folder: customer_fragments.json" json:"-")");
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayDownloadCustomerFragments::PreRun(const client::RunContext&, cli::Context&, bool) {
  filePath = urlx::PathClean(FileFolder + "/" + kCustomerFragmentsFile);
  auto exists = IsFileExists(filePath);
  if (!exists) return Fail(Wrapf(exists.error(), "failed to check if customer fragments file is already exists: {}"));
  if (*exists) {
    auto yes = clicommon::PromptBool(
        "Customer fragments file is already exists in this path, would you like to override it? (Y/n)");
    if (!yes || !*yes) return Fail("aborted: customer fragments file was not downloaded");
  }
  return {};
}

client::RunResult gatewayDownloadCustomerFragments::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(doc, getCustomerFragments(gateway.GatewayUrl, auth, "download customer fragments",
                                         "failed to download customer fragments: {}"));
  out = gatewayDownloadCustomerFragmentsOutput{std::move(doc)};
  return result(*out);
}

client::RunResult gatewayDownloadCustomerFragments::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    const AnyMap* m = reply->Response.As<AnyMap>();
    if (m == nullptr) return Fail(Error(ReceivedV(reply->Response)));
    out = gatewayDownloadCustomerFragmentsOutput{*m};
  }
  if (!out) return Fail(client::ErrCommandNotExecuted());
  // A document without a fragment writes nothing: a fragments file there
  // stays as it was.
  if (auto held = client::CheckDecodedHandOver(Name(), Any::Of(out->CfJson)); !held)
    return Fail(held.error());
  json::Options opts;
  opts.escapeHTML = false;
  // The document as an object: one without members is "{}", never the
  // "null" of a map that was never made.
  auto text = json::MarshalIndent(Any::Of(std::optional<AnyMap>(out->CfJson)), "", "  ", opts);
  if (!text) return Fail(Wrapf(text.error(), "failed to marshal customer fragments output: {}"));
  // Key material: owner-only, and written whole or not at all; what an
  // earlier write cut short left in the folder goes first (the write takes
  // no lock).
  RemoveStaleCustomerFragmentTemporaries(std::filesystem::path(filePath).parent_path().string());
  if (auto w = fsutil::WriteNamedFile(filePath, *text + "\n", 0600); !w) {
    return Fail(Wrapf(w.error(), "failed to write customer fragments file: {}"));
  }
  return result(*out);
}

Result<void> gatewayDownloadCustomerFragments::Output(const client::RunContext&, cli::Context& fctx) {
  fctx.Printf("Customer fragments downloaded to: {}\n", strconv::EscapeUnprintable(FileFolder));
  return {};
}

// ---- cache -------------------------------------------------------------------

void gatewayGetCache::Reflect(reflect::Fields& f) { embedCommon(f, gateway, *this, *this); }

client::RunResult gatewayGetCache::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(part, kCachePart.Read(gateway.GatewayUrl, auth));
  return result(part);
}

void GatewayUpdateCacheParams::Reflect(reflect::Fields& f) {
  f("EnableCache", EnableCache, R"(cli:"enable-cache" usage:"Enable cache [true/false]" json:"enable-cache")");
  f("StaleTimeout", StaleTimeout,
    R"(cli:"stale-timeout" dft:"60" usage:"Stale timeout in minutes, cache entries which are not accessed within timeout will be removed from cache" json:"stale-timeout")");
  f("EnableProactive", EnableProactive,
    R"(cli:"enable-proactive" usage:"Enable proactive caching [true/false]" json:"enable-proactive")");
  f("MinFetchInterval", MinFetchInterval,
    R"(cli:"minimum-fetch-interval" dft:"5" usage:"When using Cache or/and Proactive Cache, additional secrets will be fetched upon requesting a secret, based on the requestor's access policy. Define minimum fetching interval to avoid over fetching in a given time frame" json:"minimum-fetch-interval")");
  f("BackupInterval", BackupInterval,
    R"(cli:"backup-interval" dft:"1" usage:"Secure backup interval in minutes. To ensure service continuity in case of power cycle and network outage secrets will be backed up periodically per backup interval" json:"backup-interval")");
  f("CacheItemMetadata", CacheItemMetadata,
    R"(cli:"cache-item-metadata" usage:"Serve item metadata (describe-item and classic key details) from an on-demand cache, refreshed after the minimum fetching interval [true/false]" json:"cache-item-metadata")");
}

Result<void> GatewayUpdateCacheParams::validateParams() {
  if (!EnableCache.empty()) {
    auto b = strconv::ParseBool(EnableCache);
    if (!b) return Fail("invalid enable-cache");
    enableCache = *b;
  }
  if (!EnableProactive.empty()) {
    auto b = strconv::ParseBool(EnableProactive);
    if (!b) return Fail("invalid enable-proactive {}", EnableProactive);
    enableProactive = *b;
  }
  if (!CacheItemMetadata.empty()) {
    auto b = strconv::ParseBool(CacheItemMetadata);
    if (!b) return Fail("invalid cache-item-metadata {}", CacheItemMetadata);
    cacheItemMetadata = *b;
  }
  const bool cacheOn = !EnableCache.empty() && enableCache;
  const bool proactiveOn = !EnableProactive.empty() && enableProactive;
  if (proactiveOn && !cacheOn) return Fail("proactive cache should be enabled only when cache is enabled");
  if (StaleTimeout != "60" && !cacheOn) return Fail("stale-timeout should used only when cache is enabled");
  if (MinFetchInterval != "5" && !proactiveOn) {
    return Fail("minimum-fetch-interval should used only when proactive cache is enabled");
  }
  if (BackupInterval != "1" && !proactiveOn) {
    return Fail("backup-interval should used only when proactive cache is enabled");
  }
  return {};
}

void GatewayUpdateCacheParams::CacheArgsToInput(voduv::CacheConfigPart& part) const {
  if (!EnableCache.empty()) part.CacheEnable = enableCache;
  if (!EnableProactive.empty()) part.ProActiveCacheEnable = enableProactive;
  if (!CacheItemMetadata.empty()) part.CacheItemMetadata = cacheItemMetadata;
  if (!part.CacheEnable) part.ProActiveCacheEnable = false;
  if (staleTimeoutGiven) part.CacheTTL = StaleTimeout;
  if (minFetchIntervalGiven) part.ProActiveCacheMinimumFetchingTime = MinFetchInterval;
  if (backupIntervalGiven) part.ProActiveCacheDumpInterval = BackupInterval;
}

void gatewayUpdateCache::Reflect(reflect::Fields& f) {
  f.Embed("GatewayUpdateCacheParams", params);
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayUpdateCache::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  params.staleTimeoutGiven = fctx.IsSet("--stale-timeout");
  params.minFetchIntervalGiven = fctx.IsSet("--minimum-fetch-interval");
  params.backupIntervalGiven = fctx.IsSet("--backup-interval");
  struct interval {
    std::string* value;
    const char* dft;
    const char* name;
  };
  for (const interval& i : {interval{&params.StaleTimeout, "60", "stale-timeout"},
                            interval{&params.MinFetchInterval, "5", "minimum-fetch-interval"},
                            interval{&params.BackupInterval, "1", "backup-interval"}}) {
    if (i.value->empty()) *i.value = i.dft;
    if (!strconv::Atoi(*i.value)) return Fail("invalid {} {}", i.name, *i.value);
  }
  return {};
}

client::RunResult gatewayUpdateCache::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(params.validateParams());
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(part, kCachePart.Read(gateway.GatewayUrl, auth));
  params.CacheArgsToInput(part);
  MORVELIN_TRY_VOID(kCachePart.Write(gateway.GatewayUrl, auth, part));
  return updated();
}

// ---- AI models -----------------------------------------------------------------

namespace {

constexpr const char* kAiModelPath = "/config/ai_insights/model";
constexpr const char* kRoleDefault = "default";
constexpr const char* kRoleQuorum = "quorum";

struct aiModelEntryBody {
  int64_t TargetId = 0;
  std::string TargetName, Model, Role;
  int64_t NewTargetId = 0;
  std::string NewTargetName, NewModel;
  void Reflect(reflect::Fields& f) {
    f("TargetId", TargetId, R"(json:"target_id,omitempty")");
    f("TargetName", TargetName, R"(json:"target_name,omitempty")");
    f("Model", Model, R"(json:"model,omitempty")");
    f("Role", Role, R"(json:"role,omitempty")");
    f("NewTargetId", NewTargetId, R"(json:"new_target_id,omitempty")");
    f("NewTargetName", NewTargetName, R"(json:"new_target_name,omitempty")");
    f("NewModel", NewModel, R"(json:"new_model,omitempty")");
  }
};

struct gatewayAiModelsOutput {
  bool Enable = false;
  std::vector<voduv::AiModelEntry> Models;
  void Reflect(reflect::Fields& f) {
    f("Enable", Enable, R"(json:"enable")");
    f("Models", Models, R"(json:"models")");
  }
};

aiModelEntryBody identityBody(const AiModelIdentity& id) {
  aiModelEntryBody b;
  b.TargetId = id.TargetId;
  b.TargetName = id.TargetName;
  b.Model = id.ModelName;
  return b;
}

Result<void> validateAiModelRole(const std::string& role, bool required) {
  if (role.empty()) {
    if (!required) return {};
    return Fail("--role is required and must be {} or {}", Q(kRoleDefault), Q(kRoleQuorum));
  }
  if (role != kRoleDefault && role != kRoleQuorum) {
    return Fail("invalid --role {}: must be {} or {}", Q(role), Q(kRoleDefault), Q(kRoleQuorum));
  }
  return {};
}

Result<std::string> doAiModelRequest(sdk::Client* client, const std::string& method, const std::string& url,
                                     const std::string& action, const aiModelEntryBody* body) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  const ReqBody b = body != nullptr ? ReqBody::Of(*body) : ReqBody{};
  GatewayReply reply;
  if (method == "POST" || method == "PUT") {
    reply = doAiModelWriteGatewayReq(method, url, kAiModelPath, action, nullptr, b, &*auth, {202});
  } else {
    reply = doMorvelinReq(method, url, kAiModelPath, action, nullptr, b, &*auth, {method == "GET" ? 200 : 202});
  }
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to {}: {}", action));
  return std::move(reply.Body);
}

void embedAiCommon(reflect::Fields& f, client::GatewayURL& gateway, AiModelIdentity* identity) {
  f.Embed("GatewayURL", gateway);
  if (identity != nullptr) f.Embed("AiModelIdentity", *identity);
}

client::RunResult aiDone() { return result(aiModelActionOutput{true}); }

}  // namespace

void AiModelIdentity::Reflect(reflect::Fields& f) {
  f("TargetName", TargetName,
    R"(cli:"t,target-name" nonBlank:"true" usage:"Name of the existing Morvelin AI target (Claude, Bedrock, Custom LLM, Gemini, Grok or OpenAI) backing this model" json:"target-name")");
  f("TargetId", TargetId,
    R"(cli:"target-id" usage:"Id of the existing Morvelin AI target backing this model. Use instead of --target-name to address an entry whose target was renamed" json:"target-id")");
  f("ModelName", ModelName,
    R"(cli:"*m,model-name" nonBlank:"true" usage:"The exact LLM model to call, e.g. gpt-4o or claude-sonnet-5" json:"model-name")");
}

Result<void> AiModelIdentity::validate() const {
  if (TargetName.empty() && TargetId == 0) return Fail("--target-name or --target-id is required");
  return {};
}

void gatewayCreateAiModel::Reflect(reflect::Fields& f) {
  embedAiCommon(f, gateway, &identity);
  f("Role", Role,
    R"(cli:"*r,role" usage:"default or quorum. Setting model's role to default promotes it and demotes the current Default to Quorum" json:"role")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// The AI model commands settle their gateway URL like every other gateway
// command, so that an absent --gateway-url reaches the local gateway.
Result<void> gatewayCreateAiModel::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(identity.validate());
  MORVELIN_TRY_VOID(validateAiModelRole(Role, true));
  return validateGatewayUrl(&gateway.GatewayUrl);
}

client::RunResult gatewayCreateAiModel::Run(const client::RunContext&, sdk::Client* client, bool) {
  aiModelEntryBody body = identityBody(identity);
  body.Role = Role;
  MORVELIN_TRY_VOID(doAiModelRequest(client, "POST", gateway.GatewayUrl, "create ai model", &body));
  return aiDone();
}

void gatewayUpdateAiModel::Reflect(reflect::Fields& f) {
  embedAiCommon(f, gateway, &identity);
  f("Role", Role,
    R"(cli:"r,role" usage:"default or quorum. Setting model's role to default promotes it and demotes the current Default to Quorum" json:"role")");
  f("NewTargetName", NewTargetName,
    R"(cli:"new-target-name" nonBlank:"true" emptyMeans:"the current target is kept" usage:"Move this entry to a different AI target, keeping its role" json:"new-target-name")");
  f("NewTargetId", NewTargetId,
    R"(cli:"new-target-id" usage:"Move this entry to a different AI target by id, keeping its role" json:"new-target-id")");
  f("NewModelName", NewModelName,
    R"(cli:"new-model-name" usage:"Point this entry at a different LLM model, keeping its role" json:"new-model-name")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> gatewayUpdateAiModel::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(identity.validate());
  MORVELIN_TRY_VOID(validateAiModelRole(Role, false));
  if (Role.empty() && NewTargetName.empty() && NewTargetId == 0 && NewModelName.empty()) {
    return Fail("nothing to update: supply --role, --new-target-name, --new-target-id or --new-model-name");
  }
  return validateGatewayUrl(&gateway.GatewayUrl);
}

client::RunResult gatewayUpdateAiModel::Run(const client::RunContext&, sdk::Client* client, bool) {
  aiModelEntryBody body = identityBody(identity);
  body.Role = Role;
  body.NewTargetId = NewTargetId;
  body.NewTargetName = NewTargetName;
  body.NewModel = NewModelName;
  MORVELIN_TRY_VOID(doAiModelRequest(client, "PUT", gateway.GatewayUrl, "update ai model", &body));
  return aiDone();
}

void gatewayDeleteAiModel::Reflect(reflect::Fields& f) {
  embedAiCommon(f, gateway, &identity);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> gatewayDeleteAiModel::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(identity.validate());
  return validateGatewayUrl(&gateway.GatewayUrl);
}

client::RunResult gatewayDeleteAiModel::Run(const client::RunContext&, sdk::Client* client, bool) {
  const aiModelEntryBody body = identityBody(identity);
  MORVELIN_TRY_VOID(doAiModelRequest(client, "DELETE", gateway.GatewayUrl, "delete ai model", &body));
  return aiDone();
}

void gatewayGetAiModels::Reflect(reflect::Fields& f) {
  embedAiCommon(f, gateway, nullptr);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult gatewayGetAiModels::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  MORVELIN_TRY(body, doAiModelRequest(client, "GET", gateway.GatewayUrl, "get ai models", nullptr));
  gatewayAiModelsOutput out;
  if (auto r = json::Unmarshal(body, out); !r) return Fail(Wrapf(r.error(), "failed to parse ai models response: {}"));
  return result(out);
}

void gatewayEnableAiInsight::Reflect(reflect::Fields& f) {
  f.Embed("GatewayURL", gateway);
  f("Enabled", Enabled,
    R"(cli:"*e,enabled" usage:"Turns the Gateway's AI Insight on or off [true/false]" json:"enabled")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> gatewayEnableAiInsight::PreRun(const client::RunContext&, cli::Context&, bool) {
  auto b = strconv::ParseBool(Enabled);
  if (!b) return Fail("error: {} is invalid. Should be true or false", "enabled");
  enabled = *b;
  return {};
}

client::RunResult gatewayEnableAiInsight::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  // The current default model is carried over; a part that cannot be read
  // stops the command rather than clearing that model.
  MORVELIN_TRY(current, kAiInsightPart.Read(gateway.GatewayUrl, auth));
  voduv::AiInsightsConfigPart part;
  part.Enable = enabled;
  if (current.TargetId != 0 || !current.TargetName.empty()) {
    part.TargetId = current.TargetId;
    part.TargetName = current.TargetName;
    part.Model = current.Model;
  }
  MORVELIN_TRY_VOID(kAiInsightPart.Write(gateway.GatewayUrl, auth, part));
  return aiDone();
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayCreateAiModel)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayDeleteAiModel)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayDownloadCustomerFragments)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayEnableAiInsight)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetAiModels)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetCache)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetDefaults)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayListCustomerFragments)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateAiModel)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateCache)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateDefaults)
