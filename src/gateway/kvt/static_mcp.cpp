/*
 * Turns a stored secret value into the settings for reaching an MCP server, and obtains the bearer
 * token to send there. ParseStaticMCPConfig reads the JSON, lets normaliseFriendlyConfig fill the
 * gaps from the friendly field names, and then checks what the auth type needs.
 * StaticMCPBearerToken expects a config that passed those checks and takes the token from the
 * header value, the auth code flow or a client credentials request. DeriveMCPType makes a short
 * label from the same settings.
 */
#include "gateway/kvt/static_mcp.h"

#include <algorithm>
#include <cctype>

#include "cli/parsers.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "core/urlx.h"
#include "gateway/kvt/errors.h"
#include "gateway/kvt/oauth.h"
#include "infra/utils/netip.h"
#include "infra/utils/utils.h"

namespace morvelin::kvt {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned parameter matters: tolower is undefined for negative values, which bytes above
  // 127 would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(static_cast<unsigned char>(s[i]))) ++i;
    size_t start = i;
    while (i < s.size() && !isSpace(static_cast<unsigned char>(s[i]))) ++i;
    // Trailing whitespace ends the scan with start equal to i, so no empty field is added: " a  b
    // " gives "a" and "b".
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

// Fills the fields the friendly form sets and the document left empty. A
// document the friendly record cannot read (scopes as a list) changes nothing.
void normaliseFriendlyConfig(std::string_view value, StaticMCPConfig& cfg) {
  StaticSecretAuthConfigFriendly fr;
  if (!json::Unmarshal(value, fr)) return;
  if (cfg.MCPURL.empty()) cfg.MCPURL = fr.URL;
  if (cfg.AuthType.empty() && !fr.Type.empty()) {
    if (fr.Type == kStaticMCPAuthOAuthCode || fr.Type == kStaticMCPAuthOAuthClientCredentials) {
      cfg.AuthType = fr.Type;
    } else {
      cfg.AuthType = std::string(kStaticMCPAuthHeader);
    }
  }
  std::string token = utils::TrimSpace(fr.BearerToken);
  // A header value already in the document wins over the token. When the token is used, the name
  // is set with it, replacing one given without a value.
  if (!token.empty() && cfg.HeaderValue.empty()) {
    cfg.HeaderName = "Authorization";
    // "abc" becomes "Bearer abc", while "bearer abc" is kept as written; StaticMCPBearerToken cuts
    // both back to "abc".
    cfg.HeaderValue = lower(token).starts_with("bearer ") ? token : "Bearer " + token;
  }
  auto fill = [](std::string& dst, const std::string& src) {
    if (dst.empty()) dst = src;
  };
  fill(cfg.OAuthClientID, fr.ClientID);
  fill(cfg.OAuthClientSecret, fr.ClientSecret);
  fill(cfg.OAuthTokenURL, fr.TokenURL);
  fill(cfg.OAuthRedirectURI, fr.RedirectURI);
  fill(cfg.OAuthRefreshToken, fr.RefreshToken);
}

Error clientInput(Error e) { return TargetQueryClientErr(e); }

}  // namespace

Result<void> oauthScopes::UnmarshalJSON(std::string_view data) {
  // Read into a local first, so that a failed attempt leaves the member alone. A value that is not
  // a list must then be a string: "read write" becomes two scopes, and anything else is an error.
  std::vector<std::string> l;
  if (json::Unmarshal(data, l)) {
    list = std::move(l);
    return {};
  }
  std::string s;
  MORVELIN_TRY_VOID(json::Unmarshal(data, s));
  list = splitFields(s);
  return {};
}

std::string oauthScopes::Joined() const {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : " ") + s;
  return out;
}

// Written as a list even when it was read from a string; UnmarshalJSON accepts both.
Result<std::string> oauthScopes::MarshalJSON() const { return json::Marshal(list); }

Result<std::unique_ptr<StaticMCPConfig>> ParseStaticMCPConfig(std::string_view value) {
  auto cfg = std::make_unique<StaticMCPConfig>();
  if (auto r = json::Unmarshal(value, *cfg); !r)
    return Fail(clientInput(Wrapf(r.error(), "failed to parse static secret as MCP config: {}")));
  // Has to run before the checks, which would otherwise refuse a document that uses only the
  // friendly names.
  normaliseFriendlyConfig(value, *cfg);
  if (cfg->MCPURL.empty()) return Fail(clientInput(Errorf("mcp_url is required in static secret value")));
  if (cfg->AuthType.empty()) cfg->AuthType = std::string(kStaticMCPAuthNone);
  const std::string& t = cfg->AuthType;
  if (t == kStaticMCPAuthNone) {
  } else if (t == kStaticMCPAuthHeader) {
    if (cfg->HeaderName.empty() || cfg->HeaderValue.empty())
      return Fail(clientInput(Errorf("header_name and header_value are required when auth_type is {}", Q(t))));
    if (lower(cfg->HeaderName) != "authorization")
      return Fail(clientInput(Errorf("header_name must be {} (the MCP client currently only supports Bearer auth), got {}",
                                     Q("Authorization"), Q(cfg->HeaderName))));
  } else if (t == kStaticMCPAuthOAuthCode) {
    if (cfg->OAuthClientID.empty())
      return Fail(clientInput(Errorf("oauth_client_id is required when auth_type is {}", Q(t))));
  } else if (t == kStaticMCPAuthOAuthClientCredentials) {
    if (cfg->OAuthClientID.empty() || cfg->OAuthClientSecret.empty())
      return Fail(clientInput(Errorf("oauth_client_id and oauth_client_secret are required when auth_type is {}", Q(t))));
  } else {
    return Fail(clientInput(Errorf("unsupported auth_type: {}", t)));
  }
  return cfg;
}

