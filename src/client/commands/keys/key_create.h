// create-key and create-qmx-key: fragment-split QMX keys made by the
// platform, with a self-signed certificate, automatic rotation and, for a
// key bound to a customer fragment the platform refuses, a retry through a
// gateway that holds that fragment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/expiration_events.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/keys/key_params.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/urlx.h"
#include "infra/types/keys.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct createKeyOutput {
  int64_t ItemId = 0;
  std::string DisplayId;
  std::vector<int64_t> FragmentResults;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemId", ItemId, R"x(json:"item_id")x");
    f("DisplayId", DisplayId, R"x(json:"display_id")x");
    f("FragmentResults", FragmentResults, R"x(json:"fragment_results")x");
  }
};

struct createQMXKeyOutput {
  std::vector<int64_t> FragmentResults;
  void Reflect(reflect::DeferredFields auto& f) {
    f("FragmentResults", FragmentResults, R"x(json:"fragment_results")x");
  }
};

struct createKey : client::Command<createKey>,
                   client::RunnerCommand,
                   client::PreRunner,
                   client::Outputter,
                   client::Profile,
                   client::Cmd {
  std::string KeyName;
  std::string Alg;
  std::vector<std::string> Tags;
  int64_t SplitLevel = 3;
  std::string CustomerFragmentID;
  commands::SelfSignedCertOptions SelfSignedCertOptions;
  client::Description Description;
  client::ObjectProtected ObjectProtected;
  std::optional<createKeyOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Key name" json:"name")x");
    f("Alg", Alg,
      R"x(cli:"*a,alg" usage:"Key type; options: [AES128GCM, AES256GCM, AES128SIV, AES256SIV, AES128CBC, AES256CBC, RSA1024, RSA2048, RSA3072, RSA4096]" json:"alg")x");
    f("Tags", Tags,
      R"x(cli:"t,tag" usage:"List of the tags attached to this key. To specify multiple tags use argument multiple times: -t Tag1 -t Tag2" json:"tag")x");
    f("SplitLevel", SplitLevel,
      R"x(cli:"s,split-level" dft:"3" usage:"The number of fragments that the item will be split into (not includes customer fragment)" json:"split-level")x");
    f("CustomerFragmentID", CustomerFragmentID,
      R"x(cli:"f,customer-frg-id" usage:"The customer fragment ID that will be used to create the key (if empty, the key will be created independently of a customer fragment)" json:"customer-frg-id")x");
    f.Embed("SelfSignedCertOptions", SelfSignedCertOptions);
    f.Embed("Description", Description);
    f.Embed("ObjectProtected", ObjectProtected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "create-key"; }
  std::string Endpoint() const { return "create-key"; }
  std::string Desc() const override { return "Creates a new key. [Deprecated: Use command create-qmx-key]"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct createQMXKey : client::Command<createQMXKey>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      client::Profile,
                      client::Cmd {
  std::string QMXKeyName;
  std::string Alg;
  std::vector<std::string> Tags;
  int64_t SplitLevel = 3;
  std::string CustomerFragmentID;
  commands::SelfSignedCertOptions SelfSignedCertOptions;
  commands::CertificateFormatRequest CertificateFormatRequest;
  commands::ExpirationEventsParams ExpirationEventsParams;
  commands::QmxKeyAutoRotateParams QmxKeyAutoRotateParams;
  commands::NextRotationEventsParams NextRotationEventsParams;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  client::Description Description;
  client::ObjectProtected ObjectProtected;
  std::vector<types::NextAutoRotationEvent> rotationEvents;
  std::optional<createQMXKeyOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("QMXKeyName", QMXKeyName, R"x(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"QMXKey name" json:"name")x");
    f("Alg", Alg,
      R"x(cli:"*a,alg" usage:"QMXKey type; options: [AES128GCM, AES256GCM, AES128SIV, AES256SIV, AES128CBC, AES256CBC, RSA1024, RSA2048, RSA3072, RSA4096]" json:"alg")x");
    f("Tags", Tags,
      R"x(cli:"t,tag" usage:"List of the tags attached to this QMX key. To specify multiple tags use argument multiple times: -t Tag1 -t Tag2" json:"tag")x");
    f("SplitLevel", SplitLevel,
      R"x(cli:"s,split-level" dft:"3" usage:"The number of fragments that the item will be split into (not includes customer fragment)" json:"split-level")x");
    f("CustomerFragmentID", CustomerFragmentID,
      R"x(cli:"f,customer-frg-id" usage:"The customer fragment ID that will be used to create the QMX key (if empty, the key will be created independently of a customer fragment)" json:"customer-frg-id")x");
    f.Embed("SelfSignedCertOptions", SelfSignedCertOptions);
    f.Embed("CertificateFormatRequest", CertificateFormatRequest);
    f.Embed("ExpirationEventsParams", ExpirationEventsParams);
    f.Embed("QmxKeyAutoRotateParams", QmxKeyAutoRotateParams);
    f.Embed("NextRotationEventsParams", NextRotationEventsParams);
    f.Embed("ItemCustomFieldsParams", ItemCustomFieldsParams);
    f.Embed("Description", Description);
    f.Embed("ObjectProtected", ObjectProtected);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "create-qmx-key"; }
  std::string Endpoint() const { return "create-qmx-key"; }
  std::string Desc() const override { return "Creates a new QMX key"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  Result<void> setAutoRotation(sdk::Client* client, bool autoRotate, int32_t interval);
};

// The key through the platform; with a customer fragment the platform
// refuses, outside relay context, through a gateway holding that fragment.
Result<void> createQmxKeyImpl(sdk::Client* client, bool curl, const types::CreateKeyInput& in);
Result<void> createQmxKeyViaGateway(sdk::Client* client, const types::CreateKeyInput& in);
urlx::Values buildCreateQmxKeyReqParams(const types::CreateKeyInput& in);

// One timing per fragment from the whole run's milliseconds.
std::vector<int64_t> fragmentTimings(int64_t elapsedMs, int64_t splitLevel);

}  // namespace morvelin::commands
