// The `auth-method` command group: `auth-method create|update <kind>` with
// their flat aliases, the older hidden `create-/update-auth-method-<kind>`
// commands, and the shared steps (outputs, reading a gateway's relayed
// reply). A kind supplies a small traits record (its parameter records, its
// platform calls, its flat result records); the four command templates do
// the rest, with their texts from the kind table of auth_method_kinds.h.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/context.h"
#include "client/auth_method_params.h"
#include "client/cmd.h"
#include "client/commands/auth_methods/auth_method_kinds.h"
#include "client/commands/auth_methods/auth_method_scim.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "core/strconv.h"
#include "infra/types/auth_method_io.h"
#include "infra/types/auth_methods.h"
#include "infra/utils/utils.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// ---- results ----------------------------------------------------------------

struct authMethodCreateOutput {
  std::string Name;
  std::string AccessID;
  std::string AccessKey;
  std::string PrivateKey;
  std::string ScimBaseUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name,omitempty")");
    f("AccessID", AccessID, R"(json:"access_id,omitempty")");
    f("AccessKey", AccessKey, R"(json:"access_key,omitempty")");
    f("PrivateKey", PrivateKey, R"(json:"prv_key,omitempty")");
    f("ScimBaseUrl", ScimBaseUrl, R"(json:"scim_base_url,omitempty")");
  }
};

struct authMethodUpdateOutput {
  std::string Name;
  std::string PrivateKey;
  std::string ScimBaseUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name,omitempty")");
    f("PrivateKey", PrivateKey, R"(json:"prv_key,omitempty")");
    f("ScimBaseUrl", ScimBaseUrl, R"(json:"scim_base_url,omitempty")");
  }
};

// Flat results.
struct createAuthMethodOutput {
  std::string Name;
  std::string AccessID;
  std::string AccessKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("AccessKey", AccessKey, R"(json:"access_key")");
  }
};
struct updateAuthMethodOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};
// The flat results that carry only the access id, and the empty ones.
struct accessIdOnlyOutput {
  std::string AccessID;
  void Reflect(reflect::DeferredFields auto& f) { f("AccessID", AccessID, R"(json:"access_id")"); }
};
struct emptyAuthMethodOutput {
  void Reflect(reflect::Fields&) {}
};
using createAuthMethodAWSIAMOutput = accessIdOnlyOutput;
using updateAuthMethodAWSIAMOutput = emptyAuthMethodOutput;
using createAuthMethodEmailOutput = accessIdOnlyOutput;

// ---- shared steps -----------------------------------------------------------

Result<void> amCreateCommonOutput(const std::optional<authMethodCreateOutput>& out, bool cliContext,
                                  cli::Context& fctx);
Result<void> amUpdateCommonOutput(const std::optional<authMethodUpdateOutput>& out, bool cliContext,
                                  cli::Context& fctx);
void printScimBaseUrl(cli::Context& fctx, const std::string& url);

// A relayed create reply: an object by its keys, or the printed lines (the
// labelled "Access ID:" line names the access id).
Result<authMethodCreateOutput> parseAuthMethodCreateCurlOut(const client::CurlOutput& reply);
Result<authMethodUpdateOutput> parseAuthMethodUpdateCurlOut(const client::CurlOutput& reply,
                                                            const std::string& name);

// ---- kinds --------------------------------------------------------------------

// What a kind's create call gives back.
struct createdAccess {
  std::string AccessID;
  std::string AccessKey;
  std::string PrivateKey;
};

// Which of a record's own flags the run was given: an update replaces only
// those rules.
struct givenFlags {
  std::set<std::string, std::less<>> names;
  void note(const cli::Context& fctx, std::initializer_list<std::string_view> flags);
  bool has(std::string_view flag) const { return names.count(flag) > 0; }
};

// A list flag given with only an empty value clears the list.
std::vector<std::string> givenList(const std::vector<std::string>& v);

