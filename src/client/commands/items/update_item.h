// update-item: changes the settings of an existing item of any type (name,
// description, tags, custom fields, protection, static-secret and
// certificate settings, secret-sync settings, lock-on-read, agentic rules and
// remote access) without touching its value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/agentic_rules.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/common/secure_access.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/error.h"
#include "infra/types/items.h"

namespace morvelin::client {
// A forward declaration is enough here, because the header only takes a reference to Registry.
class Registry;
}

namespace morvelin::commands {

// Result record of a successful run. It is printed as JSON under the lower-case key "updated", or
// read by Output for the plain text line.
struct updateItemOutput {
  bool Updated = false;
  void Reflect(reflect::DeferredFields auto& f) { f("Updated", Updated, R"(json:"updated")"); }
};

// Holds the flag values together with the state that passes between the three steps. PreRun and
// Run both write to members, so an instance carries the results of its earlier calls.
struct updateItem : client::Command<updateItem>,
                    client::RunnerCommand,
                    client::PreRunner,
                    client::Outputter,
                    client::Profile,
                    client::Cmd {
  std::string ItemName;
  std::string NewName;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  client::MaxVersions maxVersions;
  // Works in three stages: PreRun applies the gateway URL and validates the host provider, then
  // Run combines the flags with the described item into the remote-access record.
  UpdateItemTvxParams tvx;
  AgenticRulesParams agenticRules;
  client::NotifyOnChangeEvent notifyOnChangeEvent;
  std::vector<std::string> ExpirationEventsInDays;
  std::string CertFilePath;
  // Base64 text, either given directly or produced by PreRun from CertFilePath. PreRun refuses
  // text that does not decode.
  std::string CertFileData;
  std::string CertificateFormatRequest;
  ItemCustomFieldsParams itemCustomFields;
  // Three states matter: nullopt leaves regions out of the request, an empty string sends an empty
  // value that clears them, and other text is parsed into gcpSmRegionsList.
  std::optional<std::string> GcpSmRegions;
  std::string QJNTags;
  // Kept as text so that an absent flag (empty) differs from "false". Run parses it into
  // useTagsAsFilter.
  std::string UseTagsAsFilterStr;
  client::NewDescription newDescription;
  client::ItemAccessibility itemAccessibility;
  client::ObjectProtected objectProtected;
  client::LockOnReadFlag lockOnRead;
  client::RotateOnUnlockFlag rotateOnUnlock;
  client::LockTTLFlag lockTTL;

  // Filled by PreRun and joined again by Run. If Run were called with GcpSmRegions set but without
  // PreRun, this list would be empty and the request would clear the regions.
  std::vector<std::string> gcpSmRegionsList;
  // Remains nullopt unless UseTagsAsFilterStr holds a valid boolean.
  std::optional<bool> useTagsAsFilter;
  // Engaged only once the platform has accepted the update; Output reports "not executed" while it
  // is empty.
  std::optional<updateItemOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" usage:"Current item name" json:"name" prefixed:"true")");
    f("NewName", NewName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"New item name" json:"new-name" prefixed:"true")");
    f("AddTags", AddTags,
      R"(cli:"add-tag" usage:"List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2" json:"add-tag")");
    f("RemoveTags", RemoveTags,
      R"(cli:"rm-tag" usage:"List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2" json:"rm-tag")");
    f.Embed("MaxVersions", maxVersions);
    f.Embed("UpdateItemTvxParams", tvx);
    f.Embed("AgenticRulesParams", agenticRules);
    f.Embed("NotifyOnChangeEvent", notifyOnChangeEvent);
    f("ExpirationEventsInDays", ExpirationEventsInDays,
      R"(cli:"e,expiration-event-in" usage:"How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5" json:"expiration-event-in")");
    f("CertFilePath", CertFilePath,
      R"(cli:"c,cert-file-path" usage:"Path to a file that contain the certificate in a PEM format. Used for updating RSA keys' certificates." json:"-")");
    f("CertFileData", CertFileData,
      R"(cli:"cert-file-data" usage:"PEM Certificate in a Base64 format. Used for updating RSA keys' certificates." json:"cert-file-data")");
    f("CertificateFormatRequest", CertificateFormatRequest,
      R"(cli:"certificate-format" usage:"The format of the returned certificate [pem/der]." json:"certificate-format")");
    f.Embed("ItemCustomFieldsParams", itemCustomFields);
    f("GcpSmRegions", GcpSmRegions,
      R"x(cli:"gcp-sm-regions" usage:"GCP Secret Manager regions for regional secrets (comma-separated, e.g., us-east1,us-west1). Max 12 regions. QJN with GCP targets only." json:"gcp-sm-regions")x");
    // The x delimiter is needed because the usage text ends in a parenthesis followed by a quote,
    // which would close a plain R"( literal early. The next field needs it for the same reason.
    f("QJNTags", QJNTags,
      R"x(cli:"qjn-tags" usage:"Comma-separated list of tags to apply to all secrets created/synced on the remote QJN (QJN items only)" json:"qjn-tags")x");
    f("UseTagsAsFilterStr", UseTagsAsFilterStr,
      R"x(cli:"use-tags-as-filter" usage:"Whether to filter the QJN secret list using the specified qjn-tags [true/false] (QJN items only)" json:"use-tags-as-filter")x");
    f.Embed("NewDescription", newDescription);
    f.Embed("ItemAccessibility", itemAccessibility);
    f.Embed("ObjectProtected", objectProtected);
    f.Embed("LockOnReadFlag", lockOnRead);
    f.Embed("RotateOnUnlockFlag", rotateOnUnlock);
    f.Embed("LockTTLFlag", lockTTL);
    // Profile and Cmd are base classes, so the casts pass those parts of this object for their
    // flags to be embedded beside the command's own.
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  // Must stay equal to the key used in RegisterUpdateItem if the command is to report the name it
  // is registered under.
  std::string Name() const override { return "update-item"; }
  std::string Endpoint() const { return "update-item"; }
  std::string Desc() const override { return "Update item name and metadata"; }
  std::string Text() const override { return ""; }

  // Normalises flag texts in place and stops at the first invalid one, so with several bad flags
  // only the first check's message is returned.
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  // Needs PreRun to have succeeded. It returns an error for a null client, and a failure at any
  // step before the UpdateItem call leaves the item unchanged.
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  // Depends on out from an earlier successful Run and fails without it.
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // The item's whole static-secret details with --change-event and
  // --max-versions applied; nullopt for other types or when neither is given.
  std::optional<types::StaticSecretDetailsInfo> updateStaticSecretDetailsInfo(const types::Item& item) const;
};

// The object type of an item's custom-field definitions.
std::string customFieldTypeWord(const std::string& itemType);

// Adds the command to the registry under "update-item", as a factory and not as a shared instance.
void RegisterUpdateItem(client::Registry& r);

}  // namespace morvelin::commands
