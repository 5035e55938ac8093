#include "client/commands/rotated_secrets/rotated_secret_provision.h"

#include <fmt/format.h>

#include "cli/prompt.h"
#include "client/commands/common/certificate_provisioning.h"
#include "client/commands/rotated_secrets/rs_provision.h"
#include "core/strconv.h"
#include "sdk/client.h"

namespace morvelin::commands {

namespace {

template <class T>
client::RunnerFactory make() {
  return [] { return std::make_unique<T>(); };
}

Result<void> printable(bool executed, bool cliContext) {
  if (!executed) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  return {};
}

void reflectKeyFlags(reflect::Fields& f, rsProvisionKeyFlags& k, bool create) {
  f("ProvisionKeys", k.ProvisionKeys,
    create ? R"(cli:"provision-keys" dft:"public-key" usage:"Keys to provision: public-key or private-key" json:"provision-keys")"
           : R"(cli:"provision-keys" usage:"Keys to provision: public-key or private-key" json:"provision-keys")");
  f("PublicKeyRemotePath", k.PublicKeyRemotePath,
    R"(cli:"public-key-remote-path" usage:"Remote path for the public key" json:"public-key-remote-path")");
  f("PrivateKeyRemotePath", k.PrivateKeyRemotePath,
    R"(cli:"private-key-remote-path" usage:"Remote path for the private key" json:"private-key-remote-path")");
  f("PrivateKeyPassphrase", k.PrivateKeyPassphrase,
    R"(cli:"private-key-passphrase" usage:"Passphrase used to encrypt the private key file" json:"private-key-passphrase")");
  f("ProvisionOnRotation", k.ProvisionOnRotation,
    create
        ? R"(cli:"provision-on-rotation" dft:"true" usage:"Provision keys to this target after each successful key rotation" json:"provision-on-rotation")"
        : R"(cli:"provision-on-rotation" usage:"Provision keys to this target after each successful key rotation; omit to keep the current value" json:"provision-on-rotation")");
}

}  // namespace

void rsProvisionBase::reflectNames(reflect::Fields& f) {
  f("RsName", RsName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Rotated secret name" json:"name")");
  f("TargetName", TargetName,
    R"(cli:"*r,target-name" nonBlank:"true" prefixed:"true" usage:"Provisioning target name" json:"target-name")");
}

void rsProvisionBase::reflectTail(reflect::Fields& f) {
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

void rsProvisionBase::normalizeNames() {
  normalizeRsProvisionPath(RsName);
  normalizeRsProvisionPath(TargetName);
}

// ---- create -------------------------------------------------------------------------

void rotatedSecretProvisionCreate::Reflect(reflect::Fields& f) {
  reflectNames(f);
  reflectKeyFlags(f, *this, true);
  f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
  reflectTail(f);
}

Result<void> rotatedSecretProvisionCreate::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  normalizeNames();
  GatewayUrl = givenProvisionGatewayURL(GatewayUrl);
  MORVELIN_TRY_VOID(validateProvisionKeys(ProvisionKeys));
  if (!curl && ProvisionKeys == kProvisionPrivateKey && PrivateKeyPassphrase.empty()) {
    auto reader = cli::GetLineReader();
    auto answer = reader ? reader->ReadLine("Private key passphrase (optional, enter to skip): ", false)
                         : Result<std::string>(Fail("no console to read from"));
    if (!answer) return Fail(Wrapf(answer.error(), "failed to read private-key-passphrase: {}"));
    PrivateKeyPassphrase = std::move(*answer);
  }
  return {};
}

client::RunResult rotatedSecretProvisionCreate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(item, describeSSHRotatedSecretForProvision(client, RsName));
  MORVELIN_TRY_VOID(requireKeyRotatorForProvisioning(item));
  if (provisioningAssociationFor(item, TargetName)) {
    return Error(fmt::format(
        "SSH key provisioning association for target {} already exists; use rotated-secret provision update",
        TargetName));
  }
  MORVELIN_TRY_VOID(requireRotationTargetAssociation(item));
  MORVELIN_TRY_VOID(rejectRotationTarget(item, TargetName));
  MORVELIN_TRY_VOID(validateProvisionPathsForTarget(client, TargetName, ProvisionKeys, PublicKeyRemotePath,
                                                        PrivateKeyRemotePath));
  if (ProvisionKeys == kProvisionPrivateKey) MORVELIN_TRY_VOID(requirePrivateKeyMaterial(client, RsName));
  MORVELIN_TRY(onRotation, createProvisionOnRotation(item, ProvisionOnRotation.value));
  MORVELIN_TRY(gwId, resolveProvisioningGatewayID(client, GatewayUrl, item));
  types::CreateTargetItemAssocInput in;
  in.TargetName = TargetName;
  in.ItemName = RsName;
  in.Attributes = buildSSHKeyProvisioningAttrs(ProvisionKeys, PublicKeyRemotePath, PrivateKeyRemotePath,
                                               PrivateKeyPassphrase, gwId, onRotation);
  auto created = client->CreateTargetItemAssoc(in);
  if (!created) return Wrapf(created.error(), "failed to create provisioning association: {}");
  out = rotatedSecretProvisionAssocOutput{created->AssociationID, TargetName};
  return client::RunResult::Of(*out);
}