// The API-key kind has no flags of its own.
struct AuthMethodApiKey {
  void Reflect(reflect::Fields&) {}
  Result<void> preRun(const cli::Context&, bool) { return {}; }
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
};

// AWS IAM and AliCloud share their fields; only the account flag, the help
// texts and the token-service default differ.
template <bool Ali>
struct AuthMethodCloudIAM {
  std::vector<std::string> BoundAccountID;
  std::string STSEndpoint;
  std::vector<std::string> BoundArn;
  std::vector<std::string> BoundRoleName;
  std::vector<std::string> BoundRoleID;
  std::vector<std::string> BoundResourceID;
  std::vector<std::string> BoundUserName;
  std::vector<std::string> BoundUserID;
  client::UniqueIdentifierField uniqueIdentifier;
  givenFlags given;

  static constexpr std::string_view kDefaultSts =
      Ali ? "https://sts.aliyuncs.com" : "https://sts.amazonaws.com";

  void Reflect(reflect::Fields& f);
  Result<void> preRun(const cli::Context& fctx, bool curl);
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
  // Replaces the rules under newName: the stored rules, with the fields
  // whose flags were given replaced.
  Result<void> updateAuthMethod(sdk::Client& client, const std::string& newName,
                                const types::AuthMethod& stored);
};
using AuthMethodAWSIAM = AuthMethodCloudIAM<false>;
using AuthMethodAliCloud = AuthMethodCloudIAM<true>;

struct AuthMethodAzureAD {
  std::string BoundTenantID;
  std::string Issuer;
  std::string JWKeySetURL;
  std::string Audience;
  std::vector<std::string> BoundServicePrincipalIDs;
  std::vector<std::string> BoundGroupIDs;
  std::vector<std::string> BoundSubscriptionsIDs;
  std::vector<std::string> BoundResourceGroups;
  std::vector<std::string> BoundResourceProviders;
  std::vector<std::string> BoundResourceTypes;
  std::vector<std::string> BoundResourceNames;
  std::vector<std::string> BoundResourceIds;
  client::UniqueIdentifierField uniqueIdentifier;
  givenFlags given;

  void Reflect(reflect::Fields& f);
  Result<void> preRun(const cli::Context& fctx, bool curl);
  types::AzureADAccessRules buildAccessRules() const;
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
  Result<void> updateAuthMethod(sdk::Client& client, const std::string& newName,
                                const types::AuthMethod& stored);
};

// Both OCI flags are required, so an update names every rule.
struct AuthMethodOCI {
  std::string TenantOCID;
  std::vector<std::string> GroupOCIDs;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TenantOCID", TenantOCID,
      R"(cli:"*t,tenant-ocid" usage:"The Oracle Cloud tenant ID" json:"tenant-ocid")");
    f("GroupOCIDs", GroupOCIDs,
      R"(cli:"*g,group-ocid" usage:"A list of required groups ocids" json:"group-ocid")");
  }
  Result<void> preRun(const cli::Context&, bool) { return {}; }
  types::OCIAccessRules buildAccessRules() const { return {TenantOCID, GroupOCIDs}; }
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
  Result<void> updateAuthMethod(sdk::Client& client, const std::string& newName,
                                const types::AuthMethod& stored);
};

struct AuthMethodUniversalIdentity {
  bool BoundDenyRotate = false;
  bool BoundDenyInheritance = false;
  int32_t BoundTTL = 60;
  int32_t BoundChildTTLLimit = 43200;
  int32_t BoundTreeLength = 200;
  std::vector<std::string> UidExpirationEventPercents;
  givenFlags given;