// Keeps ASCII letters, digits and hyphens, in lower case, and stops at 32 characters: "My
// Server_2" becomes "myserver2". The result is empty when nothing qualifies.
std::string sanitizeMCPTypeLabel(std::string_view text) {
  std::string out;
  for (unsigned char c : lower(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += static_cast<char>(c);
    if (out.size() == 32) break;
  }
  return out;
}

std::string DeriveMCPType(const StaticMCPConfig* cfg) {
  if (cfg == nullptr) return "";
  std::string t = utils::TrimSpace(cfg->MCPType);
  // A type that is set decides the label even if nothing is left of it: "___" gives "" and the URL
  // is not consulted.
  if (!t.empty()) return sanitizeMCPTypeLabel(t);
  auto u = cli::URL::Parse(cfg->MCPURL);
  if (!u || u->Host.empty()) return "";
  std::string host = u->Hostname();
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // "tools.example.com" splits into three parts and gives "example"; a host without dots, such as
  // "localhost", is used whole.
  if (parts.size() >= 2) return sanitizeMCPTypeLabel(parts[parts.size() - 2]);
  return sanitizeMCPTypeLabel(host);
}

Result<void> checkCredentialURL(std::string_view url) {
  auto u = cli::URL::Parse(url);
  if (u && !u->Host.empty()) {
    if (u->Scheme == "https") return {};
    std::string host = u->Hostname();
    if (lower(host) == "localhost") return {};
    if (auto ip = utils::IpAddr::Parse(host); ip && ip->IsLoopback()) return {};
  }
  return Fail(clientInput(Errorf("refusing to send credentials to {}: the URL must use https", Q(url))));
}

Result<std::string> clientCredentialsToken(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                           const std::string& tokenURL, int method) {
  MORVELIN_TRY_VOID(checkCredentialURL(tokenURL));
  auto attempt = [&](bool basic) -> Result<std::string> {
    // Built anew for each attempt, so that the client's secret travels either in the header or in
    // the form, not in both.
    urlx::Values form{{"grant_type", {"client_credentials"}}};
    if (!cfg.OAuthScopes.list.empty()) form["scope"] = {cfg.OAuthScopes.Joined()};
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = tokenURL;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    if (basic) {
      // Both parts are escaped before they are joined: a colon inside the id becomes %3A, and the
      // one plain colon is the separator.
      req.headers.emplace_back(
          "Authorization", "Basic " + urlx::Base64StdEncode(urlx::QueryEscape(cfg.OAuthClientID) + ":" +
                                                            urlx::QueryEscape(cfg.OAuthClientSecret)));
    } else {
      form["client_id"] = {cfg.OAuthClientID};
      form["client_secret"] = {cfg.OAuthClientSecret};
    }
    req.body = urlx::Encode(form);
    MORVELIN_TRY(resp, oauthHTTPClient().Do(ctx, req));
    if (resp.status != 200) return Fail("token endpoint returned HTTP {}", resp.status);
    if (resp.bodyError) return Fail(Wrapf(*resp.bodyError, "failed to read token response: {}"));
    tokenResponse tr;
    if (auto r = json::Unmarshal(resp.body, tr); !r) return Fail(Wrapf(r.error(), "failed to decode token response: {}"));
    if (tr.AccessToken.empty()) return Fail("token response carried no access_token");
    return tr.AccessToken;
  };
  if (method == kAuthMethodPost) return attempt(false);
  if (method == kAuthMethodBasic) return attempt(true);
  // With neither method fixed, the header is tried first and the form after any failure. If both
  // fail, the caller sees the second error.
  auto first = attempt(true);
  if (first) return first;
  return attempt(false);
}

Result<std::string> StaticMCPBearerToken(const http_ex::CancelContext& ctx, const StaticMCPConfig& cfg,
                                         const std::string& code, const std::string& state,
                                         const RefreshTokenPersister& persist) {
  const std::string& t = cfg.AuthType;
  if (t == kStaticMCPAuthHeader) {
    MORVELIN_TRY_VOID(checkCredentialURL(cfg.MCPURL));
    std::string v = cfg.HeaderValue;
    // The caller gets the bare token, so the 7 characters of the prefix are cut, whatever their
    // case.
    if (lower(v).starts_with("bearer ")) v = v.substr(7);
    return v;
  }
  if (t == kStaticMCPAuthOAuthCode) {
    return resolveAuthCodeToken(ctx, cfg, code, state, persist);
  }
  if (t == kStaticMCPAuthOAuthClientCredentials) {
    MORVELIN_TRY_VOID(checkCredentialURL(cfg.MCPURL));
    std::string tokenURL = cfg.OAuthTokenURL;
    // Holds for a token URL given in the config; discovery brings its own method along with the
    // endpoint.
    int method = kAuthMethodPost;
    if (tokenURL.empty()) {
      auto found = discoverOAuthMetadata(ctx, cfg.MCPURL);
      if (!found)
        return Fail(Wrapf(found.error(), "oauth_token_url not provided and auto-discovery failed for {}: {}", cfg.MCPURL));
      tokenURL = found->tokenEndpoint;
      method = found->method;
    }
    auto tok = clientCredentialsToken(ctx, cfg, tokenURL, method);
    if (!tok) return Fail(Wrapf(tok.error(), "failed to obtain OAuth token from {}: {}", tokenURL));
    return tok;
  }
  // An empty token is a success here: a config without authentication has nothing to send.
  return std::string();
}

}  // namespace morvelin::kvt
