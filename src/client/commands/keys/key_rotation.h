// rotate-key, refresh-key and update-rotation-settings: new versions of a
// key (QMX keys by the platform, classic keys by the gateway holding them)
// and the automatic-rotation schedule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/commands/common/expiration_events.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/keys.h"
#include "sdk/client.h"

namespace morvelin::commands {

// The gateway's record of a classic-key rotation.
struct RotateClassicKeyInput {
  std::string Name;
  // Sent as given, already Base64. With omitempty an unset value leaves the body: a rotation of
  // /ck with only new key data QUJD sends just name and new_user_key_value_base64.
  std::string NewUserKeyValueBase64;
  std::string PemEncodedCertificate;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"x(json:"name,omitempty")x");
    f("NewUserKeyValueBase64", NewUserKeyValueBase64, R"x(json:"new_user_key_value_base64,omitempty")x");
    f("PemEncodedCertificate", PemEncodedCertificate, R"x(json:"pem_encoded_certificate,omitempty")x");
  }
};

// The gateway's reply. rotateKey::Run takes only NewItemVersion from it; the names and id are
// parsed but not passed on.
struct RotateClassicKeyOutput {
  std::string ClassicKeyName;
  std::string ClassicKeyType;
  std::string ClassicKeyId;
  // 0 stands for a reply without a version, and Run then leaves NewKeyVersion unset.
  int32_t NewItemVersion = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClassicKeyName", ClassicKeyName, R"x(json:"classic_key_name")x");
    f("ClassicKeyType", ClassicKeyType, R"x(json:"classic_key_type")x");
    f("ClassicKeyId", ClassicKeyId, R"x(json:"classic_key_id")x");
    f("NewItemVersion", NewItemVersion, R"x(json:"new_item_version,omitempty")x");
  }
};

// One command for two kinds of key. Run asks the platform first, or goes straight to the gateway
// when GatewayURL is set, and rotateClassicKey does the gateway part.
struct rotateKey : client::Command<rotateKey>,
                   client::RunnerCommand,
                   client::Outputter,
                   client::Profile,
                   client::Cmd {
  std::string KeyName;
  // Also the switch between the two roads: non-empty means classic. Run fills it from the
  // platform's reply when the flag was not given, so after Run it need not hold what the user
  // typed. The json "-" keeps it out of the command's JSON form.
  std::string GatewayURL;
  // Read only by rotateClassicKey. When the platform does the rotation, neither this nor
  // NewCertPemData is sent.
  std::string NewKeyData;
  std::string NewCertPemData;
  // Set from the platform's reply and, for a classic key, replaced once the gateway has answered.
  // Output fails while it is empty.
  std::optional<types::RotateKeyOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Key name" json:"name")x");
    f("GatewayURL", GatewayURL,
      R"x(cli:"u,gateway-url" usage:"API Gateway URL (Configuration Management port). Relevant only for Classic Key." json:"-")x");
    f("NewKeyData", NewKeyData,
      R"x(cli:"new-key-data" usage:"The new value of the key, base64 encoded. Relevant only for Classic Key provided by the user (BYOK)." json:"new-key-data,omitempty")x");
    f("NewCertPemData", NewCertPemData,
      R"x(cli:"new-cert-pem-data" usage:"The new certificate for the key, pem encoded. Relevant only for Classic Key provided by the user (BYOK)." json:"new-cert-pem-data,omitempty")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "rotate-key"; }
  std::string Endpoint() const { return "rotate-key"; }
  std::string Desc() const override { return "Rotates an existing key, by creating a new version of the key."; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
  // Works on the fields of this object, so GatewayURL must be set before the call. It returns the
  // gateway's reply and leaves out to Run.
  Result<RotateClassicKeyOutput> rotateClassicKey(sdk::Client* client);
};

// The platform call returns no data, only success or an error, so the result is a sentence built
// here.
struct refreshKey : client::Command<refreshKey>,
                    client::RunnerCommand,
                    client::Outputter,
                    client::Profile,
                    client::Cmd {
  std::string KeyName;
  // The plain sentence that Run returns as the result. Output prints its own version, with the
  // name in bold and a ruled line above.
  std::optional<std::string> out;

  void Reflect(reflect::DeferredFields auto& f) {
    // No prefixed mark here, unlike the name tags of the other two commands in this header.
    f("KeyName", KeyName, R"x(cli:"*n,name" nonBlank:"true" usage:"Key name" json:"name")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "refresh-key"; }
  std::string Endpoint() const { return "refresh-key"; }
  std::string Desc() const override { return "Refresh a key"; }
  std::string Text() const override { return ""; }

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// PreRun checks the interval and may rewrite AutoRotate and RotationInterval, Run sends them with
// the parsed events, and Output reads out. Skipping PreRun would send an unchecked interval.
struct updateRotationSettings : client::Command<updateRotationSettings>,
                                client::RunnerCommand,
                                client::PreRunner,
                                client::Outputter,
                                client::Profile,
                                client::Cmd {
  std::string KeyName;
  // True does not always mean on: together with an interval of -1 it is the relayed form of a
  // disable request.
  bool AutoRotate = false;
  // Days between rotations. The default 0 is outside 7-365, so turning rotation on requires an
  // explicit interval.
  int64_t RotationInterval = 0;
  // Named like its type, so the type needs its namespace in front.
  commands::NextRotationEventsParams NextRotationEventsParams;
  // Holds a NextRotationDate only when the platform sent one, and Output picks its sentence by
  // that.
  std::optional<types::RotateKeyOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Key name" json:"name")x");
    f("AutoRotate", AutoRotate,
      R"x(cli:"*r,auto-rotate" usage:"[true/false] Sets automatic rotation to be enabled or disabled, if enabled rotation will be triggered periodically based on --rotation-interval" json:"auto-rotate")x");
    f("RotationInterval", RotationInterval,
      R"x(cli:"rotation-interval" usage:"The number of days to wait between every automatic key rotation (7-365)" json:"rotation-interval")x");
    f.Embed("NextRotationEventsParams", NextRotationEventsParams);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "update-rotation-settings"; }
  std::string Endpoint() const { return "update-rotation-settings"; }
  std::string Desc() const override { return "Updates rotation settings of an existing key."; }
  std::string Text() const override { return ""; }

  // curl is true for a relayed command. It decides the direction: the relayed pair is decoded when
  // true, and a disable request may be encoded when false.
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
