#include "client/commands/gateway/gateway_remote_access.h"

#include "client/commands/common/command_factory_def.h"
#include "client/commands/common/util.h"
#include "core/strconv.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr const char* kUseExisting = "use-existing";

void embedCommon(reflect::Fields& f, client::GatewayURL& gateway, client::Profile& profile,
                 client::Cmd& cmd) {
  f.Embed("GatewayURL", gateway);
  f.Embed("Profile", profile);
  f.Embed("Cmd", cmd);
}

// The authorisation header of a command whose gateway URL PreRun settled.
Result<ReqHeaders> authHeader(sdk::Client* client) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  return auth;
}

// A PUT below /config/tvx that answers 202 and returns nothing.
Result<void> putRemoteAccess(const std::string& url, const ReqHeaders& auth, const char* path,
                             const char* action, const ReqBody& body, const char* failed) {
  auto reply = doMorvelinReq("PUT", url, path, action, nullptr, body, &auth, {202});
  if (reply.Err) return Fail(wrapWith(failed, *reply.Err));
  return {};
}

// Every piece between commas, untrimmed; empty pieces stay.
std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    out.push_back(text.substr(start, comma - start));
  }
  out.push_back(text.substr(start));
  return out;
}

bool changed(const std::string& flag) { return flag != kUseExisting; }
bool changedAndSet(const std::string& flag) { return flag != kUseExisting && !flag.empty(); }

}  // namespace

Result<voduv::BastionConfigReplyObj> getRemoteAccessConfig(const std::string& gatewayUrl,
                                                           const ReqHeaders& headers) {
  return kRemoteAccessPart.Read(gatewayUrl, headers);
}

// ---- the whole record --------------------------------------------------------

void gatewayGetRemoteAccess::Reflect(reflect::Fields& f) { embedCommon(f, gateway, *this, *this); }

client::RunResult gatewayGetRemoteAccess::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, gatewayRequestStart(&gateway.GatewayUrl, client));
  MORVELIN_TRY(settings, getRemoteAccessConfig(gateway.GatewayUrl, auth));
  out = settings;
  return client::RunResult::Of(std::move(settings));
}

// ---- global, SSH bastion and web bastion values ------------------------------

void RemoteAccessArgs::Reflect(reflect::Fields& f) {
  f("AllowedBastionUrls", AllowedBastionUrls,
    R"x(cli:"allowed-urls" dft:"use-existing" usage:"List of valid URLs to redirect from the Portal back to the remote access server (in a comma-delimited list)" json:"allowed-urls")x");
  f("AllowedSSHURL", AllowedSSHURL,
    R"x(cli:"allowed-ssh-url" dft:"use-existing" usage:"Specify a valid SSH-URL to tunnel to SSH session" json:"allowed-ssh-url")x");
  f("DefaultSessionTTLMinutes", DefaultSessionTTLMinutes,
    R"x(cli:"default-session-ttl-minutes" dft:"use-existing" usage:"Default session TTL in minutes" json:"default-session-ttl-minutes")x");
  f("LegacySshAlgorithm", LegacySshAlgorithm,
    R"x(cli:"legacy-ssh-algorithm" usage:"Signs SSH certificates using legacy ssh-rsa-cert-01@openssh.com signing algorithm [true/false]" json:"legacy-ssh-algorithm")x");
  f("RdpTargetConfig", RdpTargetConfig,
    R"x(cli:"rdp-target-configuration" dft:"use-existing" usage:"Specify the usernameSubClaim that exists inside the IDP JWT, e.g. email" json:"rdp-target-configuration")x");
  f("SshTargetConfig", SshTargetConfig,
    R"x(cli:"ssh-target-configuration" dft:"use-existing" usage:"Specify the usernameSubClaim that exists inside the IDP JWT, e.g. email" json:"ssh-target-configuration")x");
  f("Kexalgs", Kexalgs,
    R"x(cli:"kexalgs" dft:"use-existing" usage:"Decide which algorithm will be used as part of the SSH initial hand-shake process" json:"kexalgs")x");
  f("HideSessionRecording", HideSessionRecording,
    R"x(cli:"hide-session-recording" usage:"Specifies whether to show/hide if the session is currently recorded [true/false]" json:"hide-session-recording")x");
  f("KeyboardLayout", KeyboardLayout,
    R"x(cli:"keyboard-layout" dft:"use-existing" usage:"Enable support for additional keyboard layouts" json:"keyboard-layout")x");
}