Result<void> rotatedSecretProvisionCreate::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), cliContext));
  fctx.Printf("SSH key provisioning association for rotated secret {} was successfully created\n",
              fctx.Color().Bold(RsName));
  return {};
}

// ---- update -------------------------------------------------------------------------

void rotatedSecretProvisionUpdate::Reflect(reflect::Fields& f) {
  reflectNames(f);
  f("NewTargetName", NewTargetName,
    R"(cli:"new-target-name" nonBlank:"true" emptyMeans:"the current target is kept" prefixed:"true" usage:"New provisioning target name, to move the association to another target" json:"new-target-name")");
  reflectKeyFlags(f, *this, false);
  f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
  reflectTail(f);
}

Result<void> rotatedSecretProvisionUpdate::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  normalizeNames();
  normalizeRsProvisionPath(NewTargetName);
  GatewayUrl = givenProvisionGatewayURL(GatewayUrl);
  if (!ProvisionKeys.empty()) MORVELIN_TRY_VOID(validateProvisionKeys(ProvisionKeys));
  return {};
}

client::RunResult rotatedSecretProvisionUpdate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(item, describeSSHRotatedSecretForProvision(client, RsName));
  MORVELIN_TRY_VOID(requireKeyRotatorForProvisioning(item));
  auto existing = provisioningAssociationFor(item, TargetName);
  if (!existing) {
    return Error(fmt::format(
        "SSH rotated secret has no provisioning association for target {}; use rotated-secret provision create",
        TargetName));
  }
  std::string target = TargetName;
  if (!NewTargetName.empty() && NewTargetName != TargetName) {
    target = NewTargetName;
    if (provisioningAssociationFor(item, target)) {
      return Error(fmt::format("SSH key provisioning association for target {} already exists", target));
    }
  }
  MORVELIN_TRY_VOID(rejectRotationTarget(item, target));
  const bool hasRead = std::find(item.ClientPermissions.begin(), item.ClientPermissions.end(), "read") !=
                       item.ClientPermissions.end();
  MORVELIN_TRY(attrs, mergeSSHKeyProvisioningAttrs(existing->Attributes, ProvisionKeys, PublicKeyRemotePath,
                                                       PrivateKeyRemotePath, PrivateKeyPassphrase, hasRead,
                                                       ProvisionOnRotation.value));
  auto attr = [&](const char* key) {
    auto it = attrs.find(key);
    return it == attrs.end() ? std::string() : it->second;
  };
  MORVELIN_TRY_VOID(validateProvisionPathsForTarget(client, target, attr("provision_keys"),
                                                        attr("public_key_remote_path"),
                                                        attr("private_key_remote_path")));
  MORVELIN_TRY(gwId, provisioningGatewayIDForUpdate(client, GatewayUrl, *existing, item));
  attrs["provisioning_gw_id"] = std::to_string(gwId);
  const std::optional<types::ItemTargetAssociation> saved = *existing;
  if (auto removed = client->DeleteTargetItemAssoc({.AssociationID = existing->AssociationID}); !removed) {
    return Wrapf(removed.error(), "failed to remove existing provisioning association: {}");
  }
  types::CreateTargetItemAssocInput in;
  in.TargetName = target;
  in.ItemName = RsName;
  in.Attributes = std::move(attrs);
  auto created = client->CreateTargetItemAssoc(in);
  if (!created) {
    if (auto restored = restoreProvisioningAssociation(client, RsName, saved); !restored) {
      return Error(fmt::format("failed to create provisioning association: {}; restore previous association: {}",
                               created.error().Message(), restored.error().Message()));
    }
    return Wrapf(created.error(), "failed to create provisioning association: {}");
  }
  out = rotatedSecretProvisionAssocOutput{created->AssociationID, target};
  return client::RunResult::Of(*out);
}

