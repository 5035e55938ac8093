#include "client/commands/auth_methods/auth_method_federated.h"

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/types/text_ops.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

constexpr std::string_view kUniqueIdUsage =
    "A unique identifier (ID) value should be configured for OAuth2, LDAP and SAML authentication method "
    "types and "
    "is usually a value such as the email, username, or upn for example. Whenever a user logs in with a "
    "token, these "
    "authentication types issue a sub claim that contains details uniquely identifying that user. This sub "
    "claim "
    "includes a key and a value, and the key is what is set here";
constexpr std::string_view kRedirectFlag = "allowed-redirect-uri";
constexpr std::string_view kScopesFlag = "required-scopes";
constexpr std::string_view kScopesPrefixFlag = "required-scopes-prefix";
constexpr std::string_view kAudienceFlag = "audience";
constexpr std::string_view kGatewayUrlFlag = "gateway-url";
constexpr std::string_view kMetadataUrlFlag = "idp-metadata-url";
constexpr std::string_view kMetadataDataFlag = "idp-metadata-xml-data";
constexpr std::string_view kMetadataFileFlag = "idp-metadata-xml-file-path";
constexpr std::string_view kDedicatedFlag = "use-dedicated-saml-urls";
constexpr std::string_view kJwksUriFlag = "jwks-uri";
constexpr std::string_view kJwksDataFlag = "jwks-json-data";
constexpr std::string_view kJwksFileFlag = "jwks-json-file";
constexpr std::string_view kClientIdsFlag = "bound-clients-ids";
constexpr std::string_view kIssuerFlag = "issuer";
constexpr std::string_view kCertFlag = "cert";
constexpr std::string_view kCertDataFlag = "cert-file-data";
std::string uniqueIdTag() {
  return std::string(R"(cli:"*u,unique-identifier" usage:")") + std::string(kUniqueIdUsage) +
         R"(" json:"unique-identifier")";
}

