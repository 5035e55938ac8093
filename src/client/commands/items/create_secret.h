// create-secret: a new static secret whose value comes from the flags, either
// a free value in a format or, for the password kind, a password with custom
// fields. The value flags (StaticSecretCommonParams) and their checks are
// shared with update-secret-val.
#pragma once

#include <cstdint>
#include <map>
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
#include "client/tvx_blocks.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::client {
// Only references to Registry appear in this header, so the forward declaration is enough and its
// full definition stays out of every includer.
class Registry;
}

namespace morvelin::commands {

// The flags that only the password kind accepts. They sit in a block of their own so that one
// AnyGiven() call can tell whether a command for another kind was handed any of them.
struct PasswordParams {
  std::vector<std::string> Websites;
  std::string Password;
  std::string Username;
  // Keyed by field name, so a name holds one value and iteration runs in name order, whatever the
  // order of the flags.
  std::map<std::string, std::string> CustomFields;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Websites", Websites,
      R"x(cli:"url,inject-url" usage:"Comma separated list of URLs associated with the item (relevant only for type 'password')" json:"inject-url")x");
    f("Password", Password,
      R"x(cli:"p,password" usage:"Password value (relevant only for type 'password')" json:"password")x");
    f("Username", Username,
      R"x(cli:"u,username" usage:"Username value (relevant only for type 'password')" json:"username")x");
    f("CustomFields", CustomFields,
      R"x(cli:"c,custom-field" usage:"Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --custom-field fieldName1=value1 -c fieldName2=value2 (relevant only for type 'password')" json:"custom-field")x");
  }
  // Any of the password-kind flags was given.
  bool AnyGiven() const {
    // Presence is judged by content alone: a flag given with an empty string, such as --username
    // "", counts as not given. A new password-only flag has to be added to this test, or other
    // kinds would not notice it.
    return !Username.empty() || !Password.empty() || !Websites.empty() || !CustomFields.empty();
  }
};

// Value and Format serve the generic kind, passwordParams the password kind. Both sets are always
// accepted by the parser; the validate methods below decide which ones fit the chosen type.
struct StaticSecretCommonParams {
  std::string Value;
  // Repeats the dft:"text" of the tag in Reflect, so an object built in code starts out like one
  // filled from flags. Change both together.
  std::string Format = "text";
  PasswordParams passwordParams;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Value", Value,
      R"x(cli:"v,value" usage:"The secret value (relevant only for type 'generic')" json:"value")x");
    f("Format", Format,
      R"x(cli:"f,format" dft:"text" usage:"Secret format [text/json/key-value] (relevant only for type 'generic')" json:"format")x");
    // Embedding keeps the password flags in their own struct while the command still offers them
    // next to --value and --format.
    f.Embed("PasswordParams", passwordParams);
  }
  // The password kind refuses --value and needs valid websites.
  Result<void> validatePasswordFields() const;
  // Other kinds refuse the password-kind flags and, outside relay context,
  // an empty value.
  Result<void> validateNonPasswordFields(bool curl) const;
  // A format check of the value; an empty format becomes "text".
  Result<void> validateFormat();
};

// (value, display metadata) of a password secret.
Result<std::pair<std::string, std::string>> buildPasswordValue(const PasswordParams& p);
// Every backslash-n pair becomes a line break.
std::string expandMultiline(const std::string& value);

// The record behind --json: a secret called s prints as an object with the single key "name".
struct CreateSecretOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