Result<void> rotatedSecretProvisionUpdate::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), cliContext));
  fctx.Printf("SSH key provisioning association for rotated secret {} was successfully updated\n",
              fctx.Color().Bold(RsName));
  return {};
}

// ---- delete -------------------------------------------------------------------------

void rotatedSecretProvisionDelete::Reflect(reflect::Fields& f) {
  reflectNames(f);
  reflectTail(f);
}

Result<void> rotatedSecretProvisionDelete::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  normalizeNames();
  return {};
}

client::RunResult rotatedSecretProvisionDelete::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(item, describeSSHRotatedSecretForProvision(client, RsName));
  auto existing = provisioningAssociationFor(item, TargetName);
  if (!existing) {
    return Error(fmt::format("SSH rotated secret has no provisioning association for target {}", TargetName));
  }
  if (auto removed = client->DeleteTargetItemAssoc({.AssociationID = existing->AssociationID}); !removed) {
    return Wrapf(removed.error(), "failed to delete provisioning association: {}");
  }
  out = rotatedSecretProvisionAssocOutput{existing->AssociationID, existing->TargetName};
  return client::RunResult::Of(*out);
}

Result<void> rotatedSecretProvisionDelete::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), cliContext));
  fctx.Printf("SSH key provisioning association for rotated secret {} was successfully deleted\n",
              fctx.Color().Bold(RsName));
  return {};
}

// ---- push ---------------------------------------------------------------------------

void rotatedSecretProvisionPush::Reflect(reflect::Fields& f) {
  reflectNames(f);
  f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
  reflectTail(f);
}

Result<void> rotatedSecretProvisionPush::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  normalizeNames();
  GatewayUrl = givenProvisionGatewayURL(GatewayUrl);
  return {};
}

client::RunResult rotatedSecretProvisionPush::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(item, describeSSHRotatedSecretForProvision(client, RsName));
  MORVELIN_TRY_VOID(requireKeyRotatorForProvisioning(item));
  auto assoc = provisioningAssociationFor(item, TargetName);
  if (!assoc) {
    return Error(fmt::format("SSH rotated secret has no provisioning association for target {}", TargetName));
  }
  if (auto got = client->GetTarget(types::GetTargetInput{.Name = TargetName}); !got) {
    return Wrapf(got.error(), "failed to get target: {}");
  }
  const int64_t clusterId = provisioningGwIdOf(*assoc);
  MORVELIN_TRY(url, resolveProvisionGatewayURL(client, GatewayUrl, clusterId));
  if (!GatewayUrl.empty() && clusterId != 0) {
    auto id = gwIdFromUrl(client, GatewayUrl, true);
    if (!id || *id != clusterId) {
      return Error(fmt::format("gateway url does not match the provisioning gateway cluster id {}", clusterId));
    }
  }
  auto reply = provisionSSHRotatedSecretToTarget(client, RsName, TargetName, url);
  if (!reply) return Wrapf(reply.error(), "failed to provision SSH keys: {}");
  out = std::move(*reply);
  // A gateway that could not provision says so in its reply: the command
  // fails with that message and still hands back the reply.
  if (!out->FailMessage.empty()) return client::RunResult(Any::Of(*out), Error(out->FailMessage));
  return client::RunResult::Of(*out);
}

Result<void> rotatedSecretProvisionPush::Output(const client::RunContext&, cli::Context& fctx) {
  MORVELIN_TRY_VOID(printable(out.has_value(), cliContext));
  if (!out->FailMessage.empty()) return {};
  fctx.Printf("SSH keys for rotated secret {} were successfully provisioned\n", fctx.Color().Bold(RsName));
  if (!out->SuccessMessage.empty())
    fctx.Printf("{}\n", strconv::EscapeUnprintableKeepingLines(out->SuccessMessage));
  return {};
}

void registerRsProvisionSubCommands(client::Registry& r) {
  r.RegisterMember({"rotated-secret", "provision", "create"}, make<rotatedSecretProvisionCreate>(),
                   {"rotated-secret-provision-create"});
  r.RegisterMember({"rotated-secret", "provision", "update"}, make<rotatedSecretProvisionUpdate>(),
                   {"rotated-secret-provision-update"});
  r.RegisterMember({"rotated-secret", "provision", "delete"}, make<rotatedSecretProvisionDelete>(),
                   {"rotated-secret-provision-delete"});
  r.RegisterMember({"rotated-secret", "provision", "push"}, make<rotatedSecretProvisionPush>(),
                   {"rotated-secret-provision-push"});
}

}  // namespace morvelin::commands