const std::string& redirectTag(bool saml) {
  static const std::string oidc =
      R"x(cli:"allowed-redirect-uri" usage:"Allowed redirect URIs after the authentication (default is https://console.morvelin.io/login-oidc, https://zero-trust.morvelin.io, http://127.0.0.1:* and http://localhost:* )" json:"allowed-redirect-uri")x";
  static const std::string samlTag =
      R"x(cli:"allowed-redirect-uri" usage:"Allowed redirect URIs after the authentication (default is https://console.morvelin.io/login-saml, https://zero-trust.morvelin.io, http://127.0.0.1:* and http://localhost:* )" json:"allowed-redirect-uri")x";
  return saml ? samlTag : oidc;
}

constexpr const char* kAuthViaGwTag =
    R"x(cli:"gateway-url" usage:"Morvelin Gateway URL (Configuration Management port). Relevant only when working with Gateway mode" json:"gateway-url")x";

std::vector<std::string> redirectsOrDefault(const std::vector<std::string>& given,
                                            const std::vector<std::string>& defaults) {
  return given.empty() ? defaults : given;
}

// The stored rules of a kind, or a fresh record when the auth method holds
// none (an update of another kind replaces them whole).
template <class R>
R storedOr(const std::optional<R>& stored) {
  return stored.value_or(R{});
}

}  // namespace

// ---- shared ----

void AuthMethodSubClaimsDelimiters::note(const cli::Context& fctx) {
  given = fctx.IsSet({"--delimiters", "-d"});
}

Result<void> AuthMethodSubClaimsDelimiters::applyToCreate(types::CreateAuthMethodCommonInput& in) const {
  MORVELIN_TRY_VOID(types::ValidateSubClaimsDelimiters(SubClaimsDelimiters));
  in.SubClaimsDelimiters = SubClaimsDelimiters;
  return {};
}

std::optional<types::SubClaimsDelimiters> AuthMethodSubClaimsDelimiters::forUpdate() const {
  if (!given) return std::nullopt;
  return givenList(SubClaimsDelimiters);
}

Result<std::string> resolveAuthViaGwConfig(sdk::Client& client, const std::string& url) {
  if (types::textops::TrimSpace(url).empty()) return std::string();
  MORVELIN_TRY(gw, getGatewayByURL(&client, url));
  return gw.clusterName;
}

const std::vector<std::string>& defaultOidcRedirectURIs() {
  static const std::vector<std::string> v{"https://console.morvelin.io/login-oidc",
                                          "https://zero-trust.morvelin.io", "http://127.0.0.1:*",
                                          "http://localhost:*"};
  return v;
}

const std::vector<std::string>& defaultSamlRedirectURIs() {
  static const std::vector<std::string> v{"https://console.morvelin.io/login-saml",
                                          "https://zero-trust.morvelin.io", "http://127.0.0.1:*",
                                          "http://localhost:*"};
  return v;
}

// ---- OIDC ----

template <bool Update>
void AuthMethodOIDC<Update>::Reflect(reflect::Fields& f) {
  f("Issuer", Issuer, R"(cli:"issuer" usage:"Issuer URL" json:"issuer")");
  f("ClientID", ClientID, R"(cli:"client-id" usage:"Client ID" json:"client-id")");
  f("ClientSecret", ClientSecret, R"(cli:"client-secret" usage:"Client Secret" json:"client-secret")");
  static const std::string uid = uniqueIdTag();
  f("UniqueIdentifier", UniqueIdentifier, uid);
  f("AllowedRedirectURIs", AllowedRedirectURIs, redirectTag(false));
  f("RequiredScopes", RequiredScopes,
    R"(cli:"required-scopes" usage:"required scopes that the oidc method will request from the oidc provider and the user must approve" json:"required-scopes")");
  f("RequiredScopesPrefix", RequiredScopesPrefix,
    R"x(cli:"required-scopes-prefix" usage:"a prefix to add to all required-scopes when requesting them from the oidc server (for example, azures' Application ID URI)" json:"required-scopes-prefix")x");
  f("Audience", Audience,
    R"x(cli:"audience" usage:"Audience claim to be used as part of the authentication flow. In case set, it must match the one configured on the Identity Provider's Application" json:"audience")x");
  f("GatewayUrl", GatewayUrl, kAuthViaGwTag);
  // The sub-claims delimiters follow the SCIM flags: the command embeds them.
}

template <bool Update>
Result<void> AuthMethodOIDC<Update>::preRun(const cli::Context& fctx, bool) {
  given.note(fctx, {kRedirectFlag, kScopesFlag, kScopesPrefixFlag, kAudienceFlag, kGatewayUrlFlag});
  Delimiters.note(fctx);
  return {};
}

template <bool Update>
Result<void> AuthMethodOIDC<Update>::checkFlags(bool update) const {
  const std::string_view verb = update ? "update" : "create";
  if (Issuer.empty()) return Fail("failed to {} OIDC Auth Method: issuer url is required", verb);
  if (ClientID.empty()) return Fail("failed to {} OIDC Auth Method: client id is required", verb);
  if (ClientSecret.empty()) return Fail("failed to {} OIDC Auth Method: client secret is required", verb);
  if (UniqueIdentifier.empty())
    return Fail("failed to {} OIDC Auth Method: unique-identifier is required", verb);
  return {};
}

template <bool Update>
Result<createdAccess> AuthMethodOIDC<Update>::createAuthMethod(sdk::Client& client,
                                                               const types::CreateAuthMethodCommonInput& in) {
  MORVELIN_TRY(cluster, resolveAuthViaGwConfig(client, GatewayUrl));
  types::CreateAuthMethodWithOIDCAccessInput req;
  req.CreateAuthMethodCommonInput = in;
  MORVELIN_TRY_VOID(Delimiters.applyToCreate(req.CreateAuthMethodCommonInput));
  types::OIDCAccessRules r;
  r.Issuer = Issuer;
  r.ClientID = ClientID;
  r.ClientSecret = ClientSecret;
  r.AllowedRedirectURIs = redirectsOrDefault(AllowedRedirectURIs, defaultOidcRedirectURIs());
  r.UniqueIdentifier = UniqueIdentifier;
  r.RequiredScopesPrefix = RequiredScopesPrefix;
  r.RequiredScopes = RequiredScopes;
  r.Audience = Audience;
  r.AuthViaGwConfig.AuthorizedGwClusterName = cluster;
  req.AccessRules = std::move(r);
  MORVELIN_TRY(out, client.CreateAuthMethodWithOIDCAccess(req));
  return createdAccess{out.AccessID, "", ""};
}

template <bool Update>
Result<void> AuthMethodOIDC<Update>::updateAuthMethod(sdk::Client& client, const std::string& newName,
                                                      const types::AuthMethod& stored) {
  types::OIDCAccessRules r = storedOr(stored.AccessInfo.OIDCAccessRules);
  if (given.has(kGatewayUrlFlag)) {
    MORVELIN_TRY(cluster, resolveAuthViaGwConfig(client, GatewayUrl));
    r.AuthViaGwConfig.AuthorizedGwClusterName = cluster;
  }
  r.Issuer = Issuer;
  r.ClientID = ClientID;
  r.ClientSecret = ClientSecret;
  r.UniqueIdentifier = UniqueIdentifier;
  if (given.has(kRedirectFlag) || r.AllowedRedirectURIs.empty()) {
    r.AllowedRedirectURIs = redirectsOrDefault(givenList(AllowedRedirectURIs), defaultOidcRedirectURIs());
  }
  if (given.has(kScopesFlag)) r.RequiredScopes = givenList(RequiredScopes);
  if (given.has(kScopesPrefixFlag)) r.RequiredScopesPrefix = RequiredScopesPrefix;
  if (given.has(kAudienceFlag)) r.Audience = Audience;
  types::UpdateAuthMethodOIDCAccessRulesInput in{newName, std::move(r)};
  MORVELIN_TRY_VOID(client.UpdateAuthMethodOIDCAccessRules(in));
  return {};
}

// ---- SAML ----

template <bool Update>
void AuthMethodSAML<Update>::Reflect(reflect::Fields& f) {
  static const std::string uid = uniqueIdTag();
  f("UniqueIdentifier", UniqueIdentifier, uid);
  f("IDPMetadataURL", IDPMetadataURL,
    R"(cli:"idp-metadata-url" usage:"IDP metadata url" json:"idp-metadata-url")");
  f("AllowedRedirectURIs", AllowedRedirectURIs, redirectTag(true));
  // The metadata file is read on the caller's side and never relayed.
  f("IDPMetadataXMLFilePath", IDPMetadataXMLFilePath,
    R"(cli:"idp-metadata-xml-file-path" usage:"IDP metadata xml file path" json:"-")");
  f("IDPMetadataXMLData", IDPMetadataXMLData,
    R"(cli:"idp-metadata-xml-data" usage:"IDP metadata as xml encoded in base64" json:"idp-metadata-xml-data")");
  f("UseDedicatedSamlUrls", UseDedicatedSamlUrls,
    R"x(cli:"use-dedicated-saml-urls" relay:"optional" usage:"Sign the SAML login request with this auth method's own service-provider identity (dedicated entity ID and assertion consumer URLs)" json:"use-dedicated-saml-urls")x");
  f("GatewayUrl", GatewayUrl, kAuthViaGwTag);
  // The sub-claims delimiters follow the SCIM flags: the command embeds them.
}

template <bool Update>
Result<void> AuthMethodSAML<Update>::preRun(const cli::Context& fctx, bool curl) {
  given.note(fctx, {kMetadataUrlFlag, kMetadataDataFlag, kMetadataFileFlag, kRedirectFlag, kDedicatedFlag,
                    kGatewayUrlFlag});
  Delimiters.note(fctx);
  if (curl && !IDPMetadataXMLFilePath.empty()) return Fail(Error("Files are not availiable in curl context"));
  if (!IDPMetadataXMLFilePath.empty()) {
    auto xml = fsutil::ReadNamedFile(IDPMetadataXMLFilePath, utils::kKeyFileMaxSize);
    if (!xml) return Fail(Wrapf(xml.error(), "failed to read SAML metadata file: {}"));
    IDPMetadataXMLData = std::move(*xml);
    IDPMetadataXMLFilePath.clear();
    given.names.insert(std::string(kMetadataDataFlag));
  }
  if (IDPMetadataXMLData.empty() && IDPMetadataURL.empty()) {
    return Fail(
        "failed to {} SAML Auth Method: idp-metadata-xml-file-path, idp-metadata-xml-data or "
        "idp-metadata-url is "
        "required",
        Update ? "update" : "create");
  }
  return {};
}

template <bool Update>
Result<void> AuthMethodSAML<Update>::checkFlags(bool update) const {
  if (UniqueIdentifier.empty()) {
    return Fail("failed to {} SAML Auth Method: unique-identifier is required", update ? "update" : "create");
  }
  return {};
}

template <bool Update>
Result<createdAccess> AuthMethodSAML<Update>::createAuthMethod(sdk::Client& client,
                                                               const types::CreateAuthMethodCommonInput& in) {
  types::CreateAuthMethodWithSAMLAccessInput req;
  req.CreateAuthMethodCommonInput = in;
  MORVELIN_TRY_VOID(Delimiters.applyToCreate(req.CreateAuthMethodCommonInput));
  MORVELIN_TRY(cluster, resolveAuthViaGwConfig(client, GatewayUrl));
  types::SAMLAccessRules r;
  r.IDPMetadataURL = IDPMetadataURL;
  r.IDPMetadataXML = IDPMetadataXMLData;
  r.AllowedRedirectURIs = redirectsOrDefault(AllowedRedirectURIs, defaultSamlRedirectURIs());
  r.UniqueIdentifier = UniqueIdentifier;
  r.UseDedicatedSamlUrls = UseDedicatedSamlUrls;
  r.AuthViaGwConfig.AuthorizedGwClusterName = cluster;
  req.AccessRules = std::move(r);
  MORVELIN_TRY(out, client.CreateAuthMethodWithSAMLAccess(req));
  return createdAccess{out.AccessID, "", ""};
}

template <bool Update>
Result<void> AuthMethodSAML<Update>::updateAuthMethod(sdk::Client& client, const std::string& newName,
                                                      const types::AuthMethod& stored) {
  types::SAMLAccessRules r = storedOr(stored.AccessInfo.SamlAccessRules);
  if (given.has(kGatewayUrlFlag)) {
    MORVELIN_TRY(cluster, resolveAuthViaGwConfig(client, GatewayUrl));
    r.AuthViaGwConfig.AuthorizedGwClusterName = cluster;
  }
  r.UniqueIdentifier = UniqueIdentifier;
  if (given.has(kMetadataUrlFlag)) r.IDPMetadataURL = IDPMetadataURL;
  if (given.has(kMetadataDataFlag)) r.IDPMetadataXML = IDPMetadataXMLData;
  if (given.has(kRedirectFlag) || r.AllowedRedirectURIs.empty()) {
    r.AllowedRedirectURIs = redirectsOrDefault(givenList(AllowedRedirectURIs), defaultSamlRedirectURIs());
  }
  if (given.has(kDedicatedFlag)) r.UseDedicatedSamlUrls = UseDedicatedSamlUrls;
  types::UpdateAuthMethodSAMLAccessRulesInput in{newName, std::move(r)};
  MORVELIN_TRY_VOID(client.UpdateAuthMethodSAMLAccessRules(in));
  return {};
}

// ---- OAuth2/JWT ----

template <bool Update>
void AuthMethodOAuth2<Update>::Reflect(reflect::Fields& f) {
  f("JWKeySetURL", JWKeySetURL,
    R"x(cli:"j,jwks-uri" usage:"The URL to the JSON Web Key Set (JWKS) that containing the public keys that should be used to verify any JSON Web Token (JWT) issued by the authorization server." json:"jwks-uri")x");
  f("JWKeySetJsonData", JWKeySetJsonData,
    R"x(cli:"jwks-json-data" usage:"The JSON Web Key Set (JWKS) containing the public keys that should be used to verify any JSON Web Token (JWT) issued by the authorization serve, in base64 format." json:"jwks-json-data")x");
  // The key-set file is read on the caller's side and never relayed.
  f("JWKeySetJsonFile", JWKeySetJsonFile,
    R"x(cli:"jwks-json-file" usage:"The JSON Web Key Set (JWKS) JSON file path that will be used to verify any JSON Web Token (JWT) issued by the authorization server." json:"-")x");
  static const std::string uid = uniqueIdTag();
  f("UniqueIdentifier", UniqueIdentifier, uid);
  f("BoundClientID", BoundClientID,
    R"(cli:"bound-clients-ids" usage:"The clients ids that the access is restricted to" json:"bound-client-ids")");
  f("Issuer", Issuer, R"(cli:"issuer" usage:"Issuer URL" json:"issuer")");
  f("Audience", Audience, R"(cli:"audience" usage:"The audience in the JWT" json:"audience")");
  // A certificate file travels as its content (cert-file-data), never as a path.
  f("CertificateFile", CertificateFile,
    R"x(cli:"c,cert" usage:"Path to a file that contain the certificate in a PEM format." json:"-")x");
  f("CertificateFileData", CertificateFileData,
    R"x(cli:"cert-file-data" usage:"PEM Certificate in a Base64 format." json:"cert-file-data")x");
  f("GatewayUrl", GatewayUrl,
    R"x(cli:"gateway-url" usage:"Morvelin Gateway URL (Configuration Management port). Relevant only when the jwks-uri is accessible only from the gateway." json:"gateway-url")x");
  f.Embed("AuthMethodSubClaimsDelimiters", Delimiters);
}

template <bool Update>
Result<void> AuthMethodOAuth2<Update>::loadCertificate(bool curl) {
  if (!CertificateFile.empty()) {
    if (curl) return Fail(Error("files are not available in curl context"));
    auto text = fsutil::ReadNamedFile(CertificateFile, utils::kKeyFileMaxSize);
    if (!text) return Fail(Wrapf(text.error(), "failed to read certificate file: {}"));
    certificate = std::move(*text);
    CertificateFile.clear();
    CertificateFileData = urlx::Base64StdEncode(certificate);
    given.names.insert(std::string(kCertDataFlag));
    return {};
  }
  if (!CertificateFileData.empty()) {
    auto text = urlx::Base64StdDecode(CertificateFileData);
    if (!text) return Fail(Wrapf(text.error(), "failed to base64-decode certificate: {}"));
    certificate = std::move(*text);
  }
  return {};
}

template <bool Update>
Result<void> AuthMethodOAuth2<Update>::preRun(const cli::Context& fctx, bool curl) {
  given.note(fctx, {kJwksUriFlag, kJwksDataFlag, kJwksFileFlag, kClientIdsFlag, kIssuerFlag, kAudienceFlag,
                    kCertFlag, kCertDataFlag, kGatewayUrlFlag});
  Delimiters.note(fctx);
  if (!JWKeySetJsonFile.empty()) {
    if (curl) return Fail(Error("files are not available in curl context"));
    auto data = fsutil::ReadNamedFile(JWKeySetJsonFile, utils::kKeyFileMaxSize);
    if (!data) return Fail("failed to read jwk json file: {}", data.error().Message());
    JWKeySetJsonData = urlx::Base64StdEncode(*data);
    JWKeySetJsonFile.clear();
    given.names.insert(std::string(kJwksDataFlag));
  } else if (JWKeySetJsonData.empty() && JWKeySetURL.empty()) {
    return Fail(
        Error("failed to create oAuth2 Auth Method: jwks-uri, jwks-json-data or jwks-json-file is required"));
  } else if (!GatewayUrl.empty() && JWKeySetURL.empty()) {
    return Fail(Error("jwks-uri must be set when using gateway-url"));
  }
  // The certificate is loaded whatever gave the key set.
  return loadCertificate(curl);
}

template <bool Update>
Result<void> AuthMethodOAuth2<Update>::checkFlags(bool update) const {
  if (UniqueIdentifier.empty()) {
    return Fail("failed to {} OAuth2 Auth Method: unique-identifier is required",
                update ? "update" : "create");
  }
  return {};
}

template <bool Update>
Result<std::string> AuthMethodOAuth2<Update>::clusterName(sdk::Client& client) const {
  if (GatewayUrl.empty()) return std::string();
  auto gw = getGatewayByURL(&client, GatewayUrl);
  if (gw) return gw->clusterName;
  if (GatewayUrl == kDefaultLocalGatewayURL) return std::string();
  return Fail(gw.error());
}

template <bool Update>
Result<createdAccess> AuthMethodOAuth2<Update>::createAuthMethod(
    sdk::Client& client, const types::CreateAuthMethodCommonInput& in) {
  MORVELIN_TRY(cluster, clusterName(client));
  types::CreateAuthMethodWithOAuth2AccessInput req;
  req.CreateAuthMethodCommonInput = in;
  MORVELIN_TRY_VOID(Delimiters.applyToCreate(req.CreateAuthMethodCommonInput));
  types::OAuth2AccessRules r;
  r.Issuer = Issuer;
  r.JWKeySetURL = JWKeySetURL;
  r.JWKeySetJsonData = JWKeySetJsonData;
  r.Audience = Audience;
  r.BoundClientsIDs = BoundClientID;
  r.UniqueIdentifier = UniqueIdentifier;
  r.AuthorizedGwClusterName = cluster;
  r.Certificate = certificate;
  req.AccessRules = std::move(r);
  MORVELIN_TRY(out, client.CreateAuthMethodWithOAuth2Access(req));
  return createdAccess{out.AccessID, "", ""};
}

template <bool Update>
Result<void> AuthMethodOAuth2<Update>::updateAuthMethod(sdk::Client& client, const std::string& newName,
                                                        const types::AuthMethod& stored) {
  types::OAuth2AccessRules r = storedOr(stored.AccessInfo.OAuth2AccessRules);
  if (given.has(kGatewayUrlFlag)) {
    MORVELIN_TRY(cluster, clusterName(client));
    r.AuthorizedGwClusterName = cluster;
  }
  r.UniqueIdentifier = UniqueIdentifier;
  if (given.has(kJwksUriFlag)) r.JWKeySetURL = JWKeySetURL;
  if (given.has(kJwksDataFlag)) r.JWKeySetJsonData = JWKeySetJsonData;
  if (given.has(kIssuerFlag)) r.Issuer = Issuer;
  if (given.has(kAudienceFlag)) r.Audience = Audience;
  if (given.has(kClientIdsFlag)) r.BoundClientsIDs = givenList(BoundClientID);
  if (given.has(kCertDataFlag) || given.has(kCertFlag)) r.Certificate = certificate;
  types::UpdateAuthMethodOAuth2AccessRulesInput in{newName, std::move(r)};
  MORVELIN_TRY_VOID(client.UpdateAuthMethodOAuth2AccessRules(in));
  return {};
}

template struct AuthMethodOIDC<false>;
template struct AuthMethodOIDC<true>;
template struct AuthMethodSAML<false>;
template struct AuthMethodSAML<true>;
template struct AuthMethodOAuth2<false>;
template struct AuthMethodOAuth2<true>;

}  // namespace morvelin::commands
