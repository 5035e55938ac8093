#include "client/commands/access/oidc_apps.h"

#include <algorithm>
#include <cctype>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/state.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "client/config/fsutil.h"
#include "infra/pki_utils/encodings.h"
#include "infra/utils/utils.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

constexpr const char* kNameTag =
    R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"OIDC application name" json:"name")";
#define MORVELIN_OIDC_KEY_USAGE \
  "usage:\"The name of a key that used to encrypt the OIDC application (if empty, the account default protectionKey key will be used)\""
constexpr const char* kCreateKeyTag = "cli:\"k,key\" " MORVELIN_OIDC_KEY_USAGE " json:\"key\"";
constexpr const char* kUpdateKeyTag = "cli:\"k,key\" prefixed:\"true\" " MORVELIN_OIDC_KEY_USAGE " json:\"key\"";
#undef MORVELIN_OIDC_KEY_USAGE

// Every comma separates; nothing is trimmed ("" gives one empty entry).
std::vector<std::string> splitAll(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = text.find(',', start)) != std::string::npos; start = at + 1) {
    out.push_back(text.substr(start, at - start));
  }
  out.push_back(text.substr(start));
  return out;
}

// In relay context an unnamed key is the gateway's default one.
std::string protectionKeyFor(sdk::Client* client, const std::string& key, bool curl) {
  if (!curl || !key.empty()) return key;
  return getGWDefaultKey(client).value_or("");
}

}  // namespace

