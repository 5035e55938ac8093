/*
 * Turns the flags of the MCP secret commands into a static secret whose value is a JSON document,
 * and sends it to the platform as a create or an update. A run passes through PreRun, runMcp and
 * Output in that order. PreRun copies the flags into `fields`, checks them and may prompt for a
 * missing credential; runMcp builds the value from `fields` and sets `outName` once the platform
 * has accepted it; Output prints from `outName` and `fields.warn`. One template over kind and
 * create/update carries all of this, and the register functions at the end put its six forms under
 * their two groups.
 */
#include "client/commands/items/mcp_secrets.h"

#include <fmt/format.h>

#include "cli/context.h"
#include "cli/prompt.h"
#include "client/cache/item_metadata.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/optional_values.h"
#include "client/registry.h"
#include "core/json.h"

namespace morvelin::commands {

namespace {

// The three spellings are not interchangeable. A bearer secret is stored as "bearer_token", named
// "bearer-token" in errors and created with the sub type "token"; for the two OAuth kinds the
// stored type and the sub type are the same.
struct kindInfo {
  const char* type;     // stored as "type"
  const char* word;     // in messages
  const char* subType;  // of the created secret
};

kindInfo infoOf(mcpAuthKind k) {
  switch (k) {
    case mcpAuthKind::BearerToken:
      return {"bearer_token", "bearer-token", "token"};
    case mcpAuthKind::OAuthClientCredentials:
      return {"oauth_client_credentials", "oauth-client-credentials", "oauth_client_credentials"};
    case mcpAuthKind::OAuthAuthorizationCode:
      break;
  }
  // Reached by the authorization-code case through its break. A kind added to the enum without a
  // case of its own would get these words too.
  return {"oauth_authorization_code", "oauth-authorization-code", "oauth_authorization_code"};
}

// The stored document (the agentic engine reads these keys).
struct StaticSecretAuthConfigFriendly {
  // One flat struct serves the three kinds. Fields that a kind does not use stay empty and are
  // left out, so a bearer secret is stored with just url, type and bearer_token.
  std::string URL, Type, BearerToken, ClientID, ClientSecret, TokenURL, Scopes, RedirectURI, RefreshToken;
  void Reflect(reflect::Fields& f) {
    // url and type come first and carry no omitempty, so they are written in any case, while the
    // other keys appear only when filled. The names are the stored format: a renamed key is no
    // longer found by whoever reads the secret.
    f("URL", URL, R"(json:"url")");
    f("Type", Type, R"(json:"type")");
    f("BearerToken", BearerToken, R"(json:"bearer_token,omitempty")");
    f("ClientID", ClientID, R"(json:"oauth_client_id,omitempty")");
    f("ClientSecret", ClientSecret, R"(json:"oauth_client_secret,omitempty")");
    f("TokenURL", TokenURL, R"(json:"oauth_token_url,omitempty")");
    f("Scopes", Scopes, R"(json:"oauth_scopes,omitempty")");
    f("RedirectURI", RedirectURI, R"(json:"oauth_redirect_uri,omitempty")");
    f("RefreshToken", RefreshToken, R"(json:"oauth_refresh_token,omitempty")");
  }
};

// When the prompt fails, its error is returned and `value` keeps what it had. An empty answer is
// not refused here; the last checks of resolveAndValidate catch it.
Result<void> askSecret(std::string& value, std::string_view question) {
  MORVELIN_TRY(answer, cli::AskPassword(question));
  value = answer;
  return {};
}

}  // namespace

// These hyphenated JSON names belong to the command's input. The stored document has its own names
// with underscores, such as oauth_client_id, so the two lists have to be kept apart.
void OAuthFields::Reflect(reflect::Fields& f) {
  f("OAuthClientID", OAuthClientID, R"(cli:"oauth-client-id" usage:"OAuth client ID" json:"oauth-client-id")");
  f("OAuthClientSecret", OAuthClientSecret,
    R"(cli:"oauth-client-secret" usage:"OAuth client secret" json:"oauth-client-secret")");
  f("OAuthTokenURL", OAuthTokenURL,
    R"(cli:"oauth-token-url" usage:"OAuth token endpoint URL" json:"oauth-token-url")");
  // The x delimiter is needed because the usage text has a closing parenthesis right before a
  // quote, which would end a plain raw string early.
  f("OAuthScopes", OAuthScopes,
    R"x(cli:"oauth-scopes" usage:"OAuth scopes (comma-separated or repeat the flag)" json:"oauth-scopes")x");
}

void OAuthAuthCodeFields::Reflect(reflect::Fields& f) {
  f("OAuthRedirectURI", OAuthRedirectURI,
    R"(cli:"oauth-redirect-uri" usage:"OAuth redirect URI the authorization server redirects to after consent" json:"oauth-redirect-uri")");
  f("OAuthRefreshToken", OAuthRefreshToken,
    R"(cli:"oauth-refresh-token" usage:"OAuth refresh token to seed the authorization-code flow" json:"oauth-refresh-token")");
}

// Works on the copy in this object and changes it: a prompted secret is written into `bearer` or
// `oauth`, where buildAuthConfigValue later reads it. The URL and client ID are checked first, so
// that nobody types a secret for a command that is bound to fail.
Result<void> AuthConfigFields::resolveAndValidate(mcpAuthKind kind, bool curl) {
  const kindInfo info = infoOf(kind);
  if (url.URL.empty()) return Fail("url is required");
  if (kind != mcpAuthKind::BearerToken && oauth.OAuthClientID.empty()) {
    return Fail("oauth-client-id is required for auth type \"{}\"", info.word);
  }
  // With `curl` set there is no prompt, and `warn` keeps its false.
  if (!curl) {
    switch (kind) {
      case mcpAuthKind::BearerToken:
        // Only a token that was already there raises the warning; one typed at the prompt does
        // not.
        if (!bearer.BearerToken.empty()) {
          warn = true;
        } else {
          MORVELIN_TRY_VOID(askSecret(bearer.BearerToken, "Bearer Token:"));
        }
        break;
      case mcpAuthKind::OAuthClientCredentials:
        if (!oauth.OAuthClientSecret.empty()) {
          warn = true;
        } else {
          MORVELIN_TRY_VOID(askSecret(oauth.OAuthClientSecret, "OAuth Client Secret:"));
        }
        break;
      // Neither secret is required for this kind, so there is no prompt and no later check. A
      // refresh token alone sets `warn`; with both empty the command goes on without a warning.
      case mcpAuthKind::OAuthAuthorizationCode:
        warn = !oauth.OAuthClientSecret.empty() || !authCode.OAuthRefreshToken.empty();
        break;
    }
  }
  // Catches two cases with one message: a relayed call without a token, which skipped the prompt,
  // and an empty answer on the console.
  if (kind == mcpAuthKind::BearerToken && bearer.BearerToken.empty()) {
    return Fail("bearer-token is required for auth type \"{}\"", info.word);
  }
  if (kind == mcpAuthKind::OAuthClientCredentials && oauth.OAuthClientSecret.empty()) {
    return Fail("oauth-client-secret is required for auth type \"{}\"", info.word);
  }
  return {};
}

// Copies just the fields that belong to `kind`, so a value left in another kind's block cannot
// reach the stored secret. It does no checks itself and relies on resolveAndValidate having run
// before.
Result<std::string> buildAuthConfigValue(mcpAuthKind kind, const AuthConfigFields& fields) {
  StaticSecretAuthConfigFriendly v;
  v.URL = fields.url.URL;
  v.Type = infoOf(kind).type;
  if (kind == mcpAuthKind::BearerToken) {
    v.BearerToken = fields.bearer.BearerToken;
  } else {
    v.ClientID = fields.oauth.OAuthClientID;
    v.ClientSecret = fields.oauth.OAuthClientSecret;
    v.TokenURL = fields.oauth.OAuthTokenURL;
    // OAuth 2.0 writes a scope list as one string with spaces between: {"read", "write"} becomes
    // "read write". No scopes give an empty string, and the key is then left out.
    v.Scopes = fmt::format("{}", fmt::join(fields.oauth.OAuthScopes, " "));
    if (kind == mcpAuthKind::OAuthAuthorizationCode) {
      v.RedirectURI = fields.authCode.OAuthRedirectURI;
      v.RefreshToken = fields.authCode.OAuthRefreshToken;
    }
  }
  auto text = json::Marshal(v);
  if (!text) return Fail(Wrapf(text.error(), "failed to build auth-config value: {}"));
  return *text;
}

// The branches are settled at compile time, so a member registers just the flags of its own kind
// and action. Blocks that are not registered keep their default values.
template <mcpAuthKind Kind, bool Update>
void mcpSecretCommand<Kind, Update>::Reflect(reflect::Fields& f) {
  f("SecretName", SecretName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Secret name" json:"name")");
  f.Embed("URLField", url);
  if constexpr (Kind == mcpAuthKind::BearerToken) {
    f.Embed("BearerTokenField", bearer);
  } else {
    f.Embed("OAuthFields", oauth);
    if constexpr (Kind == mcpAuthKind::OAuthAuthorizationCode) f.Embed("OAuthAuthCodeFields", authCode);
  }
  if constexpr (Update) {
    // The flag is the same for both actions but the JSON name is not: "key" for an update,
    // "protection_key" for a create. Merging the two lines would change the input format of one of
    // them.
    f("ProtectionKey", ProtectionKey,
      R"x(cli:"k,key" usage:"The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)" json:"key")x");
    f("LastVersion", LastVersion,
      R"(cli:"last-version" usage:"The last version number before the update" json:"last-version")");
    f.Embed("KeepVersion", keepVersion);
  } else {
    f("ProtectionKey", ProtectionKey,
      R"x(cli:"k,key" usage:"The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)" json:"protection_key")x");
    f.Embed("Tag", tag);
    f.Embed("MaxVersions", maxVersions);
    f.Embed("Description", description);
  }
  f.Embed("ItemAccessibility", itemAccessibility);
  if constexpr (!Update) f.Embed("ObjectProtected", objectProtected);
  f.Embed("AgenticRulesParams", agenticRules);
  // The casts hand over the base parts of this very object, so parsed profile and common options
  // land where the command reads them.
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