// The bases supply the hooks (PreRun, Run, Output) and the common flag sets; the members hold the
// flags first and the working state after them. That state belongs to one invocation, so an object
// should not be reused for a second secret.
struct createSecret : client::Command<createSecret>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      client::Profile,
                      client::Cmd {
  std::string SecretName;
  // Must agree with dft:"generic" in Reflect. Besides generic, password is accepted; a type such
  // as blob is refused, and file is refused with a pointer to the file-item command.
  std::string SecretType = "generic";
  StaticSecretCommonParams common;
  client::Tag tag;
  ItemCustomFieldsParams itemCustomFields;
  std::string ProtectionKey;
  // Off by default, so a typed backslash followed by n stays two characters. With the flag, the
  // four characters a, backslash, n, b become a, line break, b.
  bool MultilineValue = false;
  client::MaxVersions maxVersions;
  client::TvxEnabled tvxEnabled;
  client::TvxSSHCategory tvxSSHCategory;
  client::TvxURL tvxURL;
  client::TvxIsolated tvxIsolated;
  client::TvxWebProxy tvxWebProxy;
  client::TvxBastionIssuer tvxBastionIssuer;
  client::TvxHost tvxHost;
  client::TvxSSHUser tvxSSHUser;
  client::TvxRDPUser tvxRDPUser;
  TvxTargetProviderParams tvxTargetProvider;
  client::TvxGwUrl tvxGwUrl;
  client::TvxLockDuringTvxSession tvxLockDuringTvxSession;
  client::LockOnReadFlag lockOnRead;
  client::LockTTLFlag lockTTL;
  client::Description description;
  client::ItemAccessibility itemAccessibility;
  client::ObjectProtected objectProtected;
  client::NotifyOnChangeEvent notifyOnChangeEvent;
  AgenticRulesParams agenticRules;

  // Empty until there is a created secret to report, which lets "nothing happened" be told from a
  // result.
  std::optional<CreateSecretOutput> out;
  std::string displayMetadata;
  // Three states: no value when the flag was not given, otherwise the true or false it was parsed
  // to. Text that is neither, such as "maybe", is refused before the secret is created.
  std::optional<bool> parsedLockOnRead;
  // The same idea for the lock time: --lock-ttl 30 arrives as 30, and an absent flag stays
  // distinct from a zero.
  std::optional<int64_t> parsedLockTTL;

  // Ties members to flags and JSON keys. A new parameter needs an entry here, or no flag can set
  // it; the working state (out, displayMetadata and the parsed values) is left off because it is
  // not input.
  void Reflect(reflect::DeferredFields auto& f) {
    f("SecretName", SecretName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Secret name" json:"name")");
    f("SecretType", SecretType,
      R"x(cli:"type" dft:"generic" usage:"Secret type [generic/password]" json:"type")x");
    f.Embed("StaticSecretCommonParams", common);
    f.Embed("Tag", tag);
    f.Embed("ItemCustomFieldsParams", itemCustomFields);
    f("ProtectionKey", ProtectionKey,
      R"x(cli:"k,key" usage:"The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)" json:"protection_key")x");
    f("MultilineValue", MultilineValue,
      R"x(cli:"multiline" dft:"false" usage:"The provided value is a multiline value (separated by '\n')" json:"multiline_value")x");
    f.Embed("MaxVersions", maxVersions);
    f.Embed("TvxEnabled", tvxEnabled);
    f.Embed("TvxSSHCategory", tvxSSHCategory);
    f.Embed("TvxURL", tvxURL);
    f.Embed("TvxIsolated", tvxIsolated);
    f.Embed("TvxWebProxy", tvxWebProxy);
    f.Embed("TvxBastionIssuer", tvxBastionIssuer);
    f.Embed("TvxHost", tvxHost);
    f.Embed("TvxSSHUser", tvxSSHUser);
    f.Embed("TvxRDPUser", tvxRDPUser);
    f.Embed("TvxTargetProviderParams", tvxTargetProvider);
    f.Embed("TvxGwUrl", tvxGwUrl);
    f.Embed("TvxLockDuringTvxSession", tvxLockDuringTvxSession);
    f.Embed("LockOnReadFlag", lockOnRead);
    f.Embed("LockTTLFlag", lockTTL);
    f.Embed("Description", description);
    f.Embed("ItemAccessibility", itemAccessibility);
    f.Embed("ObjectProtected", objectProtected);
    f.Embed("NotifyOnChangeEvent", notifyOnChangeEvent);
    f.Embed("AgenticRulesParams", agenticRules);
    // Profile and Cmd are base classes, not members, so the cast picks out the base part. Uncast,
    // *this would pass the whole command, whose Reflect is this very method.
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "create-secret"; }
  std::string Endpoint() const { return "create-secret"; }
  std::string Desc() const override { return "Creates a new static secret item"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  // Creation comes before the target association. When the association then fails, the new item is
  // deleted again, and the error names both failures if that deletion is refused too.
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // The remote-access record to send; none when --secure-access-enable is empty.
  Result<std::optional<types::Trellant>> prepareSecretTvxParams(sdk::Client* client);
};

void RegisterCreateSecret(client::Registry& r);

}  // namespace morvelin::commands