Result<oidc::AccessOrGroupPermissionAssignments> parseAccessPermissionAssignments(const std::string& text) {
  oidc::AccessOrGroupPermissionAssignments list;
  if (auto r = json::Unmarshal(text, list); !r) return Fail(Wrapf(r.error(), "cannot parse permission-assignment: {}"));
  if (list.empty()) return Fail("at least one permission-assignment is required");
  for (auto& a : list) {
    std::transform(a.AssignmentType.begin(), a.AssignmentType.end(), a.AssignmentType.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    MORVELIN_TRY_VOID(a.Valid());
  }
  return list;
}

void OidcClientParams::Reflect(reflect::Fields& f) {
  f("OidcClientName", OidcClientName, kNameTag);
  f("RedirectURIs", RedirectURIs,
    R"(cli:"r,redirect-uris" usage:"A comma separated list of allowed redirect uris" json:"redirect-uris")");
  f("Scopes", Scopes, R"(cli:"s,scopes" dft:"openid" usage:"A comma separated list of allowed scopes" json:"scopes")");
  f("Audience", Audience, R"(cli:"a,audience" usage:"A comma separated list of allowed audiences" json:"audience")");
  f("Public", Public,
    R"x(cli:"public" usage:"Set this flag if the app is public (cannot keep secrets)" json:"public")x");
  f("AccessPermissionAssignment", AccessPermissionAssignment,
    R"(cli:"p,permission-assignment" usage:"A json string defining the access permission assignment for this app" json:"permission-assignment")");
  f("AccessPermissionAssignmentFile", AccessPermissionAssignmentFile,
    R"(cli:"f,permission-assignment-file" usage:"A path to a file containing a json defining the access permission assignment for this app" json:"-")");
}

Result<void> OidcClientParams::readAssignments(bool curl) {
  if (!curl && !AccessPermissionAssignmentFile.empty()) {
    auto data = config::ReadNamedFile(AccessPermissionAssignmentFile, utils::kKeyFileMaxSize);
    if (!data) return Fail(Wrapf(data.error(), "failed to read permission assignment file: {}"));
    AccessPermissionAssignment = std::move(*data);
    AccessPermissionAssignmentFile.clear();
  }
  MORVELIN_TRY(list, parseAccessPermissionAssignments(AccessPermissionAssignment));
  accessPermissionAssignments = std::move(list);
  return {};
}

oidc::ClientSharedParams OidcClientParams::SharedParams() const {
  oidc::ClientSharedParams p;
  p.RedirectURIs = splitAll(RedirectURIs);
  p.GrantTypes = {"authorization_code", "implicit", "client_credentials", "refresh_token",
                  "urn:ietf:params:oauth:grant-type:token-exchange"};
  p.ResponseTypes = {"code", "code id_token", "id_token", "token id_token", "token", "token id_token code"};
  p.Scopes = splitAll(Scopes);
  p.Audience = splitAll(Audience);
  p.Public = Public;
  p.AccessPermissionAssignment = accessPermissionAssignments;
  return p;
}

// ---- create-oidc-app, update-oidc-app, rotate-oidc-client-secret ----------------

void createOidcApp::Reflect(reflect::Fields& f) {
  f.Embed("OidcClientParams", params);
  f.Embed("ItemCustomFieldsParams", customFields);
  f.Embed("Tag", tags);
  f("ProtectionKey", ProtectionKey, kCreateKeyTag);
  f.Embed("Description", description);
  f.Embed("ItemAccessibility", accessibility);
  f.Embed("ObjectProtected", protection);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult createOidcApp::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  auto fields = ValidateAndCollectItemCustomFieldsInput(client, "OIDC_CLIENT", customFields.ItemCustomFields, {});
  if (!fields) return fields.error();
  oidc::CreateClientInput in;
  in.ItemName = params.OidcClientName;
  in.Tags = tags.Tags;
  in.Description = description.GetDescription();
  in.ProtectionKey = protectionKeyFor(client, ProtectionKey, curl);
  in.ItemAccessibility = accessibility.GetItemAccessibility();
  in.ItemProtected = protection.GetObjectProtectedPtr();
  in.ItemCustomFieldsDetails = std::move(*fields);
  in.ClientSharedParams = params.SharedParams();
  auto created = client->CreateOidcClient(in);
  if (!created) return Wrapf(created.error(), "failed to create oidc client: {}");
  out = CreateOidcAppOutput{params.OidcClientName, created->ClientId, created->ClientSecret};
  return client::RunResult::Of(*out);
}

void updateOidcApp::Reflect(reflect::Fields& f) {
  f.Embed("OidcClientParams", params);
  f("ProtectionKey", ProtectionKey, kUpdateKeyTag);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult updateOidcApp::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  oidc::UpdateClientInput in;
  in.ItemName = params.OidcClientName;
  in.ProtectionKey = protectionKeyFor(client, ProtectionKey, curl);
  in.ClientSharedParams = params.SharedParams();
  if (auto r = client->UpdateOidcClient(in); !r) return Wrapf(r.error(), "failed to update oidc client: {}");
  return client::RunResult::Of(UpdateOidcAppOutput{});
}

void rotateOidcClientSecret::Reflect(reflect::Fields& f) {
  f("OidcClientName", OidcClientName, kNameTag);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult rotateOidcClientSecret::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto rotated = client->RotateOidcClientSecret(OidcClientName);
  if (!rotated) return Wrapf(rotated.error(), "failed to rotate oidc client: {}");
  out = RotateOidcClientOutput{rotated->ClientSecret};
  return client::RunResult::Of(*out);
}

// ---- create-passkey ----------------------------------------------------------------

void CreatePasskey::Reflect(reflect::Fields& f) {
  f("ClassicKeyName", ClassicKeyName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Classic key name" json:"name")");
  f("Alg", Alg, R"(cli:"*a,alg" dft:"EC256" usage:"Passkey type; options: [EC256, EC384, EC521]" json:"alg")");
  f("Username", Username, R"(cli:"u,username" usage:"Username value" json:"username")");
  f("Websites", Websites,
    R"(cli:"origin-url" usage:"A list of URLs which are websites for this passkey" json:"origin-url")");
  f("ProtectionKey", ProtectionKey,
    R"x(cli:"k,protection-key-name" usage:"The name of the key that protects the classic key value (if empty, the account default key will be used)" json:"protection-key-name")x");
  f.Embed("Tag", tags);
  f.Embed("DescriptionWrapper", description);
  f.Embed("ItemAccessibility", accessibility);
  f.Embed("ObjectProtected", protection);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> CreatePasskey::PreRun(const client::RunContext&, cli::Context&, bool) {
  static const std::vector<std::string> kAllowed = {"EC256", "EC384", "EC521"};
  if (std::find(kAllowed.begin(), kAllowed.end(), Alg) == kAllowed.end()) {
    return Fail("invalid algorithm {}; valid options are: {}", Alg, V(kAllowed));
  }
  return {};
}

client::RunResult CreatePasskey::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  std::string name = ClassicKeyName;
  utils::TrimSpacesInObjectName(name);
  types::CreateClassicKeyInput in;
  in.Name = name;
  in.Metadata = description.GetDescription();
  in.ProtectionKey = ProtectionKey;
  in.Tags = tags.Tags;
  in.KeyType = types::ClassicKeyType(Alg);
  in.Subtype = types::ItemSubType("password");
  in.Username = Username;
  in.Websites = Websites;
  in.CredentialId = NewUUIDv4();
  in.ItemProtected = protection.GetObjectProtectedPtr();
  in.ItemAccessibility = accessibility.GetItemAccessibility();
  auto created = client->CreateClassicKey(in);
  if (!created) return Wrapf(created.error(), "failed to create passkey: {}");
  CreatePasskeyOutput out{name, Alg, created->DisplayId, ""};
  if (!created->PublicKey.empty()) {
    auto der = urlx::Base64StdDecode(created->PublicKey);
    if (!der) return Wrapf(der.error(), "failed to decoded the public key: {}");
    out.PublicKey = pki_utils::PemEncodePublicKey(*der, Alg);
  }
  return client::RunResult::Of(std::move(out));
}

}  // namespace morvelin::commands
