// The gateway's remote-access settings: the whole record read, the global,
// SSH bastion and web bastion values changed in place, the desktop
// application's settings and the RDP session recording.
#pragma once

#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/gateway/config_part.h"
#include "client/commands/gateway/gateway_tree.h"
#include "client/profile.h"

namespace morvelin::commands {

// GET /config/tvx, decoded.
Result<voduv::BastionConfigReplyObj> getRemoteAccessConfig(const std::string& gatewayUrl,
                                                           const ReqHeaders& headers);

struct gatewayGetRemoteAccess : client::Command<gatewayGetRemoteAccess>,
                                gwConfigImpl,
                                client::Profile,
                                client::Cmd {
  client::GatewayURL gateway;
  std::optional<voduv::BastionConfigReplyObj> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "remote-access"; }
  std::string Desc() const override { return "Gets remote access config"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct RemoteAccessArgs {
  std::string AllowedBastionUrls = "use-existing";
  std::string AllowedSSHURL = "use-existing";
  std::string DefaultSessionTTLMinutes = "use-existing";
  std::optional<int> defaultSessionTTLMinutesInt;
  std::string LegacySshAlgorithm;
  std::optional<bool> legacySshAlgorithmBool;
  std::string RdpTargetConfig = "use-existing";
  std::string SshTargetConfig = "use-existing";
  std::string Kexalgs = "use-existing";
  std::string HideSessionRecording;
  std::optional<bool> hideSessionRecordingBool;
  std::string KeyboardLayout = "use-existing";
  void Reflect(reflect::Fields& f);
  // The flag values read as booleans and numbers.
  Result<void> parse();
};

// The settings read, changed by what was asked for.
void RemoteAccessArgsToInput(voduv::BastionConfigReplyObj& settings, const RemoteAccessArgs& args);

struct gatewayUpdateRemoteAccess : client::Command<gatewayUpdateRemoteAccess>,
                                   gwConfigImpl,
                                   client::PreRunner,
                                   client::Profile,
                                   client::Cmd {
  RemoteAccessArgs args;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "remote-access"; }
  std::string Desc() const override { return "Updates remote access config"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct TvxDesktopAppInfo {
  std::string DefaultCertIssuer, SecureWebAccessUrl, SecureWebProxyUrl;
  void Reflect(reflect::Fields& f);
};

struct gatewayUpdateRemoteAccessDesktopApp : client::Command<gatewayUpdateRemoteAccessDesktopApp>,
                                             gwConfigImpl,
                                             client::PreRunner,
                                             client::Profile,
                                             client::Cmd {
  TvxDesktopAppInfo info;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "remote-access-desktop-app"; }
  std::string Desc() const override { return "Updates remote access desktop app config"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct AwsStorageArgs {
  std::string Region, BucketName, BucketPrefix, AccessKeyID, SecretAccessKey, EndpointURL;
  void Reflect(reflect::Fields& f);
};

struct AzureStorageArgs {
  std::string AccountName, ContainerName, ClientId, ClientSecret, TenantId;
  void Reflect(reflect::Fields& f);
};

struct RdpSessionRecording {
  std::string IsEnabled, RdpSessionStorage;
  std::string RdpSessionRecordingQuality = "medium";
  bool RdpSessionRecordingCompress = false;
  std::string RdpSessionRecordingEncKey;
  AwsStorageArgs aws;
  AzureStorageArgs azure;
  voduv::WebBastionRdpRecord rdpRecordDetails;
  void Reflect(reflect::Fields& f);
};

// Checks the recording flags and builds the record to send.
Result<void> validateRdpSessionRecording(RdpSessionRecording& r);

struct gatewayUpdateRemoteAccessRdpRecordings : client::Command<gatewayUpdateRemoteAccessRdpRecordings>,
                                                gwConfigImpl,
                                                client::PreRunner,
                                                client::Profile,
                                                client::Cmd {
  RdpSessionRecording recording;
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "remote-access-rdp-recording"; }
  std::string Desc() const override { return "Updates remote access rdp recordings config"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
