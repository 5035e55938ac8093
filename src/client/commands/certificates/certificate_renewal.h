// renew-certificate, revoke-certificate and provision-certificate, and the
// provisioning helpers they share with the commands that associate targets
// with certificate items: the provisioning request to the association's
// gateway, and the lookup of a gateway cluster by its URL.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/certificate_provisioning.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/cert_provisioning.h"
#include "infra/types/items.h"

namespace morvelin::commands {

struct RenewCertificateOutput {
  std::string Cert;
  std::string ParentCert;
  std::string PrivateKey;
  std::string IssuanceToken;
  std::string CertDisplayID;
  std::string ItemID;
  std::vector<std::string> ProvisioningScheduleErrors;
  // The targets the renewed certificate was to reach at once and did not,
  // as "target: error".
  std::vector<std::string> ProvisioningErrors;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Cert", Cert, R"(json:"cert,omitempty")");
    f("ParentCert", ParentCert, R"(json:"parent_cert,omitempty")");
    f("PrivateKey", PrivateKey, R"(json:"private_key,omitempty")");
    f("IssuanceToken", IssuanceToken, R"(json:"reading_token,omitempty")");
    f("CertDisplayID", CertDisplayID, R"(json:"cert_display_id,omitempty")");
    f("ItemID", ItemID, R"(json:"item_id,omitempty")");
    f("ProvisioningScheduleErrors", ProvisioningScheduleErrors, R"(json:"provisioning_schedule_errors,omitempty")");
    f("ProvisioningErrors", ProvisioningErrors, R"(json:"provisioning_errors,omitempty")");
  }
};

struct RenewCertificate : client::Command<RenewCertificate>,
                          client::RunnerCommand,
                          client::PreRunner,
                          client::PostRunner,
                          client::Outputter,
                          client::HandsOverSecret,
                          client::WarnsOfPartialOutcome,
                          client::Profile,
                          client::Cmd {
  std::string CertName;
  int64_t ItemId = 0;
  bool GenerateKey = false;
  std::string CertIssuerName;
  std::optional<RenewCertificateOutput> out;
  // The text output told the provisioning that did not take on its own
  // lines: standard error is not told it again.
  bool toldInOutput = false;
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  // A relayed reply read from the lines the gateway printed.
  bool fromPrintedLines = false;
  // A certificate issued now with a new key hands over its private half
  // (the printed lines of a relayed reply are not read for it).
  bool HandsOverOptionalFields() const override {
    return GenerateKey && out && !out->Cert.empty() && !fromPrintedLines;
  }
  // What Output prints, each member judged where it prints it: a
  // certificate that came, and its parent (printed in the JSON form); its
  // private key where one came or was asked for; a pending request's issuance token and display id where both came
  // without a certificate. A public CA's renewal, which holds none of them,
  // prints its status alone.
  bool HandsOverOptionalMember(const client::DeclaredMember& m) const override;
  // The provisioning that did not take, on one line: "provisioning was not
  // scheduled for "<target: error>"; the renewed certificate was not
  // provisioned to "<target: error>". Run provision-certificate to
  // provision it now", or empty.
  std::string PartialOutcomeOf(std::string_view record) const override;

  void Reflect(reflect::DeferredFields auto& f) {
    f("CertName", CertName, R"x(cli:"n,name" nonBlank:"true" prefixed:"true" usage:"Certificate name" json:"name")x");
    f("ItemId", ItemId, R"x(cli:"i,item-id" usage:"Certificate item id" json:"item-id")x");
    f("GenerateKey", GenerateKey,
      R"x(cli:"generate-key" usage:"Generate a new key as part of the certificate renewal" json:"generate-key")x");
    f("CertIssuerName", CertIssuerName,
      R"x(cli:"c,cert-issuer-name" nonBlank:"true" usage:"The name of the PKI certificate issuer" json:"cert-issuer-name")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "renew-certificate"; }
  std::string Desc() const override { return "Renew a PKI certificate"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct RevokeCertificateOutput {
  void Reflect(reflect::Fields&) {}
};

struct RevokeCertificate : client::Command<RevokeCertificate>,
                           client::RunnerCommand,
                           client::PreRunner,
                           client::Profile,
                           client::Cmd {
  std::string CertificateName;
  int64_t ItemId = 0;
  std::string SerialNumber;
  int32_t Version = 0;

  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificateName", CertificateName,
      R"x(cli:"n,name" nonBlank:"true" prefixed:"true" usage:"Certificate item name to revoke" json:"name")x");
    f("ItemId", ItemId, R"x(cli:"I,item-id" usage:"The item id of the certificate to revoke" json:"item-id")x");
    f("SerialNumber", SerialNumber,
      R"x(cli:"s,serial-number" nonBlank:"true" usage:"The serial number of the certificate to revoke, in base10 or hex format" json:"serial-number")x");
    f("Version", Version,
      R"x(cli:"version" usage:"Certificate version to revoke. Required if item-id or name are used" json:"version")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "revoke-certificate"; }
  std::string Desc() const override { return "Revokes a certificate and adds it to the issuer CRL"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct provisionCertificate : client::Command<provisionCertificate>,
                              client::RunnerCommand,
                              client::PreRunner,
                              client::Profile,
                              client::Cmd {
  std::string CertificateName;
  int64_t CertificateItemId = 0;
  std::string CertificateDisplayID;
  std::string TargetName;

  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificateName", CertificateName, R"x(cli:"n,name" nonBlank:"true" prefixed:"true" usage:"Certificate name" json:"name")x");
    f("CertificateItemId", CertificateItemId, R"x(cli:"I,item-id" usage:"Certificate item ID" json:"item-id")x");
    f("CertificateDisplayID", CertificateDisplayID,
      R"x(cli:"d,display-id" nonBlank:"true" usage:"Certificate display ID" json:"display-id")x");
    f("TargetName", TargetName,
      R"x(cli:"t,target-name" nonBlank:"true" usage:"Provision only to this target (default: all targets associated with the certificate)" json:"target-name")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "provision-certificate"; }
  std::string Desc() const override { return "Provision a certificate content to a target"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

Result<types::ProvisionCertificateOutput> provisionCertificateRow(sdk::Client* client, int64_t itemId,
                                                                  const std::string& itemName,
                                                                  const std::string& displayId,
                                                                  const types::ItemTargetAssociation& assoc);
// The failures of redeploying a renewed certificate, as "target: error":
// the schedules that could not be made, and the targets provisioned at once
// that were not reached.
struct RenewalProvisioningFailures {
  std::vector<std::string> scheduling, provisioning;
};
RenewalProvisioningFailures provisionRowsAfterRenewal(sdk::Client* client, const types::Item& item);

Result<RenewCertificateOutput> parseRenewCertificateCurlOut(const client::CurlOutput& reply);

}  // namespace morvelin::commands