  void Reflect(reflect::DeferredFields auto& f) {
    f("BoundDenyRotate", BoundDenyRotate,
      R"(cli:"deny-rotate" relay:"optional" usage:"Deny from the token to rotate" json:"deny-rotate")");
    f("BoundDenyInheritance", BoundDenyInheritance,
      R"(cli:"deny-inheritance" relay:"optional" usage:"Deny from root to create children" json:"deny-inheritance")");
    f("BoundTTL", BoundTTL, R"x(cli:"ttl" dft:"60" usage:"Token ttl (in minutes)" json:"ttl")x");
    f("BoundChildTTLLimit", BoundChildTTLLimit,
      R"(cli:"child-ttl-limit" dft:"43200" usage:"Limit Child tokens max TTL in minutes" json:"child-ttl-limit")");
    f("BoundTreeLength", BoundTreeLength,
      R"(cli:"tree-length" dft:"200" usage:"Limit the UID tree length" json:"tree-length")");
    f("UidExpirationEventPercents", UidExpirationEventPercents,
      R"x(cli:"uid-expiration-event-at" usage:"Notify when this percent of the token TTL has elapsed (1-99)." json:"uid-expiration-event-at")x");
  }
  Result<void> preRun(const cli::Context& fctx, bool curl);
  types::UniversalIdentityAccessRules buildAccessRules() const;
  // The notification thresholds into the common create input.
  Result<void> adjustCommonInput(types::CreateAuthMethodCommonInput& in) const;
  // The thresholds of an update; nullopt when none were given.
  Result<std::optional<std::vector<types::UidExpirationEvent>>> uidEventsForUpdate() const;
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
  Result<void> updateAuthMethod(sdk::Client& client, const std::string& newName,
                                const types::AuthMethod& stored);
};

// The MFA flags of the email kind.
struct AuthMethodMfaFlags {
  std::string EnableMfa;
  std::string MfaType = "email";
  bool enableGiven = false;
  types::MFAType mfaType;  // the checked type: "google", "email" or none

  void Reflect(reflect::DeferredFields auto& f) {
    f("EnableMfa", EnableMfa,
      R"(cli:"enable-mfa" usage:"Enable MFA for this authentication method [true/false]" json:"enable-mfa")");
    f("MfaType", MfaType,
      R"(cli:"mfa-type" dft:"email" usage:"Enable two-factor-authentication via [email/app]" json:"mfa-type")");
  }
  Result<void> validateMfaType(const cli::Context& fctx);
  client::AuthMethodMfa settings() const {
    return {enableGiven ? std::optional<std::string>(EnableMfa) : std::nullopt, mfaType};
  }
};

struct AuthMethodEmail {
  std::string EmailAddress;
  AuthMethodMfaFlags Mfa;
  void Reflect(reflect::DeferredFields auto& f) {
    f("EmailAddress", EmailAddress,
      R"(cli:"*e,email" usage:"An email address to be invited to have access" json:"email")");
    f.Embed("AuthMethodMfa", Mfa);
  }
  Result<void> preRun(const cli::Context& fctx, bool curl);
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
};

// An email update changes the MFA setting only; the address stays.
struct AuthMethodEmailUpdate {
  AuthMethodMfaFlags Mfa;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("AuthMethodMfa", Mfa); }
  Result<void> preRun(const cli::Context& fctx, bool) { return Mfa.validateMfaType(fctx); }
  client::AuthMethodMfa mfaSettings() const { return Mfa.settings(); }
};

