/*
 * Creates, updates, describes, downloads and deletes file items. Each Run first insists on
 * personal accessibility and a client; all but create then describe the item, which proves that it
 * exists and is a file. The type of the protection key picks the route for content: a classic key
 * sends the value through the gateway calls, other keys go through the encrypted upload and
 * download helpers. Create and update load their content in PreRun, and the commands with an
 * Output method fill out only on success, so Output can tell an unfinished run.
 */
#include "client/commands/files/file_item.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "cli/context.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/files/file_item_transfer.h"
#include "client/optional_values.h"
#include "client/registry.h"
#include "client/run_context.h"
#include "core/strconv.h"
#include "gateway/relay/identity_headers.h"
#include "infra/http_ex/context.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

constexpr const char* kClassicKey = "CLASSIC_KEY";
// Used twice: to accept a protection key, and to decide whether a download can take the encrypted
// route.
constexpr std::array<std::string_view, 6> kAesTypes = {"AES128GCM", "AES256GCM", "AES128SIV",
                                                       "AES256SIV", "AES128CBC", "AES256CBC"};
constexpr std::array<std::string_view, 4> kRsaTypes = {"RSA1024", "RSA2048", "RSA3072", "RSA4096"};

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed because tolower is undefined for negative char values.
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The item check of update, describe, download and delete.
Result<types::Item> describeFileItem(sdk::Client& client, const std::string& name, bool withDownloadUrl,
                                     types::ItemAccessibility accessibility, bool forUpdate) {
  // Accessibility is part of the lookup, so the item is searched for as the kind the caller has
  // already checked.
  types::DescribeItemInput in;
  in.Name = name;
  in.WithDownloadUrl = withDownloadUrl;
  in.ItemAccessibility = accessibility;
  auto out = client.DescribeItem(in);
  // forUpdate changes only the wording of this error; the checks below are the same for all
  // commands.
  if (!out) {
    if (forUpdate) return Fail(Wrapf(out.error(), "failed to describe the file item before update: {}"));
    return Fail(Wrapf(out.error(), "failed to describe file item {}: {}", name));
  }
  if (!out->Item) return Fail("file item {} was not found", name);
  // Keeps these commands off other items: without it, file-item delete would remove any item whose
  // name was given.
  if (out->Item->ItemSubType != "file") return Fail("item {} is not a file item", name);
  return std::move(*out->Item);
}

// Both fields empty means that no key was given and the account has no default.
struct protectionKey {
  std::string type;
  std::string name;
};

// The key a new file item is protected with: the given one, else the
// account's default, else none.
Result<protectionKey> resolveFileItemCreateProtectionKey(sdk::Client& client, const std::string& given) {
  // A name made only of spaces counts as not given, so it falls back to the account default.
  std::string name = utils::TrimSpace(given);
  if (name.empty()) {
    auto account = client.GetAccountDetails();
    if (!account) return Fail(Wrapf(account.error(), "failed to obtain account details: {}"));
    if (account->GeneralSettings && account->GeneralSettings->AccountDefaultKeyName)
      name = utils::TrimSpace(*account->GeneralSettings->AccountDefaultKeyName);
    // Not an error: the empty type is not a classic key, so create continues on the upload route
    // with an empty key name.
    if (name.empty()) return protectionKey{};
  }
  // The account default goes through the same lookup and type check as a key the user named.
  types::DescribeItemInput in;
  in.Name = name;
  auto key = client.DescribeItem(in);
  if (!key) return Fail(Wrapf(key.error(), "failed to describe protection key {}: {}", name));
  if (!key->Item) return Fail("protection key {} was not found", name);
  if (!isFileItemProtectionKeyType(key->Item->ItemType)) return Fail("item {} is not a valid protection key", name);
  return protectionKey{key->Item->ItemType, name};
}

// A request body that carries nothing but the file name. Each level has to be emplaced before the
// next is reached through it.
types::SetItemRequestBodyParams fileNameBody(const std::string& fileName) {
  types::SetItemRequestBodyParams body;
  body.StaticSecretInfo.emplace();
  body.StaticSecretInfo->FileInfo.emplace();
  body.StaticSecretInfo->FileInfo->FileName = fileName;
  return body;
}

}  // namespace

bool isFileItemAesKeyType(std::string_view type) {
  return std::find(kAesTypes.begin(), kAesTypes.end(), type) != kAesTypes.end();
}

// Wider than the AES check: classic and RSA keys also count as protection keys when an item is
// created.
bool isFileItemProtectionKeyType(std::string_view type) {
  return isFileItemAesKeyType(type) || type == kClassicKey ||
         std::find(kRsaTypes.begin(), kRsaTypes.end(), type) != kRsaTypes.end();
}