Result<void> RemoteAccessArgs::parse() {
  if (!LegacySshAlgorithm.empty()) {
    auto b = strconv::ParseBool(LegacySshAlgorithm);
    if (!b) return Fail("invalid parameter value - legacy-ssh-algorithm should be true or false");
    legacySshAlgorithmBool = *b;
  }
  if (changedAndSet(DefaultSessionTTLMinutes)) {
    auto n = strconv::ParseInt(DefaultSessionTTLMinutes, 10, 32);
    if (!n) return Fail("invalid parameter value - default-session-ttl-minutes should be a number");
    defaultSessionTTLMinutesInt = static_cast<int>(*n);
  }
  if (!HideSessionRecording.empty()) {
    auto b = strconv::ParseBool(HideSessionRecording);
    if (!b) return Fail("invalid parameter value - hide-session-recording should be true or false");
    hideSessionRecordingBool = *b;
  }
  return {};
}

namespace {

void getGlobalInput(voduv::BastionGlobalConf& g, const RemoteAccessArgs& a) {
  if (a.legacySshAlgorithmBool) g.LegacySigningAlg = *a.legacySshAlgorithmBool;
  if (changed(a.RdpTargetConfig)) g.RdpUsernameSubClaim = a.RdpTargetConfig;
  if (changed(a.SshTargetConfig)) g.SSHUsernameSubClaim = a.SshTargetConfig;
  if (changed(a.AllowedBastionUrls)) g.AllowedBastionUrls = splitAtCommas(a.AllowedBastionUrls);
  if (changedAndSet(a.AllowedSSHURL)) g.AllowedSSHURL = a.AllowedSSHURL;
  if (a.defaultSessionTTLMinutesInt) g.DefaultSessionTTLMinutes = *a.defaultSessionTTLMinutesInt;
}

}  // namespace

void RemoteAccessArgsToInput(voduv::BastionConfigReplyObj& settings, const RemoteAccessArgs& args) {
  voduv::BastionConfig& c = settings.Config;
  getGlobalInput(c.Global, args);
  if (args.hideSessionRecordingBool) c.SshBastion.HideSessionRecording = *args.hideSessionRecordingBool;
  if (changed(args.Kexalgs)) c.SshBastion.Kexalgs = args.Kexalgs;
  if (changed(args.KeyboardLayout)) c.WebBastion.Guacamole.KeyboardLayout = args.KeyboardLayout;
}

void gatewayUpdateRemoteAccess::Reflect(reflect::Fields& f) {
  f.Embed("RemoteAccessArgs", args);
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayUpdateRemoteAccess::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  return args.parse();
}

client::RunResult gatewayUpdateRemoteAccess::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(auth, authHeader(client));
  MORVELIN_TRY(settings, getRemoteAccessConfig(gateway.GatewayUrl, auth));
  RemoteAccessArgsToInput(settings, args);
  // The body leaves the desktop application out (null): it has a path of its own.
  MORVELIN_TRY_VOID(kRemoteAccessPart.Write(gateway.GatewayUrl, auth, settings));
  return {};
}

// ---- the desktop application -------------------------------------------------

void TvxDesktopAppInfo::Reflect(reflect::Fields& f) {
  f("DefaultCertIssuer", DefaultCertIssuer,
    R"x(cli:"desktop-app-ssh-cert-issuer" usage:"Specify the default SSH-CERT-ISSUER that will be used as a fallback for Desktop Application" json:"desktop-app-ssh-cert-issuer")x");
  f("SecureWebAccessUrl", SecureWebAccessUrl,
    R"x(cli:"desktop-app-secure-web-access-url" usage:"Specify the Web Access URL to be used by the Desktop Application" json:"desktop-app-secure-web-access-url")x");
  f("SecureWebProxyUrl", SecureWebProxyUrl,
    R"x(cli:"desktop-app-secure-web-proxy" usage:"Specify the URL for secure web proxy to be used by the Desktop Application" json:"desktop-app-secure-web-proxy")x");
}

void gatewayUpdateRemoteAccessDesktopApp::Reflect(reflect::Fields& f) {
  f.Embed("TvxDesktopAppInfo", info);
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayUpdateRemoteAccessDesktopApp::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  for (const std::string* url : {&info.SecureWebAccessUrl, &info.SecureWebProxyUrl}) {
    if (!url->empty()) MORVELIN_TRY_VOID(utils::ValidateUrlFormat(*url));
  }
  return {};
}