// The traits of each kind the templates below are instantiated with.
struct apiKeyKind {
  static constexpr amKind kKind = amKind::ApiKey;
  static constexpr bool kHasRules = false;
  static constexpr bool kFlatPrintsKey = true;
  using Params = AuthMethodApiKey;
  using UpdateParams = AuthMethodApiKey;
  using FlatCreateOut = createAuthMethodOutput;
  using FlatUpdateOut = updateAuthMethodOutput;
};
template <bool Ali>
struct cloudIamKind {
  static constexpr amKind kKind = Ali ? amKind::AliCloud : amKind::AwsIam;
  static constexpr bool kHasRules = true;
  static constexpr bool kFlatPrintsKey = false;
  using Params = AuthMethodCloudIAM<Ali>;
  using UpdateParams = AuthMethodCloudIAM<Ali>;
  using FlatCreateOut = createAuthMethodAWSIAMOutput;
  using FlatUpdateOut = updateAuthMethodAWSIAMOutput;
};
struct emailKind {
  static constexpr amKind kKind = amKind::Email;
  static constexpr bool kHasRules = false;
  static constexpr bool kFlatPrintsKey = false;
  using Params = AuthMethodEmail;
  using UpdateParams = AuthMethodEmailUpdate;
  using FlatCreateOut = createAuthMethodEmailOutput;
  using FlatUpdateOut = updateAuthMethodOutput;
};
struct azureAdKind {
  static constexpr amKind kKind = amKind::AzureAD;
  static constexpr bool kHasRules = true;
  static constexpr bool kFlatPrintsKey = false;
  using Params = AuthMethodAzureAD;
  using UpdateParams = AuthMethodAzureAD;
  using FlatCreateOut = accessIdOnlyOutput;
  using FlatUpdateOut = emptyAuthMethodOutput;
};
struct ociKind {
  static constexpr amKind kKind = amKind::OCI;
  static constexpr bool kHasRules = true;
  static constexpr bool kFlatPrintsKey = false;
  using Params = AuthMethodOCI;
  using UpdateParams = AuthMethodOCI;
  using FlatCreateOut = accessIdOnlyOutput;
  using FlatUpdateOut = accessIdOnlyOutput;
};
struct universalIdentityKind {
  static constexpr amKind kKind = amKind::UniversalIdentity;
  static constexpr bool kHasRules = true;
  static constexpr bool kFlatPrintsKey = false;
  using Params = AuthMethodUniversalIdentity;
  using UpdateParams = AuthMethodUniversalIdentity;
  using FlatCreateOut = accessIdOnlyOutput;
  using FlatUpdateOut = emptyAuthMethodOutput;
};
using awsIamKind = cloudIamKind<false>;
using aliCloudKind = cloudIamKind<true>;

inline createAuthMethodOutput flatCreateResult(const createAuthMethodOutput*,
                                               const authMethodCreateOutput& o) {
  return {o.Name, o.AccessID, o.AccessKey};
}
inline accessIdOnlyOutput flatCreateResult(const accessIdOnlyOutput*, const authMethodCreateOutput& o) {
  return {o.AccessID};
}
inline updateAuthMethodOutput flatUpdateResult(const updateAuthMethodOutput*,
                                               const authMethodUpdateOutput& o) {
  return {o.Name};
}
inline accessIdOnlyOutput flatUpdateResult(const accessIdOnlyOutput*, const authMethodUpdateOutput&) {
  return {};
}
inline emptyAuthMethodOutput flatUpdateResult(const emptyAuthMethodOutput*, const authMethodUpdateOutput&) {
  return {};
}

// The flat results of the kinds that may generate a key pair: both members
// always present.
struct keyPairCreateOutput {
  std::string AccessID;
  std::string PrivateKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessID", AccessID, R"(json:"access_id")");
    f("PrivateKey", PrivateKey, R"(json:"prv_key")");
  }
};
struct keyPairUpdateOutput {
  std::string PrivateKey;
  void Reflect(reflect::DeferredFields auto& f) { f("PrivateKey", PrivateKey, R"(json:"prv_key")"); }
};
inline keyPairCreateOutput flatCreateResult(const keyPairCreateOutput*, const authMethodCreateOutput& o) {
  return {o.AccessID, o.PrivateKey};
}
inline keyPairUpdateOutput flatUpdateResult(const keyPairUpdateOutput*, const authMethodUpdateOutput& o) {
  return {o.PrivateKey};
}