// The match is exact: empty and "personal" give personal, while anything else, even "Personal",
// gives regular and is then refused by checkPersonal. The result is also kept in
// itemAccessibilityType.
types::ItemAccessibility FileItemAccessibility::GetItemAccessibility() {
  itemAccessibilityType = ItemAccessibility.empty() || ItemAccessibility == "personal"
                              ? types::kAccessibilityPersonal
                              : types::kAccessibilityRegular;
  return itemAccessibilityType;
}

// Run methods call this first, so an unsupported setting fails before any request is sent.
Result<types::ItemAccessibility> FileItemAccessibility::checkPersonal() {
  if (GetItemAccessibility() != types::kAccessibilityPersonal)
    return Fail("file items currently support personal accessibility only");
  return types::kAccessibilityPersonal;
}

// Adds the gateway address as a header option only when it is more than spaces, then lets the
// profile configure the client with the extended list.
void fileItemBase::ClientConfig(std::vector<sdk::ClientOption> opts) {
  if (std::string url = utils::TrimSpace(GatewayUrl); !url.empty())
    opts.push_back(gateway::WithGatewayUrlHeaderValue(std::move(url)));
  client::Profile::ClientConfig(std::move(opts));
}

// ---- create ------------------------------------------------------------------

Result<void> fileItemCreateCommand::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // Has to come before the next call, which is the one that fills the file buffers.
  keepFileBuffersOutOfTheHeap();
  return resolveFileItemContent(curl, true, FilePath, FileData, FileName, filePlain);
}

client::RunResult fileItemCreateCommand::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(accessibility, shared.accessibility.checkPersonal());
  if (client == nullptr) return Error("no platform client");
  // A new item has no custom fields yet, so the last argument is empty; update passes the item's
  // current ones there.
  MORVELIN_TRY(customFields, ValidateAndCollectItemCustomFieldsInput(client, "STATIC_SECRET",
                                                                     shared.itemCustomFields.ItemCustomFields, {}));
  MORVELIN_TRY(key, resolveFileItemCreateProtectionKey(*client, shared.ProtectionKey));
  const auto itemProtected = client::ParseStrictBool(shared.objectProtected.GetObjectProtected());

  // With a classic key the whole content travels as one base64 value in a single gateway call,
  // together with the description, tags and custom fields.
  if (key.type == kClassicKey) {
    types::GatewayFileItemValueInput in;
    in.Name = ItemName;
    MORVELIN_TRY(value, fileItemBase64Value(FileData, filePlain));
    in.Value = std::move(value);
    in.Metadata = shared.description.GetDescription();
    in.ProtectionKey = key.name;
    in.GatewayUrl = GatewayUrl;
    in.Tags = shared.tag.Tags;
    in.Body = fileNameBody(FileName);
    in.ItemAccessibility = accessibility;
    in.ItemProtected = itemProtected;
    in.ItemCustomFieldsDetails = std::move(customFields);
    if (auto r = client->CreateGatewayFileItem(in); !r)
      return Wrapf(r.error(), "failed to create gateway-owned file item: {}");
  } else {
    // newName stays unset, since only an update can rename.
    FileItemUpload up;
    up.isCreate = true;
    up.name = ItemName;
    up.keyName = key.name;
    up.accessibility = accessibility;
    // The content can be large and is not needed again, so it is moved; after this FileData and
    // filePlain must not be read.
    up.fileData = std::move(FileData);
    up.filePlain = std::move(filePlain);
    up.fileName = FileName;
    up.metadata = shared.description.GetDescription();
    up.tags = shared.tag.Tags;
    up.itemProtected = itemProtected;
    up.customFields = std::move(customFields);
    MORVELIN_TRY_VOID(uploadEncryptedFileItem(http_ex::CancelContext::Background(), *client, std::move(up)));
  }
  // Set only after the item was created; Output treats an empty out as a command that did not run.
  out = fileItemCreateOutput{ItemName};
  return client::RunResult::Of(*out);
}

Result<void> fileItemCreateCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String(fmt::format("A new file item named {} was successfully created\n", fctx.Color().Bold(ItemName)));
  return {};
}

// ---- update ------------------------------------------------------------------

Result<void> fileItemUpdateCommand::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  keepFileBuffersOutOfTheHeap();
  // The false marks an update, where content is optional: with no content, Run changes the
  // metadata alone.
  return resolveFileItemContent(curl, false, FilePath, FileData, FileName, filePlain);
}

