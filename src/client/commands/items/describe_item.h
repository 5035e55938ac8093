// describe-item: the full record of one item, named by path, display id or
// numeric id, tidied for display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/error.h"
#include "infra/types/items.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct DescribeItem : client::Command<DescribeItem>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::ItemAccessibility,
                      client::Profile,
                      client::Cmd {
  std::string ItemName;
  std::string DisplayId;
  int64_t ItemId = 0;
  bool ShowVersions = false;
  bool WithGatewayDetails = false;
  bool WithBastionDetails = false;
  bool WithServicesDetails = false;
  bool DerCertificateFormat = false;
  bool WithItemCustomFieldsDetails = false;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"n,name" nonBlank:"true" usage:"Item name" json:"name" prefixed:"true")");
    f("DisplayId", DisplayId, R"(cli:"d,display-id" nonBlank:"true" usage:"The display id of the item" json:"display-id")");
    f("ItemId", ItemId, R"(cli:"I,item-id" usage:"Item id of the item" json:"item-id")");
    f("ShowVersions", ShowVersions,
      R"(cli:"show-versions" dft:"false" usage:"Include all item versions in reply" json:"show-versions")");
    f("WithGatewayDetails", WithGatewayDetails,
      R"x(cli:"gateway-details" dft:"false" usage:"Output will include additional gateway details (e.g cluster URL)" json:"gateway-details")x");
    f("WithBastionDetails", WithBastionDetails,
      R"(cli:"bastion-details" dft:"false" usage:"Output will include additional bastion details" json:"bastion-details")");
    f("WithServicesDetails", WithServicesDetails,
      R"(cli:"services-details" dft:"false" usage:"Include all associated services details" json:"services-details")");
    f("DerCertificateFormat", DerCertificateFormat,
      R"(cli:"der-certificate-format" dft:"false" usage:"The certificate will be displayed in DER format" json:"der-certificate-format")");
    f("WithItemCustomFieldsDetails", WithItemCustomFieldsDetails,
      R"(cli:"item-custom-fields-details" dft:"false" usage:"Include all item custom fields details" json:"item-custom-fields-details")");
    f.Embed("ItemAccessibility", static_cast<client::ItemAccessibility&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "describe-item"; }
  std::string Endpoint() const { return "describe-item"; }
  std::string Desc() const override { return "Get the item details"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;

  // The online request, through the item-metadata entry point.
  Result<types::DescribeItemOutput> describe(sdk::Client* client, const types::DescribeItemInput& in);
};

// Certificates of an item in PEM form, or in base64 DER form when der is set.
void formatCertificate(types::Item& item, bool der);
std::string toPemFormat(const std::string& text);
std::string toDerFormat(const std::string& text);
// The access date as display text, and "ESM" shown as "QJN".
void updateItemDisplay(types::Item& item);

void RegisterDescribeItem(client::Registry& r);

}  // namespace morvelin::commands