template <mcpAuthKind Kind, bool Update>
Result<void> mcpSecretCommand<Kind, Update>::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  // A context with an HTTP response belongs to a relayed call, for which Output refuses to print.
  cliContext = fctx.HTTPResponse() == nullptr;
  if constexpr (Update) {
    // KeepPrevVersion is held as text; it is checked here because runMcp parses it without looking
    // at an error.
    MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", keepVersion.KeepPrevVersion));
  }
  // Filled by position and from scratch, so rules and `warn` from an earlier run do not linger.
  // From here on the credentials are read from this copy, not from the flag members.
  fields = AuthConfigFields{url, bearer, oauth, authCode, std::nullopt, false};
  if constexpr (!Update) MORVELIN_TRY_VOID(maxVersions.ValidateMaxVersions());
  // Parsed before resolveAndValidate, so malformed rules fail before the user is prompted.
  MORVELIN_TRY(rules, agenticRules.ParseAgenticRules());
  fields.agenticRules = std::move(rules);
  return fields.resolveAndValidate(Kind, curl);
}

// Needs a PreRun that succeeded, since the value and the rules come from `fields`. Each failure
// returns before `outName` is set.
template <mcpAuthKind Kind, bool Update>
client::RunResult mcpSecretCommand<Kind, Update>::runMcp(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  MORVELIN_TRY(value, buildAuthConfigValue(Kind, fields));
  const std::string key = protectionKeyOrGatewayDefault(client, ProtectionKey, curl);
  if constexpr (Update) {
    types::UpdateSecretValueInput in;
    in.SecretName = SecretName;
    in.NewSecretValue = value;
    in.Format = types::StaticSecretFormat("key-value");
    in.ProtectionKey = key;
    in.CreateNewVersion = client::ParseStrictBool(keepVersion.KeepPrevVersion);
    in.ItemAccessibility = itemAccessibility.GetItemAccessibility();
    in.LastVersionNumber = LastVersion;
    in.AgenticRules = fields.agenticRules;
    if (auto r = client->UpdateSecretValue(in); !r) return Wrapf(r.error(), "failed to update secret value: {}");
    // Done only after the platform has accepted the update; after a failed one the cached metadata
    // is left alone.
    client::cache::InvalidateItemMetadata({SecretName});
    outName = SecretName;
    return client::RunResult::Of(UpdateSecretValOutput{SecretName});
  } else {
    types::StaticSecretDetailsInfo details;
    details.Format = types::StaticSecretFormat("key-value");
    details.MaxVersions = maxVersions.GetMaxVersionsVal();
    // A create carries the format, the version limit and the rules inside this body, whereas the
    // update above sets format and rules directly on its request.
    types::SetItemRequestBodyParams body;
    body.StaticSecretInfo = std::move(details);
    body.AgenticRules = fields.agenticRules;
    types::CreateSecretInput in;
    in.Name = SecretName;
    in.Value = value;
    in.Metadata = description.GetDescription();
    in.ProtectionKey = key;
    in.Tags = tag.Tags;
    // Takes the sub type, not the stored type: "token" for a bearer secret. The update request
    // sets none.
    in.SubType = types::ItemSubType(infoOf(Kind).subType);
    in.Body = std::move(body);
    in.ItemAccessibility = itemAccessibility.GetItemAccessibility();
    in.ItemProtected = client::ParseStrictBool(objectProtected.GetObjectProtected());
    if (auto r = client->CreateSecret(in); !r) return Wrapf(r.error(), "failed to create the requested secret: {}");
    outName = SecretName;
    return client::RunResult::Of(CreateSecretOutput{SecretName});
  }
}