client::RunResult gatewayUpdateRemoteAccessDesktopApp::Run(const client::RunContext&, sdk::Client* client,
                                                           bool) {
  MORVELIN_TRY(auth, authHeader(client));
  // The settings are not read: what is not given is not sent.
  voduv::BastionConfigDesktopAppRequestBody body;
  if (!info.DefaultCertIssuer.empty()) {
    auto id = getItemIdByName(client, info.DefaultCertIssuer);
    if (!id) return Fail(Wrapf(id.error(), "failed to get cert issuer id: {}"));
    body.DesktopApp.DefaultCertIssuerId = *id;
  }
  body.DesktopApp.SecureWebAccessUrl = info.SecureWebAccessUrl;
  body.DesktopApp.SecureWebProxyUrl = info.SecureWebProxyUrl;
  MORVELIN_TRY_VOID(putRemoteAccess(gateway.GatewayUrl, auth, "/config/tvx/desktop_app",
                                    "update remote access desktop app config", ReqBody::Of(body),
                                    "failed to update remote access desktop app config: {}"));
  return {};
}

// ---- the RDP session recording -----------------------------------------------

void AwsStorageArgs::Reflect(reflect::Fields& f) {
  f("Region", Region,
    R"x(cli:"aws-storage-region" usage:"The region where the storage is located" json:"aws-storage-region")x");
  f("BucketName", BucketName,
    R"x(cli:"aws-storage-bucket-name" usage:"The AWS bucket name. For more information refer to https://docs.aws.amazon.com/AmazonS3/latest/userguide/bucketnamingrules.html" json:"aws-storage-bucket-name")x");
  f("BucketPrefix", BucketPrefix,
    R"x(cli:"aws-storage-bucket-prefix" usage:"The folder name in S3 bucket. For more information refer to https://docs.aws.amazon.com/AmazonS3/latest/userguide/using-prefixes.html" json:"aws-storage-bucket-prefix")x");
  f("AccessKeyID", AccessKeyID,
    R"x(cli:"aws-storage-access-key-id" usage:"AWS access key id. For more information refer to https://docs.aws.amazon.com/IAM/latest/UserGuide/id_credentials_access-keys.html" json:"aws-storage-access-key-id")x");
  f("SecretAccessKey", SecretAccessKey,
    R"x(cli:"aws-storage-secret-access-key" usage:"AWS secret access key. For more information refer to https://docs.aws.amazon.com/IAM/latest/UserGuide/id_credentials_access-keys.html" json:"aws-storage-secret-access-key")x");
  f("EndpointURL", EndpointURL,
    R"x(cli:"aws-storage-endpoint-url" usage:"Custom AWS endpoint URL for S3-compatible storage" json:"aws-storage-endpoint-url")x");
}

void AzureStorageArgs::Reflect(reflect::Fields& f) {
  f("AccountName", AccountName,
    R"x(cli:"azure-storage-account-name" usage:"Azure account name. For more information refer to https://learn.microsoft.com/en-us/azure/storage/common/storage-account-overview" json:"azure-storage-account-name")x");
  f("ContainerName", ContainerName,
    R"x(cli:"azure-storage-container-name" usage:"Azure container name. For more information refer to https://learn.microsoft.com/en-us/azure/storage/blobs/storage-blobs-introduction" json:"azure-storage-container-name")x");
  f("ClientId", ClientId,
    R"x(cli:"azure-storage-client-id" usage:"Azure client id. For more information refer to https://learn.microsoft.com/en-us/entra/identity-platform/quickstart-register-app" json:"azure-storage-client-id")x");
  f("ClientSecret", ClientSecret,
    R"x(cli:"azure-storage-client-secret" usage:"Azure client secret. For more information refer to https://learn.microsoft.com/en-us/entra/identity-platform/quickstart-register-app" json:"azure-storage-client-secret")x");
  f("TenantId", TenantId,
    R"x(cli:"azure-storage-tenant-id" usage:"Azure tenant id. For more information refer to https://learn.microsoft.com/en-us/entra/fundamentals/how-to-find-tenant" json:"azure-storage-tenant-id")x");
}

void RdpSessionRecording::Reflect(reflect::Fields& f) {
  f("IsEnabled", IsEnabled,
    R"x(cli:"rdp-session-recording" usage:"Enable recording of rdp session [true/false]" json:"rdp-session-recording")x");
  f("RdpSessionStorage", RdpSessionStorage,
    R"x(cli:"rdp-session-storage" usage:"Rdp session recording storage destination [local/aws/azure]" json:"rdp-session-storage")x");
  f("RdpSessionRecordingQuality", RdpSessionRecordingQuality,
    R"x(cli:"rdp-session-recording-quality" dft:"medium" usage:"RDP session recording quality [low/medium/high]" json:"rdp-session-recording-quality")x");
  f("RdpSessionRecordingCompress", RdpSessionRecordingCompress,
    R"x(cli:"rdp-session-recording-compress" usage:"Whether to compress recording files before upload" json:"rdp-session-recording-compress")x");
  f("RdpSessionRecordingEncKey", RdpSessionRecordingEncKey,
    R"x(cli:"rdp-session-recording-encryption-key" usage:"If provided, this key will be used to encrypt uploaded recordings" json:"rdp-session-recording-encryption-key")x");
  f.Embed("AwsStorageArgs", aws);
  f.Embed("AzureStorageArgs", azure);
}

Result<void> validateRdpSessionRecording(RdpSessionRecording& r) {
  if (r.IsEnabled.empty()) return Fail("missing rdp-session-recording flag");
  auto enabled = strconv::ParseBool(r.IsEnabled);
  if (!enabled) return Fail("invalid rdp-session-recording, should be true or false");
  voduv::WebBastionRdpRecord rec;
  rec.StorageType = voduv::RecordStorageType("none");
  if (!*enabled) {
    if (!r.RdpSessionStorage.empty()) {
      return Fail("in order to config storage, rdp-session-recording flag must be true");
    }
    r.rdpRecordDetails = rec;
    return {};
  }
  rec.RecordingQuality = voduv::RecordingQuality(r.RdpSessionRecordingQuality);
  rec.Compress = r.RdpSessionRecordingCompress;
  rec.EncryptionKey = r.RdpSessionRecordingEncKey;
  const std::string& storage = r.RdpSessionStorage;
  if (storage.empty()) return Fail("missing rdp-session-storage. should be one of [local,aws,azure]");
  if (storage == "aws") {
    rec.Aws.Region = r.aws.Region;
    rec.Aws.Bucket = r.aws.BucketName;
    rec.Aws.Prefix = r.aws.BucketPrefix;
    rec.Aws.EndpointURL = r.aws.EndpointURL;
    rec.Aws.AccessKeyID = r.aws.AccessKeyID;
    rec.Aws.AccessKeySecret = r.aws.SecretAccessKey;
  } else if (storage == "azure") {
    rec.Azure.StorageAccount = r.azure.AccountName;
    rec.Azure.StorageContainerName = r.azure.ContainerName;
    rec.Azure.TenantID = r.azure.TenantId;
    rec.Azure.ClientID = r.azure.ClientId;
    rec.Azure.ClientSecret = r.azure.ClientSecret;
  } else if (storage != "local") {
    return Fail("invalid rdp-session-storage, should be one of [local,aws,azure]");
  }
  rec.StorageType = voduv::RecordStorageType(storage);
  r.rdpRecordDetails = rec;
  return {};
}

void gatewayUpdateRemoteAccessRdpRecordings::Reflect(reflect::Fields& f) {
  f.Embed("RdpSessionRecording", recording);
  embedCommon(f, gateway, *this, *this);
}

Result<void> gatewayUpdateRemoteAccessRdpRecordings::PreRun(const client::RunContext&, cli::Context&, bool) {
  MORVELIN_TRY_VOID(validateGatewayUrl(&gateway.GatewayUrl));
  return validateRdpSessionRecording(recording);
}

client::RunResult gatewayUpdateRemoteAccessRdpRecordings::Run(const client::RunContext&, sdk::Client* client,
                                                              bool) {
  MORVELIN_TRY(auth, authHeader(client));
  const std::string& keyName = recording.rdpRecordDetails.EncryptionKey;
  if (!keyName.empty()) {
    sdk::DescribeItemInput in;
    in.Name = keyName;
    if (auto item = client->DescribeItem(in); !item) {
      return Fail(Wrapf(item.error(), "could not retrieve encryption key '{}': {}", keyName));
    }
  }
  voduv::BastionConfigRdpRecordingRequestBody body;
  body.RdpRecord = recording.rdpRecordDetails;
  MORVELIN_TRY_VOID(putRemoteAccess(gateway.GatewayUrl, auth, "/config/tvx/rdp_recordings",
                                    "update remote access rdp recording config", ReqBody::Of(body),
                                    "failed to update remote access rdp recording config: {}"));
  return {};
}

}  // namespace morvelin::commands

MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayGetRemoteAccess)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateRemoteAccess)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateRemoteAccessDesktopApp)
MORVELIN_COMMAND_FACTORY(morvelin::commands::gatewayUpdateRemoteAccessRdpRecordings)
