// The auth-method kinds that trust an outside identity provider: OIDC, SAML
// and OAuth2/JWT. Their logins may be bound to one of the customer's gateway
// clusters (named by its exact cluster URL), their sub-claims may be split
// by extra delimiters, and the OIDC and SAML group forms carry the SCIM
// flags. An update starts from the stored rules and replaces only the
// fields whose flags were given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/commands/auth_methods/auth_method_commands.h"

namespace morvelin::commands {

// --delimiters: extra sub-claim delimiters.
struct AuthMethodSubClaimsDelimiters {
  std::vector<std::string> SubClaimsDelimiters;
  bool given = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SubClaimsDelimiters", SubClaimsDelimiters,
      R"x(cli:"d,delimiters" usage:"A list of additional sub claims delimiters (relevant only for SAML, OIDC, OAuth2/JWT). To specify multiple delimiters use argument multiple times: -d # -d ^" json:"subclaims-delimiters")x");
  }
  void note(const cli::Context& fctx);
  // The checked list into the common create input.
  Result<void> applyToCreate(types::CreateAuthMethodCommonInput& in) const;
  // The list an update sends; nullopt when the flag was not given.
  std::optional<types::SubClaimsDelimiters> forUpdate() const;
};

// The cluster name of the gateway whose cluster URL equals url exactly;
// none for a blank url; "invalid gateway url" when no gateway matches.
Result<std::string> resolveAuthViaGwConfig(sdk::Client& client, const std::string& url);

// The redirect URIs used when --allowed-redirect-uri is not given.
const std::vector<std::string>& defaultOidcRedirectURIs();
const std::vector<std::string>& defaultSamlRedirectURIs();

template <bool Update>
struct AuthMethodOIDC {
  std::string Issuer;
  std::string ClientID;
  std::string ClientSecret;
  std::string UniqueIdentifier;
  std::vector<std::string> AllowedRedirectURIs;
  std::vector<std::string> RequiredScopes;
  std::string RequiredScopesPrefix;
  std::string Audience;
  std::string GatewayUrl;
  AuthMethodSubClaimsDelimiters Delimiters;
  givenFlags given;

  void Reflect(reflect::Fields& f);
  Result<void> preRun(const cli::Context& fctx, bool curl);
  Result<void> checkFlags(bool update) const;
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
  Result<void> updateAuthMethod(sdk::Client& client, const std::string& newName,
                                const types::AuthMethod& stored);
  std::optional<types::SubClaimsDelimiters> delimitersForUpdate() const { return Delimiters.forUpdate(); }
};

template <bool Update>
struct AuthMethodSAML {
  std::string UniqueIdentifier;
  std::string IDPMetadataURL;
  std::vector<std::string> AllowedRedirectURIs;
  std::string IDPMetadataXMLFilePath;
  std::string IDPMetadataXMLData;
  bool UseDedicatedSamlUrls = false;
  std::string GatewayUrl;
  AuthMethodSubClaimsDelimiters Delimiters;
  givenFlags given;

  void Reflect(reflect::Fields& f);
  Result<void> preRun(const cli::Context& fctx, bool curl);
  Result<void> checkFlags(bool update) const;
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
  Result<void> updateAuthMethod(sdk::Client& client, const std::string& newName,
                                const types::AuthMethod& stored);
  std::optional<types::SubClaimsDelimiters> delimitersForUpdate() const { return Delimiters.forUpdate(); }
};

template <bool Update>
struct AuthMethodOAuth2 {
  std::string JWKeySetURL;
  std::string JWKeySetJsonData;
  std::string JWKeySetJsonFile;
  std::string UniqueIdentifier;
  std::vector<std::string> BoundClientID;
  std::string Issuer;
  std::string Audience;
  std::string CertificateFile;
  std::string CertificateFileData;
  std::string GatewayUrl;
  AuthMethodSubClaimsDelimiters Delimiters;
  std::string certificate;  // the loaded certificate text
  givenFlags given;

  void Reflect(reflect::Fields& f);
  Result<void> preRun(const cli::Context& fctx, bool curl);
  Result<void> checkFlags(bool update) const;
  Result<createdAccess> createAuthMethod(sdk::Client& client, const types::CreateAuthMethodCommonInput& in);
  Result<void> updateAuthMethod(sdk::Client& client, const std::string& newName,
                                const types::AuthMethod& stored);
  std::optional<types::SubClaimsDelimiters> delimitersForUpdate() const { return Delimiters.forUpdate(); }

 private:
  Result<void> loadCertificate(bool curl);
  // The cluster name of --gateway-url; the local gateway's default address
  // binds to no cluster when no gateway matches it.
  Result<std::string> clusterName(sdk::Client& client) const;
};

template <template <bool> class P, amKind Kind>
struct federatedKind {
  static constexpr amKind kKind = Kind;
  static constexpr bool kHasRules = true;
  static constexpr bool kFlatPrintsKey = false;
  using Params = P<false>;
  using UpdateParams = P<true>;
  using FlatCreateOut = accessIdOnlyOutput;
  using FlatUpdateOut = emptyAuthMethodOutput;
};
struct oidcKind : federatedKind<AuthMethodOIDC, amKind::OIDC> {
  static constexpr std::string_view kScimRulesType = "oidc";
};
struct samlKind : federatedKind<AuthMethodSAML, amKind::SAML> {
  static constexpr std::string_view kScimRulesType = "saml2";
};
using oauth2Kind = federatedKind<AuthMethodOAuth2, amKind::Oauth2>;

struct authMethodCreateOIDC : amCreateCmd<oidcKind, false> {};
struct authMethodUpdateOIDC : amUpdateCmd<oidcKind, false> {};
struct createAuthMethodOIDC : amCreateCmd<oidcKind, true> {};
struct updateAuthMethodOIDC : amUpdateCmd<oidcKind, true> {};
struct authMethodCreateSAML : amCreateCmd<samlKind, false> {};
struct authMethodUpdateSAML : amUpdateCmd<samlKind, false> {};
struct createAuthMethodSAML : amCreateCmd<samlKind, true> {};
struct updateAuthMethodSAML : amUpdateCmd<samlKind, true> {};
struct authMethodCreateOauth2 : amCreateCmd<oauth2Kind, false> {};
struct authMethodUpdateOauth2 : amUpdateCmd<oauth2Kind, false> {};
struct createAuthMethodOAuth2 : amCreateCmd<oauth2Kind, true> {};
struct updateAuthMethodOAuth2 : amUpdateCmd<oauth2Kind, true> {};

}  // namespace morvelin::commands