// Optional traits of a kind: SCIM flags on the group forms (a kind with them
// leaves its sub-claims delimiters to the command, which lists them after the
// SCIM flags), a post-run step that reads a relayed reply back into the result.
template <class K>
constexpr bool kindHasScim() {
  if constexpr (requires { K::kScimRulesType; }) {
    return true;
  } else {
    return false;
  }
}
template <class K>
constexpr bool kindHasPostRun() {
  if constexpr (requires { K::kPostRun; }) {
    return K::kPostRun;
  } else {
    return false;
  }
}
struct noFlags {
  void Reflect(reflect::Fields&) {}
};
struct noPostRun {};
template <class K>
using postRunBase = std::conditional_t<kindHasPostRun<K>(), client::PostRunner, noPostRun>;

// ---- command templates --------------------------------------------------------

// The flat commands are hidden from help; the group forms are not.
struct hiddenCommand : client::Hidden {
  void Hide() override {}
};
struct shownCommand {};
template <bool Flat>
using hiddenWhen = std::conditional_t<Flat, hiddenCommand, shownCommand>;

// Create: `auth-method create <kind>` (Flat false) or its flat command. The
// platform makes the access key (and a key pair's private key) once: a later
// step that fails (the SCIM settings) leaves the record as the result.
template <class K, bool Flat>
struct amCreateCmd : client::Command<amCreateCmd<K, Flat>>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     postRunBase<K>,
                     hiddenWhen<Flat>,
                     client::HandsOverSecret,
                     client::Profile,
                     client::Cmd {
  static constexpr bool kScim = !Flat && kindHasScim<K>();
  client::AuthMethodParams Params;
  typename K::Params Kind;
  std::conditional_t<kScim, AuthMethodScim, noFlags> Scim;
  std::optional<authMethodCreateOutput> out;
  bool cliContext = true;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AuthMethodParams", Params);
    f.Embed("Kind", Kind);
    if constexpr (kScim) f.Embed("AuthMethodScim", Scim);
    if constexpr (kindHasScim<K>()) f.Embed("AuthMethodSubClaimsDelimiters", Kind.Delimiters);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  static constexpr const authMethodKindRow& row() { return kindRow(K::kKind); }
  std::string Name() const override { return std::string(Flat ? row().flatCreate : row().word); }
  std::string Endpoint() const {
    return std::string(Flat ? row().flatCreate : "auth-method-create-" + std::string(row().word));
  }
  std::string Desc() const override {
    if constexpr (Flat && requires { K::kFlatCreateNote; })
      return std::string(row().createDesc) + std::string(K::kFlatCreateNote);
    return std::string(row().createDesc) + (Flat ? std::string(kDeprecatedNote) : "");
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    Params.NoteGivenFlags(fctx);
    return Kind.preRun(fctx, curl);
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override {
    if (client == nullptr) return Error("no platform client");
    if constexpr (requires { Kind.checkFlags(false); }) {
      if (auto r = Kind.checkFlags(false); !r) return r.error();
    }
    auto common =
        client::validateCreateAuthMethodCommonParams(*client, std::string(row().accessType), Params);
    if (!common) return common.error();
    if constexpr (requires { Kind.adjustCommonInput(*common); }) {
      if (auto r = Kind.adjustCommonInput(*common); !r) return r.error();
    }
    std::optional<types::ScimSettings> scim;
    if constexpr (kScim) {
      // Every SCIM check runs before anything is created.
      auto s = Scim.newScimSettings(*client);
      if (!s) return s.error();
      scim = std::move(*s);
    }
    auto created = Kind.createAuthMethod(*client, *common);
    if (!created) return Error(std::string(row().createVerb) + created.error().Message(), created.error());
    out = authMethodCreateOutput{Params.AuthMethodName, created->AccessID, created->AccessKey,
                                 created->PrivateKey, ""};
    if constexpr (kScim) {
      auto base = saveScimSettings(*client, Params.AuthMethodName, std::string(K::kScimRulesType), scim);
      if (!base) {
        return Wrapf(base.error(), "auth method {} was created, but saving its SCIM settings failed: {}",
                     Params.AuthMethodName);
      }
      out->ScimBaseUrl = *base;
    }
    return result();
  }
  client::RunResult result() const {
    if constexpr (Flat) {
      return client::RunResult::Of(flatCreateResult(static_cast<typename K::FlatCreateOut*>(nullptr), *out));
    } else {
      return client::RunResult::Of(*out);
    }
  }
  Any HandedOver() const override { return out ? result().value : Any(); }
  bool HandsOverOptionalFields() const override {
    if constexpr (requires { Kind.generatesKey(); }) return Kind.generatesKey();
    return false;
  }
  // Kinds with a post-run step read a relayed reply back into the result.
  client::RunResult PostRun(const client::CurlOutput* reply) {
    if (reply != nullptr) {
      auto parsed = parseAuthMethodCreateCurlOut(*reply);
      if (!parsed) return parsed.error();
      out = std::move(*parsed);
      if (out->Name.empty()) out->Name = Params.AuthMethodName;
    }
    if (!out) return client::ErrCommandNotExecuted();
    return result();
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    if constexpr (!Flat) {
      return amCreateCommonOutput(out, cliContext, fctx);
    } else {
      if (!out) return Fail(client::ErrCommandNotExecuted());
      if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
      fctx.Printf("Auth Method {} successfully created\n", fctx.Color().Bold(out->Name));
      fctx.Printf("- {} {}\n", fctx.Color().Bold("Access ID:"), strconv::EscapeUnprintable(out->AccessID));
      if (K::kFlatPrintsKey)
        fctx.Printf("- {} {}\n", fctx.Color().Bold("Access Key:"),
                    strconv::EscapeUnprintable(out->AccessKey));
      if (!out->PrivateKey.empty())
        fctx.Printf("- {} {}\n", fctx.Color().Bold("PrivateKey:"),
                    strconv::EscapeUnprintableKeepingLineEnds(out->PrivateKey));
      return {};
    }
  }
};

// The group form's own new-name flag (no location prefix).
struct AuthMethodNewNameField {
  std::string AuthMethodNewName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AuthMethodNewName", AuthMethodNewName,
      R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"Auth Method new name" json:"new-name")");
  }
};

