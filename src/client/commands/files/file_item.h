// The file-item group: a local file kept as a file item in the caller's
// personal folder. create and update take the content in and send it either
// encrypted here (AES protection keys) or as base64 to the gateway that owns
// a classic key; download brings it back into a local file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/files/file_item_transfer.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/item_operations.h"
#include "infra/types/items.h"

namespace morvelin::client {
// A forward declaration is enough because this header names Registry only as a reference
// parameter; code that calls into it needs the full type.
class Registry;
}

namespace morvelin::commands {

// File items live in the personal folder only; the flag is kept for
// symmetry with the other item commands.
struct FileItemAccessibility {
  // The default stands twice, here and as dft in the tag below. Change both together, or an object
  // built without flag parsing will differ from a parsed one.
  std::string ItemAccessibility = "personal";
  // Not listed in Reflect, so neither a flag nor a JSON key can set it.
  types::ItemAccessibility itemAccessibilityType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemAccessibility", ItemAccessibility,
      R"x(cli:"accessibility" hidden:"true" dft:"personal" usage:"In case of an item in a user's personal folder [regular/personal]" json:"accessibility")x");
  }
  types::ItemAccessibility GetItemAccessibility();
  // "file items currently support personal accessibility only" unless personal.
  Result<types::ItemAccessibility> checkPersonal();
};

// Embedded by create and update alone; the other item commands embed just FileItemAccessibility. A
// flag added here therefore appears in both commands that take content in.
struct FileItemSharedParams {
  FileItemAccessibility accessibility;
  client::DescriptionWrapper description;
  client::ObjectProtected objectProtected;
  // The upload steps send tags as Tags for a create but as AddTags for an update.
  client::Tag tag;
  ItemCustomFieldsParams itemCustomFields;
  // The upload uses one key name for the credentials request, the encryption and the item record,
  // so the content is sealed under the key that the item names.
  std::string ProtectionKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("FileItemAccessibility", accessibility);
    f.Embed("DescriptionWrapper", description);
    f.Embed("ObjectProtected", objectProtected);
    f.Embed("Tag", tag);
    f.Embed("ItemCustomFieldsParams", itemCustomFields);
    f("ProtectionKey", ProtectionKey,
      R"(cli:"protection-key" usage:"The name of the protection key used to encrypt and decrypt the file item" json:"protection_key")");
  }
};

// What every member shares: the gateway URL, whose value also goes to the
// platform client as the gw-address header.
struct fileItemBase : client::RunnerCommand, client::GatewayURL, client::Profile, client::Cmd {
  void ClientConfig(std::vector<sdk::ClientOption> opts) override;
  // Each command's Reflect calls this last, after its own flags. The casts pick out one base at a
  // time, so a further base with flags of its own stays invisible until it is embedded here.
  void ReflectCommon(reflect::Fields& f) {
    f.Embed("GatewayURL", static_cast<client::GatewayURL&>(*this));
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
};

// The group itself: only the help flag; running it does nothing.
struct fileItemCommand : client::Command<fileItemCommand>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "file-item"; }
  std::string Desc() const override { return "Commands to interact with file items"; }
  std::string Text() const override { return ""; }
  // Uses none of its arguments, so it needs no client.
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

// The JSON key is the capitalised "Name", unlike the "name" of the input flag and the lower-case
// "path" that download prints.
struct fileItemCreateOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"Name")"); }
};
struct fileItemUpdateOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"Name")"); }
};
struct fileItemDownloadOutput {
  std::string Path;
  void Reflect(reflect::DeferredFields auto& f) { f("Path", Path, R"(json:"path")"); }
};

