// `gateway-update-item`: the settings of one classic key or one rotated
// secret changed through a gateway, from the item's record at the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/auto_rotation.h"
#include "client/commands/common/expiration_events.h"
#include "client/commands/common/gcp_service_account_key.h"
#include "client/commands/gateway/gateway_admin.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/items.h"

namespace morvelin::commands {


struct gatewayUpdateItemOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

struct gatewayUpdateItem : client::Command<gatewayUpdateItem>,
                           gwFlatCommand,
                           client::BlockOnPublicGatewayInterface,
                           client::PreRunner,
                           client::Outputter,
                           client::Profile,
                           client::Cmd {
  std::string ItemName, ItemType;
  client::GatewayURL gateway;
  std::string NewName;
  std::vector<std::string> AddTags, RemoveTags;
  std::string AutoRotate, RotationInterval;
  int32_t RotationHour = 0;
  NextRotationEventsParams rotationEvents;
  std::string RotatorCredsType = "use-self-creds";
  bool NewVersion = false;
  std::string Payload, ApiId, ApiKey, ApplicationId;
  std::string GraceRotation;
  bool graceRotationBool = false;
  std::string RotatedUser, RotatedPassword;
  std::string ProtectionKey;
  GcpServiceAccountKey gcpKey;
  std::string GcpServiceAccountEmail, GcpServiceAccountKeyId;
  std::string PasswordLengthInput;
  std::optional<int64_t> passwordLength;
  client::NewDescription newDescription;
  client::KeepVersionRelevant keepVersion;
  client::ObjectProtected objectProtected;
  std::optional<gatewayUpdateItemOutput> out;

  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-update-item"; }
  std::string Desc() const override { return "Updates gateway item"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;

 private:
  Result<AutoRotationDetails> exrtactAutoRotationUpdateDetails(const types::Item& item,
                                                               const types::RotatedSecretDetailsInfo& rs) const;
  Result<void> updateClassicKey(sdk::Client* client, const std::string& url, const ReqHeaders& auth,
                                const types::Item& item, const std::string& newName, const std::string& description,
                                AutoRotationDetails details);
  Result<void> updateRotatedSecret(const std::string& url, const ReqHeaders& auth, const types::Item& item,
                                   const std::string& newName, const std::string& description,
                                   const AutoRotationDetails& details, bool curl);
};

}  // namespace morvelin::commands
