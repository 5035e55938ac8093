// The target kinds of the `target create|update <kind>` commands, declared
// once: each row names the kind word, the type text sent, the descriptions,
// the `--key` help wording, the description flags, the order of the update
// command's flags, the wording of a failed details update and whether the
// kind can show the credentials warning. A later kind is one more row here
// (with its parameter type in target_params.h); the command templates of
// target_commands.h read their texts from this table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace morvelin::commands {

enum class targetKind : size_t {
  Aws,
  Dockerhub,
  Gcp,
  Splunk,
  Web,
  Windows,
  Ldap,
  Ssh,
  HashiVault,
  K8s,
  ZeroSSL,
  GlobalSign,
  GlobalSignAtlas,
  Godaddy,
  CustomDns,
  Sectigo,
  LetsEncrypt,
  GoogleTrust,
  DigiCert,
  Azure,
  Eks,
  Gke,
  Db,
  AliCloud,
  Artifactory,
  Github,
  Gitlab,
  Cloudflare,
  Keycloak,
  Okta,
  Ping,
  RabbitMQ,
  Salesforce,
  F5BigIp,
  OpenAI,
  Gemini,
  Anthropic,
  Grok,
  Bedrock,
  CustomLLM,
  Atlassian,
};

// The help wording of --key.
enum class keyHelp {
  Standard,     // "Key name. The key will be used ... is used"
  StandardDot,  // the same with a final full stop
  Artifactory,  // "The name of a key used to encrypt ..."
  Azure,        // "Key name. The key is used to encrypt ..."
  Same,         // as the row's `key` (the create overrides below)
};

// Which description flags a command carries.
enum class descStyle {
  Wrapper,         // --description
  NewDescription,  // --new-comment and --description, "default_comment" when not given
  Comment,         // --comment and --description
};

struct targetKindRow {
  targetKind kind;
  std::string_view word;        // target create|update <word>
  std::string_view type;        // the target type sent
  std::string_view createDesc;  // "" when the group has no create of the kind
  std::string_view updateDesc;  // "" when the group has no update of the kind
  keyHelp key;  // the --key help of the flat update, and of the creates unless createKey says otherwise
  descStyle createDescription;
  descStyle updateDescription;
  // The update command's flag blocks in order: N --name, W --new-name, P the
  // kind's parameters, C --key and --keep-prev-version, D the description,
  // G the general attributes, O --delete-protection, I the kind's switch
  // that stands apart from its parameters (gke's cloud identity).
  std::string_view updateOrder;
  // The prefix of a failed UpdateTargetDetails.
  std::string_view detailsUpdateError;
  // Whether the kind's parameter check can set the credentials warning.
  bool canWarn;
  // The descriptions of the hidden flat pair create-<word>-target and
  // update-<word>-target; "" where the kind has no flat command.
  std::string_view flatCreateDesc;
  std::string_view flatUpdateDesc;
  // The flat update command's flag blocks in order: N --name, W --new-name,
  // P the kind's parameters, C --key, --update-version and
  // --keep-prev-version, D --comment and --description, G the general
  // attributes.
  std::string_view flatUpdateOrder;
  // The flat commands' description flags: Comment (--comment and
  // --description) or Wrapper (--description alone).
  descStyle flatCreateDescription;
  descStyle flatUpdateDescription;
  // Whether the flat create's --name takes the profile's location prefix.
  bool flatCreatePrefixed;
  // The flat create command's flag blocks in order (N, P, C --key, D, G).
  std::string_view flatCreateOrder = "NPCDG";
  // The flat update's success line ("" for the family's).
  std::string_view flatUpdatedLine = "";
  // The --key help of the group create (and of the flat create unless
  // flatCreateKey says otherwise); Same keeps `key`.
  keyHelp createKey = keyHelp::Same;
  keyHelp flatCreateKey = keyHelp::Same;
};

constexpr keyHelp groupCreateKeyOf(const targetKindRow& r) { return r.createKey == keyHelp::Same ? r.key : r.createKey; }
constexpr keyHelp flatCreateKeyOf(const targetKindRow& r) {
  return r.flatCreateKey == keyHelp::Same ? groupCreateKeyOf(r) : r.flatCreateKey;
}