struct fileItemCreateCommand : client::Command<fileItemCreateCommand>,
                               fileItemBase,
                               client::PreRunner,
                               client::Outputter {
  std::string ItemName;
  // resolveFileItemContent treats a blank value as not given, refuses a path together with
  // FileData, and refuses any path in a curl context. It clears the path once the file is taken
  // in, so later steps must look at filePlain instead.
  std::string FilePath;
  // Intake decodes this only to check it and keeps the text; the encrypted upload decodes it
  // again. Surrounding white space is dropped and a decoded size of zero fails: "aGk=" gives two
  // bytes, an empty payload is an error.
  std::string FileData;
  // With FileData, intake keeps only the last path element: "docs/a.txt" becomes "a.txt", while
  // "." counts as no name and fails. With FilePath, the name of the file read replaces whatever
  // stood here.
  std::string FileName;
  FileItemSharedParams shared;
  // For a regular file this owns an open descriptor, not the bytes. The size is fixed at intake
  // and the content is read during encryption, in pieces of 262144 bytes: 600000 bytes make three,
  // the last of 75712. A file that shrinks in between fails with "unexpected EOF".
  FilePlain filePlain;  // the content of --file-path after intake; not a flag
  // Empty until a result is stored, which keeps "no result" apart from a result with an empty
  // name.
  std::optional<fileItemCreateOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"File item name" json:"name")");
    f("FilePath", FilePath,
      R"(cli:"f,file-path" usage:"Path to the local file that should be stored in the item" json:"-")");
    f("FileData", FileData, R"(cli:"file-data" usage:"Base64-encoded file content" json:"file-data")");
    // The x delimiter is needed: the usage text ends in a parenthesis followed by a quote, which
    // would close a plain raw string early.
    f("FileName", FileName,
      R"x(cli:"file-name" usage:"File name to store with the item (required when using file-data)" json:"file-name")x");
    f.Embed("FileItemSharedParams", shared);
    ReflectCommon(f);
  }
  std::string Name() const override { return "create"; }
  std::string Desc() const override { return "Create a new file item"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  // The transfer functions take the client by reference, so this pointer must not be null when it
  // is passed on to them.
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct fileItemUpdateCommand : client::Command<fileItemUpdateCommand>,
                               fileItemBase,
                               client::PreRunner,
                               client::Outputter {
  std::string ItemName;
  // The opening step of an upload already renames, and the completion and any failure report
  // address the new name. Renaming a to b sends Name a, NewName b, then b for both. Without a
  // rename the upload must still be given the current name as its new name, or the completion
  // would address an empty one.
  std::string NewName;
  std::string FilePath;
  std::string FileData;
  std::string FileName;
  FileItemSharedParams shared;
  // Stays empty when neither a path nor data is given, which intake accepts if content is not
  // required. An empty value makes the upload fall back to FileData.
  FilePlain filePlain;  // the content of --file-path after intake; not a flag
  std::optional<fileItemUpdateOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"File item name" json:"name")");
    f("NewName", NewName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New file item name" json:"new-name")");
    f("FilePath", FilePath,
      R"(cli:"f,file-path" usage:"Path to the local file that should replace the current content" json:"-")");
    f("FileData", FileData, R"(cli:"file-data" usage:"Base64-encoded file content" json:"file-data")");
    f("FileName", FileName,
      R"x(cli:"file-name" usage:"File name to store with the item (required when using file-data)" json:"file-name")x");
    f.Embed("FileItemSharedParams", shared);
    ReflectCommon(f);
  }
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Update an existing file item"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Has neither a PreRunner nor an Outputter base, so its result can leave only through what Run
// returns.
struct fileItemDescribeCommand : client::Command<fileItemDescribeCommand>, fileItemBase {
  std::string ItemName;
  bool WithDownloadUrl = false;
  FileItemAccessibility accessibility;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"File item name" json:"name")");
    f("WithDownloadUrl", WithDownloadUrl,
      R"(cli:"with-download-url" dft:"false" usage:"Include a download URL in the response" json:"with_download_url")");
    f.Embed("FileItemAccessibility", accessibility);
    ReflectCommon(f);
  }
  std::string Name() const override { return "describe"; }
  std::string Desc() const override { return "Describe a file item"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct fileItemDownloadCommand : client::Command<fileItemDownloadCommand>,
                                 fileItemBase,
                                 client::PreRunner,
                                 client::Outputter {
  std::string ItemName;
  // The plaintext goes to a temporary file opened with mode 0600, and Commit renames it to this
  // path only after decryption has succeeded. A failed download or a ciphertext that does not
  // decrypt never reaches the rename.
  std::string Out;
  FileItemAccessibility accessibility;
  std::optional<fileItemDownloadOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"File item name" json:"name")");
    f("Out", Out, R"(cli:"*o,out" usage:"Path to the local file to write the decrypted payload to" json:"out")");
    f.Embed("FileItemAccessibility", accessibility);
    ReflectCommon(f);
  }
  std::string Name() const override { return "download"; }
  std::string Desc() const override { return "Download and decrypt a file item"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct fileItemDeleteCommand : client::Command<fileItemDeleteCommand>, fileItemBase, client::Outputter {
  std::string ItemName;
  FileItemAccessibility accessibility;
  // Holds the platform's own reply type, so its printed fields follow that type and not a struct
  // of this header.
  std::optional<types::DeleteItemOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"File item name" json:"name")");
    f.Embed("FileItemAccessibility", accessibility);
    ReflectCommon(f);
  }
  std::string Name() const override { return "delete"; }
  std::string Desc() const override { return "Delete a file item"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Protection key types a file item may name.
bool isFileItemProtectionKeyType(std::string_view type);
// Local encryption works only with a key whose handler offers in-place GCM and otherwise fails
// with "cipher: encryption failed"; a type added for that path has to provide one.
bool isFileItemAesKeyType(std::string_view type);

void RegisterFileItemCommands(client::Registry& r);

}  // namespace morvelin::commands
