// import-passwords: moves the logins of a password manager's CSV export
// (LastPass, Chrome, Firefox, 1Password, Keeper, Bitwarden, Dashlane) into
// password items under a target folder. One task reads the whole file and
// queues the parsed passwords; a small pool of workers creates or updates
// the items.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "core/error.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct ImportPasswordsOutput {
  int64_t PasswordsInFile = 0;
  int64_t SuccessfullyParsed = 0;
  int32_t Imported = 0;
  int32_t Updated = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("PasswordsInFile", PasswordsInFile, R"(json:"passwords_in_file")");
    f("SuccessfullyParsed", SuccessfullyParsed, R"(json:"successfully_parsed")");
    f("Imported", Imported, R"(json:"imported")");
    f("Updated", Updated, R"(json:"updated")");
  }
};

struct importedPassword {
  std::string Name, URL, Username, Password, Description;
  std::map<std::string, std::string> Extra;
};

// One data row of a kind's export (header word to cell) as a password.
Result<importedPassword> parsePasswordRow(const std::string& format, const std::map<std::string, std::string>& row);
// The header words of a kind (lower-case format name); empty when unknown.
const std::vector<std::string>& passwordHeaderWords(const std::string& format);
// Half the processors this process may run on, at most 10, at least 1.
int importWorkerCount();

struct importPasswords : client::Command<importPasswords>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         client::Profile,
                         client::Cmd {
  std::string FilePath;
  std::string Format = "LastPass";
  std::string ItemAccessibilityString = "personal";
  std::string TargetFolder = "/";
  std::string ProtectionKey;
  std::string UpdateMode = "skip";

  void Reflect(reflect::DeferredFields auto& f) {
    f("FilePath", FilePath,
      R"(cli:"*p,import-path" usage:"Path to the CSV file that contains passwords to import" json:"import-path")");
    f("Format", Format,
      R"x(cli:"format" dft:"LastPass" usage:"Password format type [LastPass/Chrome/Firefox/1password/keeper/bitwarden/dashlane]" json:"format")x");
    f("ItemAccessibilityString", ItemAccessibilityString,
      R"x(cli:"accessibility" dft:"personal" usage:"Whether passwords should be imported to user's personal folder [regular/personal]" json:"accessibility")x");
    f("TargetFolder", TargetFolder,
      R"(cli:"target-folder" dft:"/" usage:"Target folder for imported passwords" json:"target-folder")");
    f("ProtectionKey", ProtectionKey,
      R"x(cli:"k,key" usage:"The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)" json:"protection_key")x");
    f("UpdateMode", UpdateMode,
      R"x(cli:"update-mode" dft:"skip" usage:"Specify how to handle passwords that already exist (skip/update)" json:"update-mode")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "import-passwords"; }
  std::string Endpoint() const { return "import-passwords"; }
  std::string Desc() const override { return "Import passwords from CSV file"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

 private:
  // Gateway mode: the caller's token for the relayed commands.
  Result<std::string> getTokenViaGateway();
  // Whether the item exists (describe through the platform or the gateway).
  Result<bool> itemExists(sdk::Client* client, const std::string& fullName) const;

  std::string format_;
  std::string updateMode_;
  // Gateway mode: the relay URL and the token every relayed command carries.
  std::string gatewayURL_;
  std::string gatewayToken_;
  bool cliContext_ = true;
  std::optional<ImportPasswordsOutput> out_;
  // Keyed lists: a second entry under one key replaces the first.
  std::map<std::string, std::string> failedImports_, failedUpdates_, partial_;
  // The rows whose name names nothing (empty, or nothing but blanks), by
  // line: each is listed, none replaces another.
  std::map<int, std::string> unnamedRows_;
};

void RegisterImportPasswords(client::Registry& r);

}  // namespace morvelin::commands