client::RunResult fileItemUpdateCommand::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  MORVELIN_TRY(accessibility, shared.accessibility.checkPersonal());
  if (client == nullptr) return Error("no platform client");
  // The current item supplies what the user left out: key name, metadata and custom fields.
  MORVELIN_TRY(item, describeFileItem(*client, ItemName, false, accessibility, true));
  const std::string newName = NewName.empty() ? ItemName : NewName;

  const std::string currentKey = utils::TrimSpace(item.ProtectionKeyName);
  const std::string givenKey = utils::TrimSpace(shared.ProtectionKey);
  // Only a real change is refused. With current key "/Keys/A", a given "/keys/a" passes, because
  // case is ignored, and so does any key on an item that has none.
  if (!currentKey.empty() && !givenKey.empty() && !equalFold(currentKey, givenKey))
    return Error("protection key cannot be changed for file items");
  // The given spelling wins when there is one, so in that example "/keys/a" is sent.
  std::string keyName = givenKey.empty() ? currentKey : givenKey;

  MORVELIN_TRY(customFields,
               ValidateAndCollectItemCustomFieldsInput(client, "STATIC_SECRET", shared.itemCustomFields.ItemCustomFields,
                                                       item.ItemCustomFieldsDetails));
  const std::string description = shared.description.GetDescription();
  // An empty description means "keep the old one", so this command cannot clear the metadata.
  const std::string metadata = description.empty() ? item.ItemMetadata : description;
  const auto itemProtected = client::ParseStrictBool(shared.objectProtected.GetObjectProtected());

  // Captures by reference, so it sees a keyName changed after this point. For the same reason it
  // must not be called once customFields has been moved away, as the upload branch below does.
  auto updateMetadata = [&]() {
    types::UpdateItemInput in;
    in.Name = ItemName;
    in.NewName = newName;
    in.Metadata = metadata;
    in.ProtectionKey = keyName;
    in.AddTags = shared.tag.Tags;
    in.ItemProtected = itemProtected;
    in.ItemAccessibility = accessibility;
    in.ItemCustomFieldsDetails = customFields;
    return client->UpdateItem(in);
  };

  // Content may sit in either buffer; when both are empty only the metadata is updated.
  if (!FileData.empty() || !filePlain.empty()) {
    // Only a gateway fills in its default key, and only when neither the item nor the request
    // names one.
    if (curl && keyName.empty()) keyName = protectionKeyOrGatewayDefault(client, keyName, curl);
    // Decided by the key type recorded on the item, not by the name in the request.
    if (item.ProtectionKeyType == kClassicKey) {
      types::GatewayFileItemValueInput in;
      in.Name = ItemName;
      MORVELIN_TRY(value, fileItemBase64Value(FileData, filePlain));
      in.Value = std::move(value);
      in.ProtectionKey = keyName;
      in.GatewayUrl = GatewayUrl;
      in.Body = fileNameBody(FileName);
      in.ItemAccessibility = accessibility;
      in.ItemProtected = itemProtected;
      if (auto r = client->UpdateGatewayFileItemValue(in); !r)
        return Wrapf(r.error(), "failed to update gateway-owned file item value: {}");
      // The value call above carries no new name, metadata, tags or custom fields, so any of these
      // needs a second request. A run that only replaces the content skips it.
      const bool metadataChanged = newName != ItemName || metadata != item.ItemMetadata ||
                                   !shared.tag.Tags.empty() || itemProtected.has_value() ||
                                   !shared.itemCustomFields.ItemCustomFields.empty();
      if (metadataChanged) {
        // The new value is already stored at this point, and a failure here does not undo it; the
        // error text says so.
        if (auto r = updateMetadata(); !r)
          return Wrapf(r.error(), "failed to update file item metadata after gateway-owned value update: {}");
      }
    } else {
      // On this route one upload carries the content and the metadata together, so updateMetadata
      // is not called.
      FileItemUpload up;
      up.name = ItemName;
      up.newName = newName;
      up.keyName = keyName;
      up.accessibility = accessibility;
      up.fileData = std::move(FileData);
      up.filePlain = std::move(filePlain);
      up.fileName = FileName;
      up.metadata = metadata;
      up.tags = shared.tag.Tags;
      up.itemProtected = itemProtected;
      up.customFields = std::move(customFields);
      MORVELIN_TRY_VOID(uploadEncryptedFileItem(http_ex::CancelContext::Background(), *client, std::move(up)));
    }
  } else if (auto r = updateMetadata(); !r) {
    return Wrapf(r.error(), "failed to update file item: {}");
  }
  // The name after the update, which may differ from ItemName; Output prints this one.
  out = fileItemUpdateOutput{newName};
  return client::RunResult::Of(*out);
}

Result<void> fileItemUpdateCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String(fmt::format("File item {} was successfully updated\n", fctx.Color().Bold(out->Name)));
  return {};
}