// Update: `auth-method update <kind>` (Flat false) or its flat command.
template <class K, bool Flat>
struct amUpdateCmd : client::Command<amUpdateCmd<K, Flat>>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     postRunBase<K>,
                     hiddenWhen<Flat>,
                     client::HandsOverSecret,
                     client::Profile,
                     client::Cmd {
  static constexpr bool kScim = !Flat && kindHasScim<K>();
  AuthMethodNewNameField groupNewName;
  client::ResourceAMUpdate flatNewName;
  client::AuthMethodParams Params;
  typename K::UpdateParams Kind;
  std::conditional_t<kScim, AuthMethodScim, noFlags> Scim;
  std::optional<authMethodUpdateOutput> out;
  bool cliContext = true;

  void Reflect(reflect::DeferredFields auto& f) {
    if constexpr (Flat) {
      f.Embed("ResourceAMUpdate", flatNewName);
    } else {
      f.Embed("AuthMethodNewName", groupNewName);
    }
    f.Embed("AuthMethodParams", Params);
    f.Embed("Kind", Kind);
    if constexpr (kScim) f.Embed("AuthMethodScim", Scim);
    if constexpr (kindHasScim<K>()) f.Embed("AuthMethodSubClaimsDelimiters", Kind.Delimiters);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  static constexpr const authMethodKindRow& row() { return kindRow(K::kKind); }
  std::string Name() const override { return std::string(Flat ? row().flatUpdate : row().word); }
  std::string Endpoint() const {
    return std::string(Flat ? row().flatUpdate : "auth-method-update-" + std::string(row().word));
  }
  std::string Desc() const override {
    return std::string(row().updateDesc) + (Flat ? std::string(kDeprecatedNote) : "");
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    Params.NoteGivenFlags(fctx);
    return Kind.preRun(fctx, curl);
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
  client::RunResult result() const {
    if constexpr (Flat) {
      return client::RunResult::Of(flatUpdateResult(static_cast<typename K::FlatUpdateOut*>(nullptr), *out));
    } else {
      return client::RunResult::Of(*out);
    }
  }
  // An update may hand over a new private key (a key-pair kind's).
  Any HandedOver() const override { return out ? result().value : Any(); }
  bool HandsOverOptionalFields() const override {
    if constexpr (requires { Kind.generatesKey(); }) return Kind.generatesKey();
    return false;
  }
  // Kinds with a post-run step read a relayed reply back into the result.
  client::RunResult PostRun(const client::CurlOutput* reply) {
    if (reply != nullptr) {
      auto parsed = parseAuthMethodUpdateCurlOut(*reply, Params.AuthMethodName);
      if (!parsed) return parsed.error();
      out = std::move(*parsed);
      if (out->Name.empty()) out->Name = Params.AuthMethodName;
    }
    if (!out) return client::ErrCommandNotExecuted();
    return result();
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    if constexpr (!Flat) {
      return amUpdateCommonOutput(out, cliContext, fctx);
    } else {
      if (!out) return Fail(client::ErrCommandNotExecuted());
      if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
      fctx.Printf("Auth Method {} successfully updated\n", fctx.Color().Bold(out->Name));
      if (!out->PrivateKey.empty())
        fctx.Printf("- {} {}\n", fctx.Color().Bold("PrivateKey:"),
                    strconv::EscapeUnprintableKeepingLineEnds(out->PrivateKey));
      return {};
    }
  }
};

// The stored auth method an update starts its rules from.
Result<types::AuthMethod> storedAuthMethod(sdk::Client& client, const std::string& name);

template <class K, bool Flat>
client::RunResult amUpdateCmd<K, Flat>::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto wrapUpdate = [](const Error& e) { return Wrapf(e, "failed to update auth method: {}"); };
  auto wrapScim = [](const Error& e) { return Wrapf(e, "failed to update auth method SCIM settings: {}"); };
  if constexpr (requires { Kind.checkFlags(true); }) {
    if (auto r = Kind.checkFlags(true); !r) return r.error();
  }
  std::string newName = Flat ? flatNewName.AuthMethodNewName : groupNewName.AuthMethodNewName;
  if (!newName.empty()) {
    utils::TrimSpacesInObjectName(newName);
  } else {
    newName = Params.AuthMethodName;
  }
  client::commonUpdateAuthMethodInput common;
  if constexpr (requires { Kind.uidEventsForUpdate(); }) {
    auto events = Kind.uidEventsForUpdate();
    if (!events) return events.error();
    common.UidExpirationEventsGiven = events->has_value();
    if (*events) common.UidExpirationEvents = **events;
  }
  if constexpr (requires { Kind.delimitersForUpdate(); })
    common.SubClaimsDelimiters = Kind.delimitersForUpdate();
  common.Client = client;
  common.Params = Params;
  common.NewName = newName;
  common.AccessType = std::string(row().accessType);
  if constexpr (requires { Kind.mfaSettings(); }) common.Mfa = Kind.mfaSettings();
  // The common flags are checked before any request.
  auto commonUpdate = client::buildCommonUpdateAuthMethodInput(common);
  if (!commonUpdate) return wrapUpdate(commonUpdate.error());
  // The stored auth method is read once, under its current name and before
  // anything changes: the rules start from it and fields whose flags were
  // not given keep their stored values.
  std::optional<types::AuthMethod> stored;
  if constexpr (K::kHasRules) {
    auto got = storedAuthMethod(*client, Params.AuthMethodName);
    if (!got) {
      if constexpr (requires { Kind.storedReadError(got.error()); }) {
        return Kind.storedReadError(got.error());
      } else {
        return wrapUpdate(got.error());
      }
    }
    stored = std::move(*got);
    if constexpr (requires { Kind.checkStored(*stored); }) {
      if (auto r = Kind.checkStored(*stored); !r) return r.error();
    }
  }
  std::optional<types::ScimSettings> scim;
  if constexpr (kScim) {
    auto merged = Scim.updateScimSettings(*client, *stored);
    if (!merged) return wrapScim(merged.error());
    scim = std::move(*merged);
  }
  if (auto r = client->UpdateAuthMethod(*commonUpdate); !r) return wrapUpdate(r.error());
  std::string privateKey;
  if constexpr (K::kHasRules) {
    auto r = Kind.updateAuthMethod(*client, newName, *stored);
    if (!r) return Error(std::string(row().updateVerb) + r.error().Message(), r.error());
    if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>) privateKey = *r;
  }
  out = authMethodUpdateOutput{Params.AuthMethodName, privateKey, ""};
  if constexpr (kScim) {
    auto base = saveScimSettings(*client, newName, std::string(K::kScimRulesType), scim);
    if (!base) return wrapScim(base.error());
    out->ScimBaseUrl = *base;
  }
  return result();
}

