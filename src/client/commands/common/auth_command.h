// auth: logs in to the platform by one access type, prints a short-lived
// token and leaves a static-credentials profile for it, so that the token
// can stand in for a profile (--profile/--token) until it expires. Run by a
// gateway for a relayed caller (relay context) it never prompts or reads
// local files, and may answer from the login result cache (auth_cache.h)
// while the platform is out of reach.
//
// auth.cpp holds the flags, the pre-run stage and the parameter rule;
// auth_run.cpp the login roads and the output.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/common/configure_command.h"
#include "client/config/credentials.h"
#include "client/config/profile.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "sdk/client.h"

namespace morvelin::client {
// Only RegisterAuth at the end of this header names the registry, and by reference, so the forward
// declaration is enough and includers do not pull in the command table.
class Registry;
}

namespace morvelin::commands {

// The command's result, also its --json form.
struct AuthOutput {
  std::string Token;
  // Optional, so that a result without credentials stays distinct from credentials whose fields
  // are blank.
  std::optional<config::Credentials> Creds;
  std::string Link;
  std::string ExpirationTime;
  // The json names are what scripts read and do not follow the members: Link goes out as
  // complete_auth_link and ExpirationTime as expiration. A member can be renamed freely, a tag
  // cannot. With omitempty a link-only result does not show an empty token.
  void Reflect(reflect::DeferredFields auto& f) {
    f("Token", Token, R"(json:"token,omitempty")");
    f("Creds", Creds, R"(json:"creds,omitempty")");
    f("Link", Link, R"(json:"complete_auth_link,omitempty")");
    f("ExpirationTime", ExpirationTime, R"(json:"expiration,omitempty")");
  }
};

// One object carries both the flags and the state passed between the stages. Reflect binds the
// flags; out, profile, clientOptions and canonical_ are missing from it, so neither the command
// line nor a JSON request can set them. Reflect is a template and therefore cannot be virtual: it
// has to be called on the concrete type, which is why the Command base takes Auth as its
// parameter.
struct Auth : client::Command<Auth>,
              client::RunnerCommand,
              client::PreRunner,
              client::Outputter,
              client::ClientConfiger,
              client::AuthCommand,
              client::Cmd {
  std::string AccessID;
  // The dft tag in Reflect repeats this default. Change both together, or an Auth built in code
  // and one filled from flags would log in by different access types.
  std::string AccessType = "access_key";
  std::string AccessKey;
  std::string CloudID;
  client::AzureCloudEnvironment azureCloud;
  std::string UIDToken;
  // Filled by the hidden flag --uid_token and the JSON name uid_token, while UIDToken belongs to
  // the hyphenated spelling. The two are separate variables, so code that needs the token has to
  // look at both.
  std::string UIDTokenBC;
  std::string JWT;
  std::string AdminPassword;
  std::string AdminEmail;
  std::string AccountId;
  std::string OIDCSP;
  std::string LdapProxyUrl;
  std::string Username;
  // Second home of the LDAP user name: JSON ldap_username lands here, JSON username in Username.
  // Looking at one of them alone misses callers that use the other name.
  std::string UsernameBC;
  std::string Password;
  // In JSON this differs from Password by one character: ldap_password arrives here, ldap-password
  // in Password.
  std::string PasswordBC;
  client::GcpAudience gcpAudience;
  std::string K8SAuthConfigName;
  std::string K8SServiceAccountToken;
  // A path on the machine that runs the command. It has no JSON name, so a JSON request has to
  // carry the certificate itself in CertData; KeyFileName and KeyData are split the same way.
  std::string CertFileName;
  std::string CertData;
  std::string KeyFileName;
  std::string KeyData;
  std::string SignedCertChallenge;
  std::string CertChallenge;
  // Also written as the dft tag in Reflect; the two have to stay equal.
  std::string OCIAuthType = "apikey";
  std::vector<std::string> OCIGroupOCIDs;
  bool UseRemoteBrowser = false;
  KerberosAuthParams kerberos;
  std::string GatewayURL;
  bool AuthViaGateway = false;
  bool Debug = false;
  std::string OTP;
  std::string Profile;

  // Not flags.
  std::optional<AuthOutput> out;
  // Differs from Profile only in the case of its first letter: Profile is the name given on the
  // command line, this is the content found under it.
  std::optional<config::ClientProfile> profile;  // loaded by --profile
  std::vector<sdk::ClientOption> clientOptions;

  // Every flag named here has two independent names, cli for the command line and json for
  // requests. They need not agree: --password is ldap-password in JSON. A json name of "-" keeps a
  // value out of JSON altogether, as for OIDCSP, LdapProxyUrl, CertFileName and KeyFileName.
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessID", AccessID, R"(cli:"access-id" usage:"Access ID" json:"access-id")");
    // The raw strings from here on mostly use the delimiter x because their usage text ends in a
    // parenthesis followed by a quote. That pair would close a plain raw string in the middle of
    // the tag.
    f("AccessType", AccessType,
      R"x(cli:"access-type" dft:"access_key" usage:"Access Type (access_key/password/saml/ldap/k8s/azure_ad/oidc/aws_iam/alicloud/universal_identity/jwt/gcp/cert/oci/kerberos)" json:"access-type")x");
    f("AccessKey", AccessKey,
      R"x(cli:"access-key" usage:"Access key (relevant only for access-type=access_key)" json:"access-key")x");
    f("CloudID", CloudID,
      R"x(cli:"cloud-id" usage:"The cloud identity (relevant only for access-type=azure_ad,aws_iam,alicloud,gcp,oci)" json:"cloud-id")x");
    // No tags are given for an embedded struct: its flag and JSON names come from its own type, so
    // a clash with a name in this list can be caused by a change made there.
    f.Embed("AzureCloudEnvironment", azureCloud);
    f("UIDToken", UIDToken,
      R"x(cli:"uid-token" usage:"The universal_identity token (relevant only for access-type=universal_identity)" json:"uid-token")x");
    f("UIDTokenBC", UIDTokenBC,
      R"x(cli:"uid_token" hidden:"true" usage:"The universal_identity token (relevant only for access-type=universal_identity)" json:"uid_token")x");
    f("JWT", JWT,
      R"x(cli:"jwt" usage:"The Json Web Token (relevant only for access-type=jwt/oidc)" json:"jwt")x");
    f("AdminPassword", AdminPassword,
      R"x(cli:"admin-password" usage:"Password (relevant only for access-type=password)" json:"admin-password")x");
    f("AdminEmail", AdminEmail,
      R"x(cli:"admin-email" usage:"Email (relevant only for access-type=password)" json:"admin-email")x");
    f("AccountId", AccountId,
      R"x(cli:"account-id" usage:"Account id (relevant only for access-type=password where the email address is associated with more than one account)" json:"account-id")x");
    f("OIDCSP", OIDCSP,
      R"x(cli:"oidc-sp" usage:"OIDC Service Provider (relevant only for access-type=oidc, inferred if empty), supported SPs: google, github" json:"-")x");
    f("LdapProxyUrl", LdapProxyUrl,
      R"x(cli:"ldap_proxy_url" usage:"Address URL for LDAP proxy (relevant only for access-type=ldap)" json:"-")x");
    f("Username", Username,
      R"x(cli:"username" usage:"LDAP username (relevant only for access-type=ldap)" json:"username")x");
    f("UsernameBC", UsernameBC,
      R"x(cli:"username-bc" hidden:"true" usage:"LDAP username (relevant only for access-type=ldap)" json:"ldap_username")x");
    f("Password", Password,
      R"x(cli:"password" usage:"LDAP password (relevant only for access-type=ldap)" json:"ldap-password")x");
    f("PasswordBC", PasswordBC,
      R"x(cli:"password-bc" hidden:"true" usage:"LDAP password (relevant only for access-type=ldap)" json:"ldap_password")x");
    f.Embed("GcpAudience", gcpAudience);
    f("K8SAuthConfigName", K8SAuthConfigName,
      R"x(cli:"k8s-auth-config-name" prefixed:"true" usage:"The K8S Auth config name (relevant only for access-type=k8s)" json:"k8s-auth-config-name")x");
    f("K8SServiceAccountToken", K8SServiceAccountToken,
      R"x(cli:"k8s-service-account-token" usage:"The K8S service account token" json:"k8s-service-account-token")x");
    f("CertFileName", CertFileName,
      R"x(cli:"cert-file-name" usage:"Name of the cert file to use (relevant only for access-type=cert)" json:"-")x");
    f("CertData", CertData,
      R"x(cli:"cert-data" usage:"Certificate data encoded in base64. Used if file was not provided. (relevant only for access-type=cert)" json:"cert-data")x");
    f("KeyFileName", KeyFileName,
      R"x(cli:"key-file-name" usage:"Name of the private key file to use (relevant only for access-type=cert)" json:"-")x");
    f("KeyData", KeyData,
      R"x(cli:"key-data" usage:"Private key data encoded in base64. Used if file was not provided.(relevant only for access-type=cert)" json:"key-data")x");
    f("SignedCertChallenge", SignedCertChallenge,
      R"x(cli:"signed-cert-challenge" usage:"Signed certificate challenge encoded in base64. (relevant only for access-type=cert)" json:"signed-cert-challenge")x");
    f("CertChallenge", CertChallenge,
      R"x(cli:"cert-challenge" usage:"Certificate challenge encoded in base64. (relevant only for access-type=cert)" json:"cert-challenge")x");
    f("OCIAuthType", OCIAuthType,
      R"x(cli:"oci-auth-type" dft:"apikey" usage:"The type of the OCI configuration to use [instance/apikey/resource] (relevant only for access-type=oci)" json:"oci-auth-type")x");
    f("OCIGroupOCIDs", OCIGroupOCIDs,
      R"x(cli:"oci-group-ocid" usage:"A list of Oracle Cloud IDs groups (relevant only for access-type=oci)" json:"oci-group-ocid")x");
    f("UseRemoteBrowser", UseRemoteBrowser,
      R"x(cli:"use-remote-browser" dft:"false" usage:"Returns a link to complete the authentication remotely (relevant only for access-type=saml/oidc)" json:"use-remote-browser")x");
    f.Embed("KerberosAuthParams", kerberos);
    f("GatewayURL", GatewayURL,
      R"x(cli:"gateway-url" usage:"Gateway URL relevant only for access-type=k8s/oauth2/saml/oidc/kerberos" json:"gateway-url")x");
    f("AuthViaGateway", AuthViaGateway,
      R"x(cli:"auth-via-gateway" dft:"false" usage:"Route the interactive OIDC/SAML browser login through the Gateway (gateway-url) instead of Morvelin Auth (relevant only for access-type=saml/oidc)" json:"auth-via-gateway")x");
    f("Debug", Debug,
      R"x(cli:"debug" dft:"false" usage:"Set to 'true' for a printout of the authorization jwts'" json:"debug")x");
    // Hidden and without usage text, so the help does not explain it, yet --otp is bound like the
    // other flags.
    f("OTP", OTP, R"x(cli:"otp" hidden:"true" json:"otp")x");
    // Alone among the flags named in this list it has omitempty, so an unset profile is left out
    // of the JSON instead of appearing as an empty string.
    f("Profile", Profile,
      R"x(cli:"profile" usage:"Use a CLI profile for authentication (located at $HOME/.morvelin/profiles)" json:"profile,omitempty")x");
    // Cmd is a base and not a member, so the cast picks that part of the object. Passing *this
    // uncast would hand over the Auth again, whose Reflect is the one running.
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "auth"; }
  std::string Endpoint() const { return "auth"; }
  std::string Desc() const override {
    return "Authenticate to the service and returns a token to be used as a profile to execute the CLI "
           "without "
           "the need for re-authentication";
  }
  std::string Text() const override {
    return "This command authenticate to the service and saves the temporary credentials, so that it can be "
           "used again (via the token) until they expire without the need for re-authenticate every time";
  }

  // curl marks a relayed run. PreRun and Run are told it by parameter, Output is not.
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
  void ClientConfig(std::vector<sdk::ClientOption> opts) override;

  // AuthCommand, as the relay and the rate limit read it.
  bool IsInteractiveLogin() const override;
  std::string AccessIDValue() const override { return AccessID; }
  std::string AdminEmailValue() const override { return AdminEmail; }
  std::string OIDCServiceProviderValue() const override { return OIDCSP; }

  // The access type as given is "oidc" or "saml".
  bool IsIdpInteractiveLogin() const;
  // The access id, else the admin e-mail, else the OIDC provider.
  std::string LoginIdentity() const;

  // The parameter rule of a direct login.
  Result<void> validateParams() const;

 private:
  Result<void> preRunProfile(const client::RunContext& ctx, bool curl);
  Result<void> preRunDirect(const client::RunContext& ctx, bool curl);
  void setupCurlContext(const client::RunContext& ctx);
  // Neither this nor readCertFiles is told whether the run is relayed. Keeping prompts and local
  // file reads out of a relayed run is therefore up to the code that calls them.
  Result<void> promptParams(const config::AccessType& canonical);
  Result<void> readCertFiles();

  // From here on the methods are const: a login cannot alter the flags or canonical_ and hands its
  // result back instead of storing it in out. What a login may change is the profile passed to it
  // by non-const reference.
  Result<config::ClientProfile> loginProfile(const config::AccessType& canonical) const;
  Result<AuthOutput> onlyGenerateLink(const std::string& gatewayURL, bool curl) const;
  // Takes the same arguments as relayLogin and gives the same kind of result, so the caller can
  // use either answer in the same way.
  Result<AuthOutput> authFromCachedSession(const std::string& relayURL, config::ClientProfile& p) const;
  Result<AuthOutput> relayLogin(const std::string& relayURL, config::ClientProfile& p) const;
  // Yields bare credentials, as does mintK8sOfflinePlaceholder; resultOf turns them into the
  // AuthOutput that the other login roads return directly.
  Result<config::Credentials> getTokenFromSaas(std::shared_ptr<sdk::Config> cfg, config::ClientProfile& p,
                                               bool curl) const;
  Result<config::Credentials> mintK8sOfflinePlaceholder(const sdk::Config& cfg,
                                                        const config::ClientProfile& p) const;
  // Returns a plain value and so has no way to report a failure; a result that must be refused is
  // refused by checkHandedOver.
  AuthOutput resultOf(const config::Credentials& creds, bool curl) const;
  // What the run prints of its result, judged as the ledger row declares
  // it before anything is printed or stored: the login link of a link-only
  // run; in relay context the second factor a reply asks for; otherwise
  // the platform's token.
  Result<void> checkHandedOver(const AuthOutput& o, bool curl) const;

  // The resolved access type, as opposed to the text in AccessType. IsIdpInteractiveLogin goes by
  // the text as given, so the two must not be swapped.
  config::AccessType canonical_;
};

void RegisterAuth(client::Registry& r);

}  // namespace morvelin::commands
