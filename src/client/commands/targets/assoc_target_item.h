// assoc-target-item: links an item with a target. A classic key is pushed
// into the target's cloud key store, a certificate is set up for
// provisioning to the target (at once, or on a weekly schedule), and any
// other item gets a plain association.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "certificate/provisioning/provisioning.h"
#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/item_operations.h"

namespace morvelin::commands {

struct assocTargetItem : client::Command<assocTargetItem>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         client::Profile,
                         client::Cmd {
  std::string TargetName;
  std::string ItemName;
  std::string VaultName;
  std::vector<std::string> KeyOperations;
  bool AutoDisablePreviousKeyVersion = false;
  std::string ProjectId;
  std::string LocationId;
  std::string KeyringName;
  std::string Purpose;
  std::string KMSAlgorithm;
  std::string ProtectionLevel = "software";
  std::string TenantSecretType;
  std::string MultiRegion = "false";
  std::vector<std::string> Regions;
  std::string PrivateKeyPath;
  std::string CertificatePath;
  std::string ChainPath;
  std::string CertificateFormat = "pem";
  std::string PfxPassword;
  std::string JksPassword;
  std::string KeyAlias;
  std::string PostProvisionCommand;
  std::vector<std::string> BindSslProfiles;
  bool F5SaveConfig = false;
  std::string F5SyncDeviceGroup;
  std::string IISWebsiteName;
  bool IISCreateBinding = false;
  std::string IISBindingIPAddress;
  int64_t IISBindingPort = 0;
  std::string IISBindingHostname;
  bool IISRestartWebsite = false;
  std::string GatewayUrl;
  bool IsTvxAssociation = false;
  std::string ExternalKeyName;
  std::string CertificateName;
  std::string KeyVaultName;
  std::string CertificateArn;
  std::string LocationScope;
  std::string ProvisioningScheduleDays;
  std::string ProvisioningScheduleTime;
  // Not flags.
  std::optional<types::CreateTargetItemAssocOutput> out;
  std::string provisionedTo;
  std::string schedule;
  bool cliContext = true;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "assoc-target-item"; }
  std::string Endpoint() const { return Name(); }
  std::string Desc() const override { return "Create an association between target and item"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;

  // The classic-key attributes of AWS KMS: the multi-region choice, its
  // regions and the external key name.
  Result<void> getAwsTargetParams(std::map<std::string, std::vector<std::string>>& lists,
                                  std::map<std::string, std::string>& strings) const;
  void getGcpTargetParams(std::map<std::string, std::vector<std::string>>& lists,
                          std::map<std::string, std::string>& strings) const;
  // The provisioning attributes of a certificate, checked for the place
  // they name (a host, Azure Key Vault, AWS Certificate Manager or GCP
  // Certificate Manager).
  Result<void> getCertificateLocationParams(std::map<std::string, std::string>& attrs) const;
  // The flags that only a provisioning to a host takes, refused for the
  // cloud place named by the label.
  Result<void> rejectHostOnlyFlagsForCloud(std::string_view label) const;
  std::optional<certificate::provisioning::IISBindingConfig> iisConfig() const;
  std::map<std::string, std::string> provisioningScheduleAttributes() const;
};

}  // namespace morvelin::commands