template <mcpAuthKind Kind, bool Update>
Result<void> mcpSecretCommand<Kind, Update>::Output(const client::RunContext&, cli::Context& fctx) {
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  // Empty unless runMcp got through, so a success line is never printed for a request that failed.
  if (!outName) return Fail(client::ErrCommandNotExecuted());
  if (fields.warn) {
    fctx.String(fctx.Color().Yellow("[Warning] Using credentials on the command line interface can be insecure\n"));
  }
  if constexpr (Update) {
    fctx.Printf("The value of secret {} was successfully updated\n", fctx.Color().Bold(*outName));
  } else {
    fctx.Printf("A new secret named {} was successfully created\n", fctx.Color().Bold(*outName));
  }
  return {};
}

// The member functions are defined in this file while the header only declares them, so each
// combination in use must be listed here. A new kind needs two more lines, or its commands fail to
// link.
template struct mcpSecretCommand<mcpAuthKind::BearerToken, false>;
template struct mcpSecretCommand<mcpAuthKind::OAuthClientCredentials, false>;
template struct mcpSecretCommand<mcpAuthKind::OAuthAuthorizationCode, false>;
template struct mcpSecretCommand<mcpAuthKind::BearerToken, true>;
template struct mcpSecretCommand<mcpAuthKind::OAuthClientCredentials, true>;
template struct mcpSecretCommand<mcpAuthKind::OAuthAuthorizationCode, true>;