// The command types of the kinds built so far.
struct authMethodCreateApiKey : amCreateCmd<apiKeyKind, false> {};
struct authMethodUpdateApiKey : amUpdateCmd<apiKeyKind, false> {};
struct createAuthMethod : amCreateCmd<apiKeyKind, true> {};
struct updateAuthMethod : amUpdateCmd<apiKeyKind, true> {};
struct authMethodCreateAwsIam : amCreateCmd<awsIamKind, false> {};
struct authMethodUpdateAwsIam : amUpdateCmd<awsIamKind, false> {};
struct createAuthMethodAwsIam : amCreateCmd<awsIamKind, true> {};
struct updateAuthMethodAwsIam : amUpdateCmd<awsIamKind, true> {};
struct authMethodCreateAliCloud : amCreateCmd<aliCloudKind, false> {};
struct authMethodCreateAzureAD : amCreateCmd<azureAdKind, false> {};
struct authMethodUpdateAzureAD : amUpdateCmd<azureAdKind, false> {};
struct createAuthMethodAzureAD : amCreateCmd<azureAdKind, true> {};
struct updateAuthMethodAzureAD : amUpdateCmd<azureAdKind, true> {};
struct authMethodCreateOCI : amCreateCmd<ociKind, false> {};
struct authMethodUpdateOCI : amUpdateCmd<ociKind, false> {};
struct createAuthMethodOCI : amCreateCmd<ociKind, true> {};
struct updateAuthMethodOCI : amUpdateCmd<ociKind, true> {};
struct authMethodCreateUniversalIdentity : amCreateCmd<universalIdentityKind, false> {};
struct authMethodUpdateUniversalIdentity : amUpdateCmd<universalIdentityKind, false> {};
struct createAuthMethodUniversalIdentity : amCreateCmd<universalIdentityKind, true> {};
struct updateAuthMethodUniversalIdentity : amUpdateCmd<universalIdentityKind, true> {};
struct authMethodCreateEmail : amCreateCmd<emailKind, false> {};
struct authMethodUpdateEmail : amUpdateCmd<emailKind, false> {};
struct createAuthMethodEmail : amCreateCmd<emailKind, true> {};
struct authMethodUpdateAliCloud : amUpdateCmd<aliCloudKind, false> {};

// The three group nodes: help only; their own run does nothing.
struct authMethodGroupNode : client::RunnerCommand {
  cli::Helper helper;
  std::string Text() const override { return ""; }
};
struct authMethodCommand : client::Command<authMethodCommand>, authMethodGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "auth-method"; }
  std::string Desc() const override { return "Commands to interact with an Auth Method"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct authMethodCreateCommand : client::Command<authMethodCreateCommand>, authMethodGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "create"; }
  std::string Desc() const override { return "Commands to create an Auth Method"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct authMethodUpdateCommand : client::Command<authMethodUpdateCommand>, authMethodGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Commands to update an Auth Method"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

}  // namespace morvelin::commands
