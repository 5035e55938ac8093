// The parameter types of the service target kinds: Artifactory, GitHub,
// GitLab, Cloudflare, Keycloak, Okta, PingFederate, RabbitMQ, Salesforce and
// F5 BIG-IP. They keep the contract of target_params.h. A secret missing from
// the command line is asked without echo, or refused in relay context; one
// given there sets the credentials warning.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/commands/common/code_host_target_args.h"
#include "client/commands/targets/target_params.h"

namespace morvelin::commands {

// A star at the start of a cli tag marks a required flag, and a single letter before the comma is
// its short form: \"*b,base-url\" is required and can be written as -b. All three flags here are
// required, so preRun's prompt matters when the password is given empty.
struct ArtifactoryTargetParams {
  static constexpr targetKind kKind = targetKind::Artifactory;
  std::string BaseUrl;
  std::string AdminName;
  std::string AdminPwd;
  void Reflect(reflect::DeferredFields auto& f) {
    f("BaseUrl", BaseUrl,
      R"(cli:"*b,base-url" usage:"Artifactory REST URL, must end with artifactory postfix" json:"base-url")");
    f("AdminName", AdminName, R"(cli:"*a,artifactory-admin-name" usage:"Admin name" json:"artifactory-admin-name")");
    f("AdminPwd", AdminPwd,
      R"(cli:"*p,artifactory-admin-pwd" usage:"Admin API Key/Password" json:"artifactory-admin-pwd")");
  }
  // Must run before buildTargetDetails, which copies AdminPwd as it stands. The prompt's answer is
  // written into AdminPwd itself, so nothing has to be passed between the two calls.
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// The fields and their flags come from the GithubTargetFields base, so a flag is added there and
// then copied in buildTargetDetails.
struct GithubTargetArgs : GithubTargetFields<false> {
  static constexpr targetKind kKind = targetKind::Github;
  // Only the app ID and private key take part in this step. BaseUrl goes unexamined until
  // buildTargetDetails hands the whole record to validation.
  Result<void> preRun(bool& warn, bool curl) { return verifyGithubTargetParameters(AppId, AppPrivateKey, warn, curl); }
  Result<void> buildTargetDetails(TargetDetails& out);
};

struct GitlabTargetArgs : GitlabTargetFields<false> {
  static constexpr targetKind kKind = targetKind::Gitlab;
  // Does nothing and succeeds, so the inherited fields reach buildTargetDetails exactly as given,
  // and validation of the finished record is where a missing value can be refused.
  Result<void> preRun(bool&, bool) { return {}; }
  Result<void> buildTargetDetails(TargetDetails& out);
};

// Neither flag is starred, so a command without a token still gets as far as preRun, which prompts
// for it or refuses in relay context. The account ID has no prompt and is left to the validation
// in buildTargetDetails.
struct CloudflareTargetParams {
  static constexpr targetKind kKind = targetKind::Cloudflare;
  std::string AccountID;
  std::string ApiToken;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountID", AccountID, R"(cli:"account-id" usage:"Cloudflare account ID" json:"account-id")");
    // The json name matches the flag name here, so a relay request and a command line spell the
    // field alike. Renaming one without the other would break that match.
    f("ApiToken", ApiToken, R"(cli:"api-token" usage:"Cloudflare API token" json:"api-token")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// Of the four fields only ClientSecret is handled in preRun. URL, realm and client ID go into the
// record as given, where validation sees them together with the secret.
struct KeycloakTargetParams {
  static constexpr targetKind kKind = targetKind::Keycloak;
  std::string URL;
  std::string Realm;
  std::string ClientID;
  std::string ClientSecret;
  void Reflect(reflect::DeferredFields auto& f) {
    f("URL", URL, R"(cli:"url" usage:"Keycloak URL" json:"url")");
    f("Realm", Realm, R"(cli:"realm" usage:"Keycloak realm" json:"realm")");
    f("ClientID", ClientID, R"(cli:"client-id" usage:"Keycloak service account client ID" json:"client-id")");
    f("ClientSecret", ClientSecret,
      R"(cli:"client-secret" usage:"Keycloak service account client secret" json:"client-secret")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// Works like the Cloudflare parameters: a missing token is prompted for with its own text or
// refused with the same message, and a given one sets the warning in relay context too.
struct OktaTargetParams {
  static constexpr targetKind kKind = targetKind::Okta;
  std::string URL;
  std::string ApiToken;
  void Reflect(reflect::DeferredFields auto& f) {
    f("URL", URL, R"(cli:"url" usage:"Okta URL" json:"url")");
    f("ApiToken", ApiToken, R"(cli:"api-token" usage:"Okta API token" json:"api-token")");
  }
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
};

// A PingFederate server. The password flag is required, so it is asked only
// when given empty.
struct PingTargetDetails {
  // The command layer reads the kind from this constant, which has to agree with the kind name
  // \"ping\" that buildTargetDetails passes to validation.
  static constexpr targetKind kKind = targetKind::Ping;
  std::string PingURL;
  std::string PrivilegedUser;
  std::string UserPassword;
  // The default ports are written three times: here for an object built in code, in the dft tags
  // for the flags, and in preRun for a port given as an empty string. A change to one must be made
  // in all three places.
  std::string AdministrativePort = "9999";
  std::string AuthorizationPort = "9031";
  void Reflect(reflect::DeferredFields auto& f) {
    f("PingURL", PingURL, R"(cli:"*u,ping-url" usage:"Ping URL" json:"ping-url")");
    f("PrivilegedUser", PrivilegedUser,
      R"(cli:"*s,privileged-user" usage:"Ping Federate privileged user" json:"privileged-user")");
    f("UserPassword", UserPassword,
      R"(cli:"*p,password" usage:"Ping Federate privileged user password" json:"password")");
    f("AdministrativePort", AdministrativePort,
      R"(cli:"i,administrative-port" dft:"9999" usage:"Ping Federate administrative port" json:"administrative-port")");
    f("AuthorizationPort", AuthorizationPort,
      R"(cli:"j,authorization-port" dft:"9031" usage:"Ping Federate authorization port" json:"authorization-port")");
  }
  // Checks the fields in a fixed order and stops at the first failure: password, URL, privileged
  // user, administrative port, authorization port. By the time it succeeds, both ports are
  // non-empty and parse as integers.
  Result<void> preRun(bool& warn, bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
  // The return type is the record in namespace types, not this struct of the same name, so the
  // qualifier is needed. It copies the current fields without checking them, so ports are
  // defaulted and verified only if preRun has run.
  types::PingTargetDetails GetPingTargetDetails() const;
};

// Kept as a struct of its own so that the create and update variants can embed one password flag
// with one set of rules. The flag is not starred, which lets preRun ask for a missing password.
struct RabbitMQTargetPassword {
  std::string RabbitmqServerPassword;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RabbitmqServerPassword", RabbitmqServerPassword,
      R"(cli:"pwd" usage:"RabbitMQ server password" json:"rabbitmq-server-password")");
  }
  Result<void> preRun(bool& warn, bool curl);
};

// The user and URI are required flags on create only.
template <bool Creating>
struct RabbitMQTargetDetailsOf {
  // Both variants carry the same kind. Creating changes only which flags Reflect marks as
  // required, while the fields, the password step and the builder stay the same.
  static constexpr targetKind kKind = targetKind::RabbitMQ;
  std::string RabbitmqServerUser;
  RabbitMQTargetPassword Password;
  std::string RabbitmqServerURI;
  void Reflect(reflect::DeferredFields auto& f) {
    // The branches differ only in the star on user and uri: \"*user\" on create, \"user\" on
    // update. The names, json keys and field order must be kept equal in both, or the two commands
    // would drift apart.
    if constexpr (Creating) {
      f("RabbitmqServerUser", RabbitmqServerUser,
        R"(cli:"*user" usage:"RabbitMQ server user" json:"rabbitmq-server-user")");
      f.Embed("RabbitMQTargetPassword", Password);
      f("RabbitmqServerURI", RabbitmqServerURI, R"(cli:"*uri" usage:"RabbitMQ server URI" json:"rabbitmq-server-uri")");
    } else {
      f("RabbitmqServerUser", RabbitmqServerUser,
        R"(cli:"user" usage:"RabbitMQ server user" json:"rabbitmq-server-user")");
      f.Embed("RabbitMQTargetPassword", Password);
      f("RabbitmqServerURI", RabbitmqServerURI, R"(cli:"uri" usage:"RabbitMQ server URI" json:"rabbitmq-server-uri")");
    }
  }
  // The password is the only field settled before the build. An update without a user or URI
  // therefore passes this step and meets the validation in buildTargetDetails.
  Result<void> preRun(bool& warn, bool curl) { return Password.preRun(warn, curl); }
  Result<void> buildTargetDetails(TargetDetails& out);
};
using RabbitMQTargetDetails = RabbitMQTargetDetailsOf<true>;
using UpdateRabbitMQTargetDetails = RabbitMQTargetDetailsOf<false>;

// A Salesforce tenant reached through a connected app, by the JWT flow (the
// app's RSA key) or the user-password flow. Files are read outside relay
// context only.
struct SalesforceTargetArgs {
  // Certificate and key each have two sources, a file name and Base64 data. preRun reduces them to
  // the data form by loading the file, and buildTargetDetails reads only the data.
  static constexpr targetKind kKind = targetKind::Salesforce;
  std::string TenantUrl;
  std::string ClientId;
  std::string Email;
  // Holds the flow as typed until preRun, then in upper case: user-password becomes USER-PASSWORD.
  // Code that compares this field has to know on which side of preRun it runs.
  std::string AuthFlowType;
  std::string ClientSecret;
  std::string AppPrivateKeyFileName;
  // Carries Base64 of the PEM text, not the PEM itself. loadKeyData produces the same form, so
  // buildTargetDetails decodes a key from a file and one given directly in the same way.
  std::string AppPrivateKeyData;
  std::string Password;
  std::string SecurityToken;
  std::string CACertFileName;
  std::string CACertData;
  // Valid only together with a certificate. preRun refuses a name without a certificate and a
  // certificate without a name, but accepts a target that has neither.
  std::string CACertName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TenantUrl", TenantUrl, R"(cli:"*u,tenant-url" usage:"Url of the Salesforce tenant" json:"tenant-url")");
    f("ClientId", ClientId,
      R"(cli:"*i,client-id" usage:"Client ID of the oauth2 app to use for connecting to Salesforce" json:"client-id")");
    f("Email", Email,
      R"(cli:"*e,email" usage:"The email of the user attached to the oauth2 app used for connecting to Salesforce" json:"email")");
    // The x in the raw string delimiter is needed because the usage text ends in a parenthesis
    // followed by a quote, which would close a plain raw string early. The neighbouring tags that
    // use x have the same ending.
    f("AuthFlowType", AuthFlowType,
      R"x(cli:"*a,auth-flow" usage:"type of the auth flow ('jwt' / 'user-password')" json:"auth-flow")x");
    f("ClientSecret", ClientSecret,
      R"x(cli:"s,client-secret" usage:"Client secret of the oauth2 app to use for connecting to Salesforce (required for password flow)" json:"client-secret")x");
    // The file name fields have the json name \"-\", unlike their data counterparts, so a relay
    // request is meant to carry the Base64 data rather than a path.
    f("AppPrivateKeyFileName", AppPrivateKeyFileName,
      R"x(cli:"f,app-private-key-file-name" usage:"Name of the of file containing a PEM private key of the connected app (relevant for JWT auth only)" json:"-")x");
    f("AppPrivateKeyData", AppPrivateKeyData,
      R"x(cli:"app-private-key-data" usage:"Base64 encoded PEM of the connected app private key (relevant for JWT auth only)" json:"app-private-key-data")x");
    f("Password", Password,
      R"x(cli:"p,password" usage:"The password of the user attached to the oauth2 app used for connecting to Salesforce  (required for user-password flow)" json:"password")x");
    f("SecurityToken", SecurityToken,
      R"x(cli:"o,security-token" usage:"The security token of the user attached to the oauth2 app used for connecting to Salesforce  (required for user-password flow)" json:"security-token")x");
    f("CACertFileName", CACertFileName,
      R"(cli:"ca-cert-file-name" usage:"Name of a file containing a PEM certificate to use when uploading new key to Salesforce" json:"-")");
    f("CACertData", CACertData,
      R"(cli:"ca-cert-data" usage:"Base64 encoded PEM cert to use when uploading a new key to Salesforce. Used if file name was not provided." json:"ca-cert-data")");
    f("CACertName", CACertName,
      R"(cli:"ca-cert-name" usage:"name of the certificate in Salesforce tenant to use when uploading new key" json:"ca-cert-name")");
  }
  // Runs in three steps whose order counts: files are loaded into the data fields, the flow name
  // is normalized and checked, and the certificate is matched with its name. A failed load is
  // reported before a wrong flow name.
  Result<void> preRun(bool& warn, bool curl);
  // Decodes the certificate first and then the key, so when both are malformed the certificate's
  // error is the one returned. Secrets needed by only one flow are copied whatever the flow is.
  Result<void> buildTargetDetails(TargetDetails& out);
};

// The standard Base64 of a PEM RSA private key file (the file's text).
Result<std::string> loadKeyData(const std::string& path);

// Shared by the create and update variants through their Secret member, so a change to the flag or
// its rules reaches both commands.
struct F5BigIpTargetPassword {
  std::string Password;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Password", Password, R"(cli:"password" usage:"F5 BIG-IP password" json:"password")");
  }
  Result<void> preRun(bool& warn, bool curl);
};

// The URL and user name are required flags on create only; the details are
// checked on both.
template <bool Creating>
struct F5BigIpTargetDetailsOf {
  static constexpr targetKind kKind = targetKind::F5BigIp;
  std::string Url;
  std::string Username;
  F5BigIpTargetPassword Secret;
  void Reflect(reflect::DeferredFields auto& f) {
    // Only the star differs between the branches, as in \"*u,url\" against \"u,url\". The short
    // form u exists in both, so the same command line spelling works for create and update.
    if constexpr (Creating) {
      f("Url", Url, R"(cli:"*u,url" usage:"F5 BIG-IP target URL" json:"url")");
      f("Username", Username,
        R"(cli:"*username" usage:"F5 username with permission to manage certificate" json:"username")");
    } else {
      f("Url", Url, R"(cli:"u,url" usage:"F5 BIG-IP target URL" json:"url")");
      f("Username", Username,
        R"(cli:"username" usage:"F5 username with permission to manage certificate" json:"username")");
    }
    // Stands outside the branches because the password flag is the same for create and update. It
    // is optional to the parser in both, and preRun decides what a missing one means.
    f.Embed("F5BigIpTargetPassword", Secret);
  }
  Result<void> preRun(bool& warn, bool curl) { return Secret.preRun(warn, curl); }
  Result<void> buildTargetDetails(TargetDetails& out);
};
using F5BigIpTargetDetails = F5BigIpTargetDetailsOf<true>;
using UpdateF5BigIpTargetDetails = F5BigIpTargetDetailsOf<false>;

// An Atlassian site: Jira and Confluence on Atlassian Cloud or on a
// customer's Data Center servers. Its fields are cleaned up before the
// check; a Cloud target without a cloud ID gets the one its site resolves
// to; before the platform call the connection is tested live when the
// caller may run that test.
struct AtlassianTargetArgs {
  static constexpr targetKind kKind = targetKind::Atlassian;
  // May stay empty, in which case the type is derived from the other fields. Whitespace and letter
  // case do not matter: \" Cloud \" is stored as cloud.
  std::string AtlassianDeploymentType;
  std::string AtlassianAuthType;
  // The flag can be repeated, one product each time, which is why this is a list. It is normalized
  // on its way into the record, while this member keeps what was typed.
  std::vector<std::string> AtlassianProducts;
  std::string AtlassianURL;
  // An ID given here is used as is and skips the site lookup. After changing the site URL, clear
  // it or supply the new one, or the record keeps pointing at the old ID.
  std::string AtlassianCloudID;
  std::string AtlassianEmail;
  std::string AtlassianToken;
  std::string AtlassianClientID;
  std::string AtlassianClientSecret;
  std::string AtlassianJiraURL;
  std::string AtlassianJiraToken;
  std::string AtlassianConfluenceURL;
  std::string AtlassianConfluenceToken;
  // Goes into the record as the given Base64 text with only the outer whitespace trimmed.
  // Salesforce's certificate differs, since its builder decodes the data first.
  std::string AtlassianCACertificate;
  std::string AtlassianAutomationKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AtlassianDeploymentType", AtlassianDeploymentType,
      R"x(cli:"atlassian-deployment-type" usage:"Atlassian deployment type [cloud/data_center]. When empty, a site URL under the Atlassian Cloud domain or a cloud auth type means cloud, anything else data_center" json:"atlassian-deployment-type")x");
    f("AtlassianAuthType", AtlassianAuthType,
      R"x(cli:"atlassian-auth-type" usage:"Atlassian auth type [oauth/service_account_token/user_api_token/pat]. oauth, service_account_token and user_api_token are for cloud, pat is for data center. On cloud, the scanner reads only user_api_token for now; oauth and service_account_token can be saved but are not scanned yet. Default: user_api_token on cloud, pat on data center" json:"atlassian-auth-type")x");
    f("AtlassianProducts", AtlassianProducts,
      R"x(cli:"atlassian-products" usage:"Atlassian products to connect to on cloud [jira/confluence] (default: both). On data center the products follow the URLs that are set. To specify multiple products use argument multiple times: --atlassian-products jira --atlassian-products confluence" json:"atlassian-products")x");
    f("AtlassianURL", AtlassianURL,
      R"x(cli:"atlassian-url" usage:"Atlassian Cloud site base URL (https://<site> under the Atlassian Cloud domain). On data center it is read as the Jira URL when --atlassian-jira-url is not set; prefer --atlassian-jira-url" json:"atlassian-url")x");
    f("AtlassianCloudID", AtlassianCloudID,
      R"x(cli:"atlassian-cloud-id" usage:"Atlassian Cloud ID of the site. When set, it is used as is, also after a site URL change. When empty, it is resolved from the site URL. Relevant only for cloud" json:"atlassian-cloud-id")x");
    f("AtlassianEmail", AtlassianEmail,
      R"x(cli:"atlassian-email" usage:"Atlassian account email paired with a user API token. Relevant only for auth type user_api_token" json:"atlassian-email")x");
    f("AtlassianToken", AtlassianToken,
      R"x(cli:"atlassian-token" usage:"Atlassian Cloud service account API token or user API token, for auth types service_account_token and user_api_token. On data center it is read as the Jira token with --atlassian-url when --atlassian-jira-url and --atlassian-jira-token are not set; prefer --atlassian-jira-token" json:"atlassian-token")x");
    f("AtlassianClientID", AtlassianClientID,
      R"x(cli:"atlassian-client-id" usage:"Atlassian OAuth 2.0 service account client ID, as listed under the service accounts of the organization's Atlassian administration. Relevant only for auth type oauth" json:"atlassian-client-id")x");
    f("AtlassianClientSecret", AtlassianClientSecret,
      R"x(cli:"atlassian-client-secret" usage:"Atlassian OAuth 2.0 service account client secret. Relevant only for auth type oauth" json:"atlassian-client-secret")x");
    f("AtlassianJiraURL", AtlassianJiraURL,
      R"x(cli:"atlassian-jira-url" usage:"Jira Data Center base URL. Relevant only for data center" json:"atlassian-jira-url")x");
    f("AtlassianJiraToken", AtlassianJiraToken,
      R"x(cli:"atlassian-jira-token" usage:"Jira Data Center personal access token. Relevant only for data center" json:"atlassian-jira-token")x");
    f("AtlassianConfluenceURL", AtlassianConfluenceURL,
      R"x(cli:"atlassian-confluence-url" usage:"Confluence Data Center base URL. Relevant only for data center" json:"atlassian-confluence-url")x");
    f("AtlassianConfluenceToken", AtlassianConfluenceToken,
      R"x(cli:"atlassian-confluence-token" usage:"Confluence Data Center personal access token. Relevant only for data center" json:"atlassian-confluence-token")x");
    f("AtlassianCACertificate", AtlassianCACertificate,
      R"x(cli:"atlassian-ca-certificate" usage:"CA certificate (base64-encoded PEM) of a Data Center site signed by a private CA. Relevant only for data center" json:"atlassian-ca-certificate")x");
    f("AtlassianAutomationKey", AtlassianAutomationKey,
      R"x(cli:"atlassian-automation-key" usage:"Optional Automation REST API key (Jira settings > System > Automation > API keys) so the scan can read the automation rules; without it they are reported as not read. Relevant only for cloud" json:"atlassian-automation-key")x");
  }
  // Asks for nothing and raises no warning. Which token or secret applies depends on the
  // deployment and auth type, so the fields go as given to buildTargetDetails, which cleans them
  // and runs the validation.
  Result<void> preRun(bool&, bool) { return {}; }
  // Can do more than copy: for a cloud target without a cloud ID it runs the site lookup, so it
  // may fail for reasons outside the fields. The cleaned values go into the record, and the
  // members here keep their original text.
  Result<void> buildTargetDetails(TargetDetails& out);
  // validateAtlassianConnection: the live test when the caller may run it.
  Result<void> validateConnection(sdk::Client& client, const std::string& name, bool creating, TargetDetails& details);
};

// The cloud ID lookup the Atlassian builder calls.
extern std::function<Result<std::string>(const std::string& siteURL)> resolveAtlassianCloudID;

}  // namespace morvelin::commands