inline constexpr std::string_view kDetailsUpdateFailed = "failed to update target details: ";
inline constexpr std::string_view kTargetUpdateFailed = "failed to update target: ";

inline constexpr std::string_view kFlatUpdatedLine = "A new target named {} was successfully updated\n";

inline constexpr std::array<targetKindRow, 41> kTargetKinds{{
    {targetKind::Aws, "aws", "aws", "Creates a new aws target", "Updates an existing aws target", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "NWPCDGO", kDetailsUpdateFailed, true,
     "Creates a new aws target. [Deprecated: Use target command]",
     "Updates an existing aws target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment, descStyle::Comment, true},
    {targetKind::Dockerhub, "dockerhub", "dockerhub", "Creates a new dockerhub target",
     "Updates an existing dockerhub target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWPDGOC",
     kDetailsUpdateFailed, false, "Creates a new dockerhub target. [Deprecated: Use target command]",
     "updates an existing dockerhub target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine},
    {targetKind::Gcp, "gcp", "gcp", "Creates a new gcp target", "Updates an existing gcp target", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "NWPCDGO", kTargetUpdateFailed, false,
     "Creates a new gcp target. [Deprecated: Use target command]",
     "Update an existing gcp target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment, descStyle::Comment, true},
    {targetKind::Splunk, "splunk", "splunk", "Creates a new splunk target", "", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "", kDetailsUpdateFailed, true, "", "", "", descStyle::Comment, descStyle::Comment, true},
    // Both updates send an omitted --url as empty.
    {targetKind::Web, "web", "web", "Creates a new web target",
     "Updates an existing web target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWDGOPC",
     kTargetUpdateFailed, false, "Creates a new web target. [Deprecated: Use target command]",
     "Update an existing web target. [Deprecated: Use target command]", "NWDGPC", descStyle::Comment, descStyle::Comment, true},
    // Both failed update calls read the same.
    {targetKind::Windows, "windows", "windows", "Creates a new windows target",
     "Updates an existing windows target", keyHelp::Azure, descStyle::Wrapper, descStyle::Wrapper, "NWPCDGO",
     kTargetUpdateFailed, true, "Creates a new windows target. [Deprecated: Use target command]",
     "Updates an existing Windows target. [Deprecated: Use target command]", "NWPCDG", descStyle::Wrapper, descStyle::Wrapper, true},
    // The flat create's --name takes no location prefix.
    {targetKind::Ldap, "ldap", "ldap", "Creates a new ldap target",
     "Updates an existing ldap target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NPWDGOC",
     kDetailsUpdateFailed, false, "Creates a new ldap target. [Deprecated: Use target command]",
     "updates a new ldap target. [Deprecated: Use target command]", "NWPDGC", descStyle::Comment, descStyle::Comment, false},
    // The flat update has --description alone.
    {targetKind::Ssh, "ssh", "ssh", "Creates a new ssh target",
     "Updates an existing ssh target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWPCDGO",
     kTargetUpdateFailed, true, "Creates a new ssh target. [Deprecated: Use target command]",
     "Update an existing ssh target. [Deprecated: Use target command]", "NWPDGC", descStyle::Comment,
     descStyle::Wrapper, false},
    // The type sent is "hashi_vault".
    {targetKind::HashiVault, "hashi-vault", "hashi_vault", "Creates a new hashi-vault target",
     "Updates an existing hashi-vault target", keyHelp::StandardDot, descStyle::Wrapper,
     descStyle::Wrapper, "NWPDGOC", kDetailsUpdateFailed, true,
     "Creates a new hashi-vault target. [Deprecated: Use target command]",
     "Updates an existing hashi-vault target. [Deprecated: Use target command]", "NWPDGC", descStyle::Wrapper,
     descStyle::Wrapper, true, "NPDGC", "A new target named {} was successfully updated\n"},
    // --name sits inside the kind's parameters (P).
    {targetKind::K8s, "k8s", "k8s", "Creates a new K8S target",
     "Updates an existing K8S target", keyHelp::StandardDot, descStyle::Wrapper, descStyle::Wrapper, "PWDGOC",
     kTargetUpdateFailed, false, "Creates a new K8S target. [Deprecated: Use target command]",
     "Updates an existing k8s target. [Deprecated: Use target command]", "PWDGC", descStyle::Comment,
     descStyle::Comment, true, "PCDG"},
    // The certificate authorities without ACME: flat pairs and group commands
    // that never warn.
    {targetKind::ZeroSSL, "zerossl", "zerossl", "Creates a new ZeroSSL target",
     "Updates an existing ZeroSSL target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NPWCDGO",
     kTargetUpdateFailed, false, "Creates a new ZeroSSL target. [Deprecated: Use target command]",
     "Updates an existing ZeroSSLTarget target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine},
    {targetKind::GlobalSign, "globalsign", "globalsign", "Creates a new GlobalSignGCC target",
     "Updates an existing GlobalSignGCC target", keyHelp::Standard, descStyle::Wrapper,
     descStyle::Wrapper, "NPWCDGO", kTargetUpdateFailed, false,
     "Creates a new GlobalSignGCC target. [Deprecated: Use target command]",
     "Updates an existing GlobalSignGCC target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine},
    {targetKind::GlobalSignAtlas, "globalsign-atlas", "globalsign_atlas", "Creates a new GlobalSign Atlas target",
     "Updates an existing GlobalSign Atlas target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper,
     "NPWCDGO", kTargetUpdateFailed, false, "Creates a new GlobalSign Atlas target. [Deprecated: Use target command]",
     "Updates an existing GlobalSignAtlas target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine},
    {targetKind::Godaddy, "godaddy", "godaddy", "Creates a new Godaddy target",
     "Updates an existing Godaddy target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NPWCDGO",
     kTargetUpdateFailed, false, "Creates a new Godaddy target. [Deprecated: Use target command]",
     "Updates an existing Godaddy target. [Deprecated: Use target command]", "NWPCDG", descStyle::Wrapper,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine},
    // Group only; warns when DNS parameters are given.
    {targetKind::CustomDns, "custom-dns", "custom-dns", "Creates a new custom-dns target for ACME DNS-01 challenges",
     "Updates an existing custom-dns target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWPDGOC",
     kDetailsUpdateFailed, true, "", "", "", descStyle::Comment, descStyle::Comment, true},
    {targetKind::Sectigo, "sectigo", "sectigo", "Creates a new Sectigo target",
     "Updates an existing Sectigo target", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "NPWCDGO", kTargetUpdateFailed, true, "", "", "", descStyle::Comment,
     descStyle::Comment, true},
    // The ACME authorities; their creates register the account
    // (ca_target_commands.h), their updates keep it (target_update_acme.cpp).
    {targetKind::LetsEncrypt, "lets-encrypt", "lets-encrypt", "Creates a new Let's Encrypt target",
     "Updates an existing Let's Encrypt target",
     keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NPWCDGO", kDetailsUpdateFailed, false, "", "", "",
     descStyle::Comment, descStyle::Comment, true},
    {targetKind::GoogleTrust, "google-trust", "google-trust", "Creates a new Google Trust target",
     "Updates an existing Google Trust target",
     keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NPWCDGO", kDetailsUpdateFailed, true, "", "", "",
     descStyle::Comment, descStyle::Comment, true},
    {targetKind::DigiCert, "digicert", "digicert", "Creates a new DigiCert target",
     "Updates an existing DigiCert target", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "NPWCDGO", kDetailsUpdateFailed, true, "", "", "", descStyle::Comment,
     descStyle::Comment, true},
    // Both failed update calls read the same on both roads.
    {targetKind::Azure, "azure", "azure", "Creates a new azure target", "Updates an existing azure target",
     keyHelp::Azure, descStyle::Wrapper, descStyle::Wrapper, "NWDGOPC", kTargetUpdateFailed, true,
     "Creates a new azure target. [Deprecated: Use target command]",
     "Updates an existing azure target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true},
    // The flat create's --name takes no location prefix; the flat update has
    // fields of its own (EKSFlatUpdateParams).
    {targetKind::Eks, "eks", "eks", "Creates a new eks target", "Updates an existing eks target",
     keyHelp::StandardDot, descStyle::Wrapper, descStyle::Wrapper, "NPWDGOC", kTargetUpdateFailed, true,
     "Creates a new eks target. [Deprecated: Use target command]",
     "Updates an existing eks target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, false},
    {targetKind::Gke, "gke", "gke", "Creates a new gke target", "Updates an existing gke target", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "NPWIDGOC", kTargetUpdateFailed, false,
     "Creates a new gke target. [Deprecated: Use target command]",
     "Updates an existing gke target. [Deprecated: Use target command]", "NWPICDG", descStyle::Comment,
     descStyle::Comment, true},
    // The type sent is --db-type; the commands are db_target_commands.h's,
    // which read only the texts of this row.
    {targetKind::Db, "db", "", "Creates a new db target", "Updates an existing db target", keyHelp::Standard,
     descStyle::Comment, descStyle::Comment, "WPCO", kTargetUpdateFailed, true,
     "Creates a new db target. [Deprecated: Use target command]",
     "Update an existing db target. [Deprecated: Use target command]", "PWC", descStyle::Comment,
     descStyle::Comment, true},
    // Group only; reads the stored external id as aws does.
    {targetKind::AliCloud, "alicloud", "alicloud", "Creates a new AliCloud target",
     "Updates an existing AliCloud target",
     keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWPCDGO", kDetailsUpdateFailed, true, "", "", "",
     descStyle::Comment, descStyle::Comment, true},
    // The service kinds (target_params_service.h). The flat create of
    // artifactory takes no location prefix on --name.
    {targetKind::Artifactory, "artifactory", "artifactory", "Creates a new Artifactory target",
     "Updates an existing Artifactory target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWPDGOC",
     kDetailsUpdateFailed, true, "Creates a new artifactory target. [Deprecated: Use target command]",
     "updates a new artifactory target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, false, "NPCDG", kFlatUpdatedLine, keyHelp::Artifactory},
    {targetKind::Github, "github", "github", "Creates a new github target", "Updates an existing github target",
     keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWPDGOC", kDetailsUpdateFailed, true,
     "Creates a new github target. [Deprecated: Use target command]",
     "updates a new github target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine, keyHelp::StandardDot},
    {targetKind::Gitlab, "gitlab", "gitlab", "Creates a new gitlab target", "Updates an existing gitlab target",
     keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWPDGOC", kDetailsUpdateFailed, false,
     "Creates a new gitlab target. [Deprecated: Use target command]",
     "updates an existing gitlab target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine, keyHelp::StandardDot},
    {targetKind::Cloudflare, "cloudflare", "cloudflare", "Creates a new cloudflare target",
     "Updates an existing cloudflare target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWPDGOC",
     kDetailsUpdateFailed, true, "", "", "", descStyle::Comment, descStyle::Comment, true},
    {targetKind::Keycloak, "keycloak", "keycloak", "Creates a new Keycloak target",
     "Updates an existing Keycloak target", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "NWPDGOC", kDetailsUpdateFailed, true, "", "", "", descStyle::Comment,
     descStyle::Comment, true},
    {targetKind::Okta, "okta", "okta", "Creates a new Okta target",
     "Updates an existing Okta target", keyHelp::Standard, descStyle::Wrapper,
     descStyle::Wrapper, "NWPDGOC", kDetailsUpdateFailed, true, "", "", "", descStyle::Comment, descStyle::Comment, true},
    // Both failed update calls of the flat update read the same.
    {targetKind::Ping, "ping", "ping", "Creates a new ping target",
     "Updates an existing ping target", keyHelp::Standard, descStyle::Wrapper,
     descStyle::Wrapper, "NWPCDGO", kTargetUpdateFailed, true, "Creates a new ping target. [Deprecated: Use target command]",
     "Updates an existing ping target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", "", keyHelp::Azure},
    {targetKind::RabbitMQ, "rabbitmq", "rabbitmq", "Creates a new rabbitmq target",
     "Updates an existing rabbitmq target", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "NWDGOPC", kTargetUpdateFailed, true,
     "Creates a new rabbitmq target. [Deprecated: Use target command]",
     "Update an existing new rabbitmq target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine},
    {targetKind::Salesforce, "salesforce", "salesforce", "Creates a new Salesforce target",
     "Updates an existing Salesforce target", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "NWPDGOC", kDetailsUpdateFailed, false,
     "Creates a new Salesforce target. [Deprecated: Use target command]",
     "updates a new salesforce target. [Deprecated: Use target command]", "NWPCDG", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine},
    // The flat update reads the description flags before its parameters.
    {targetKind::F5BigIp, "f5-big-ip", "f5-big-ip", "Creates a new f5-big-ip target",
     "Updates an existing f5-big-ip target", keyHelp::Standard,
     descStyle::Wrapper, descStyle::Wrapper, "NWDGOPC", kTargetUpdateFailed, true,
     "Creates a new f5-big-ip target. [Deprecated: Use target command]",
     "Update an existing f5-big-ip target. [Deprecated: Use target command]", "NWDGPC", descStyle::Comment,
     descStyle::Comment, true, "NPCDG", kFlatUpdatedLine},
    // The language-model kinds (target_params_llm.h): group commands only;
    // their updates carry --new-comment beside --description.
    {targetKind::OpenAI, "openai", "openai", "Creates a new openai target", "Updates an existing openai target",
     keyHelp::Standard, descStyle::Wrapper, descStyle::NewDescription, "NWPDGOC", kTargetUpdateFailed, true, "", "",
     "", descStyle::Comment, descStyle::Comment, true},
    {targetKind::Gemini, "gemini", "gemini", "Creates a new gemini target", "Updates an existing gemini target",
     keyHelp::Standard, descStyle::Wrapper, descStyle::NewDescription, "NWPDGOC", kDetailsUpdateFailed, true, "", "",
     "", descStyle::Comment, descStyle::Comment, true},
    {targetKind::Anthropic, "anthropic", "anthropic", "Creates a new anthropic target",
     "Updates an existing anthropic target", keyHelp::Standard, descStyle::Wrapper, descStyle::NewDescription,
     "NWPDGOC", kDetailsUpdateFailed, true, "", "", "", descStyle::Comment, descStyle::Comment, true},
    {targetKind::Grok, "grok", "grok", "Creates a new grok (xAI) target", "Updates an existing grok (xAI) target",
     keyHelp::Standard, descStyle::Wrapper, descStyle::NewDescription, "NWPDGOC", kDetailsUpdateFailed, true, "", "",
     "", descStyle::Comment, descStyle::Comment, true},
    {targetKind::Bedrock, "bedrock", "bedrock", "Creates a new bedrock (Amazon Bedrock) target",
     "Updates an existing bedrock (Amazon Bedrock) target", keyHelp::Standard, descStyle::Wrapper,
     descStyle::NewDescription, "NWPDGOC", kDetailsUpdateFailed, true, "", "", "", descStyle::Comment,
     descStyle::Comment, true},
    {targetKind::CustomLLM, "custom-llm", "custom-llm", "Creates a new Custom LLM target for an OpenAI-compatible provider",
     "Updates an existing Custom LLM target", keyHelp::Standard, descStyle::Wrapper, descStyle::NewDescription,
     "NWPDGOC", kDetailsUpdateFailed, true, "", "", "", descStyle::Comment, descStyle::Comment, true},
    // Tested live before it is saved; never warns.
    {targetKind::Atlassian, "atlassian", "atlassian", "Creates a new atlassian target",
     "Updates an existing atlassian target", keyHelp::Standard, descStyle::Wrapper, descStyle::Wrapper, "NWPDGOC",
     kDetailsUpdateFailed, false, "", "", "", descStyle::Comment, descStyle::Comment, true, "NPCDG", "",
     keyHelp::StandardDot},
}};

constexpr const targetKindRow& targetKindOf(targetKind k) { return kTargetKinds[static_cast<size_t>(k)]; }

static_assert([] {
  for (size_t i = 0; i < kTargetKinds.size(); ++i) {
    if (static_cast<size_t>(kTargetKinds[i].kind) != i) return false;
  }
  return true;
}());

}  // namespace morvelin::commands