// ---- describe ----------------------------------------------------------------

client::RunResult fileItemDescribeCommand::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(personal, accessibility.checkPersonal());
  if (client == nullptr) return Error("no platform client");
  // The download address is requested only if the user asked for it, while download always
  // requests it.
  MORVELIN_TRY(item, describeFileItem(*client, ItemName, WithDownloadUrl, personal, false));
  return client::RunResult::Of(std::move(item));
}

// ---- download ----------------------------------------------------------------

Result<void> fileItemDownloadCommand::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  // Run writes to the path in Out on the machine it runs on, which on a gateway would not be the
  // caller's.
  if (curl) return Fail("file item download must run locally; curl mode is not supported");
  keepFileBuffersOutOfTheHeap();
  return {};
}

client::RunResult fileItemDownloadCommand::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(personal, accessibility.checkPersonal());
  if (client == nullptr) return Error("no platform client");
  // The described item is handed to the download helper, so it is fetched with its download
  // address.
  MORVELIN_TRY(item, describeFileItem(*client, ItemName, true, personal, false));
  // The key type decides the route below, so an item without a key cannot be handled and stops
  // here.
  if (item.ProtectionKeyName.empty()) return Errorf("file item {} is missing a protection key", ItemName);
  if (item.ProtectionKeyType == kClassicKey) {
    types::GetGatewayFileItemValueInput in;
    in.Name = ItemName;
    in.ItemAccessibility = personal;
    in.GatewayUrl = GatewayUrl;
    auto value = client->GetGatewayFileItemValue(in);
    if (!value) return Wrapf(value.error(), "failed to get gateway-owned file item value: {}");
    MORVELIN_TRY_VOID(writeGatewayFileItemValue(Out, value->Value));
  } else if (isFileItemAesKeyType(item.ProtectionKeyType)) {
    MORVELIN_TRY_VOID(
        downloadEncryptedFileItem(http_ex::CancelContext::Background(), *client, item, ItemName, Out, personal));
  } else {
    // Other key types, RSA among them, end here before anything is written to Out.
    return Errorf("protection key {} is not supported for file downloads", item.ProtectionKeyName);
  }
  out = fileItemDownloadOutput{Out};
  return client::RunResult::Of(*out);
}

Result<void> fileItemDownloadCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  // The path is user input, so unprintable characters in it are shown escaped instead of reaching
  // the terminal as they are.
  fctx.String(fmt::format("File item {} was successfully downloaded to {}\n", fctx.Color().Bold(ItemName),
                          strconv::EscapeUnprintable(out->Path)));
  return {};
}

// ---- delete ------------------------------------------------------------------

client::RunResult fileItemDeleteCommand::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(personal, accessibility.checkPersonal());
  if (client == nullptr) return Error("no platform client");
  // The item itself is not needed; the call is made for its errors, so a missing item or one that
  // is not a file stops the command before the delete request.
  MORVELIN_TRY_VOID(describeFileItem(*client, ItemName, false, personal, false));
  types::DeleteItemInput in;
  in.Name = ItemName;
  in.Version = -1;
  in.DeleteInDays = -1;
  in.DeleteImmediately = true;
  in.ItemAccessibility = personal;
  auto deleted = client->DeleteItem(in);
  if (!deleted) return Wrapf(deleted.error(), "failed to delete file item {}: {}", ItemName);
  // The service's reply is kept as the result, and its presence tells Output that the deletion
  // went through.
  out = std::move(*deleted);
  return client::RunResult::Of(*out);
}

Result<void> fileItemDeleteCommand::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String(fmt::format("File item {} was successfully deleted\n", fctx.Color().Bold(ItemName)));
  return {};
}

// The parent name and its members are registered separately, each member by its two-part path.
// Every factory builds a new object, so file content and results are not shared between runs.
void RegisterFileItemCommands(client::Registry& r) {
  r.Register("file-item", [] { return std::make_unique<fileItemCommand>(); });
  r.RegisterMember({"file-item", "create"}, [] { return std::make_unique<fileItemCreateCommand>(); }, {});
  r.RegisterMember({"file-item", "update"}, [] { return std::make_unique<fileItemUpdateCommand>(); }, {});
  r.RegisterMember({"file-item", "describe"}, [] { return std::make_unique<fileItemDescribeCommand>(); }, {});
  r.RegisterMember({"file-item", "download"}, [] { return std::make_unique<fileItemDownloadCommand>(); }, {});
  r.RegisterMember({"file-item", "delete"}, [] { return std::make_unique<fileItemDeleteCommand>(); }, {});
}

}  // namespace morvelin::commands