// Each member gets two names: the path of group and word, and a single hyphenated name such as
// create-mcp-secret-bearer-token, the same string its Endpoint() returns. Each factory call makes
// a new object, so `fields` and `outName` are not shared between objects.
void registerCreateMcpSecretCommands(client::Registry& r) {
  r.Register("create-mcp-secret", [] { return std::make_unique<createMcpSecretGroupCmd>(); });
  r.RegisterMember({"create-mcp-secret", "bearer-token"}, [] { return std::make_unique<createMcpSecretBearerToken>(); },
                   {"create-mcp-secret-bearer-token"});
  r.RegisterMember({"create-mcp-secret", "oauth-client-credentials"},
                   [] { return std::make_unique<createMcpSecretOAuthClientCreds>(); },
                   {"create-mcp-secret-oauth-client-credentials"});
  r.RegisterMember({"create-mcp-secret", "oauth-authorization-code"},
                   [] { return std::make_unique<createMcpSecretOAuthAuthCode>(); },
                   {"create-mcp-secret-oauth-authorization-code"});
}

// Mirrors the create group with the types whose Update is true; the words under both groups are
// the same, and the group name alone selects the action.
void registerUpdateMcpSecretCommands(client::Registry& r) {
  r.Register("update-mcp-secret", [] { return std::make_unique<updateMcpSecretGroupCmd>(); });
  r.RegisterMember({"update-mcp-secret", "bearer-token"}, [] { return std::make_unique<updateMcpSecretBearerToken>(); },
                   {"update-mcp-secret-bearer-token"});
  r.RegisterMember({"update-mcp-secret", "oauth-client-credentials"},
                   [] { return std::make_unique<updateMcpSecretOAuthClientCreds>(); },
                   {"update-mcp-secret-oauth-client-credentials"});
  r.RegisterMember({"update-mcp-secret", "oauth-authorization-code"},
                   [] { return std::make_unique<updateMcpSecretOAuthAuthCode>(); },
                   {"update-mcp-secret-oauth-authorization-code"});
}

}  // namespace morvelin::commands
