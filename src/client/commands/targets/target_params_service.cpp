/*
 * Turns the fields of the service target kinds into checked TargetDetails records. Control runs in
 * two steps: preRun settles secrets, defaults and spellings by changing the params object in
 * place, then buildTargetDetails copies the settled fields into the member of a fresh record that
 * belongs to the kind. The order matters, since Ping's empty ports and Salesforce's flow name get
 * their final form only in preRun. Except for Atlassian's, the builders finish in checked(), which
 * hands over the record even when validation refuses it. Atlassian's builder adds a cloud ID
 * lookup, and its connection can be tested live.
 */
#include "client/commands/targets/target_params_service.h"

#include <algorithm>
#include <cctype>

#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/utils/netip.h"
#include "client/commands/targets/live_check.h"
#include "platform/common.h"
#include "targets/atlassian.h"
#include "targets/atlassian_connection.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

namespace {

// The kind's record as the one member of fresh details, checked by its row.
Result<void> checked(std::string_view type, TargetDetails d, TargetDetails& out) {
  // Validation must read d before the move, which leaves d without its contents. The record
  // reaches `out` whatever the result, so a caller that gets an error still holds the refused
  // details.
  auto r = targets::ValidateTargetRequiredParams(type, &d);
  out = std::move(d);
  return r;
}

// One secret: given on the command line it warns (in relay context too when
// `warnAlways`); missing, it is asked without echo, or refused with
// `missing` in relay context.
Result<void> secretOrPrompt(std::string& value, std::string_view prompt, std::string_view missing, bool& warn,
                            bool curl, bool warnAlways = true) {
  if (!value.empty()) {
    // With curl true, a given Artifactory password leaves warn untouched because that caller
    // passes warnAlways as false, while an Okta token given the same way sets it. The flag is
    // raised here and never cleared, so an earlier warning survives.
    if (!curl || warnAlways) warn = true;
    return {};
  }
  // Relay context has to fail before the prompt below, which would otherwise wait for someone to
  // type.
  if (curl) return Fail(Error(std::string(missing)));
  auto answer = clicommon::PromptPassword(prompt);
  if (!answer) return Fail(answer.error());
  value = *answer;
  return {};
}

}  // namespace

// ---- artifactory -----------------------------------------------------------------

Result<void> ArtifactoryTargetParams::preRun(bool& warn, bool curl) {
  return secretOrPrompt(AdminPwd, "Artifactory-admin-pwd:", "Invalid Artifactory Target Details", warn, curl,
                        false);
}

Result<void> ArtifactoryTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& a = d.ArtifactoryTargetDetails.emplace();
  a.ArtifactoryAdminUsername = AdminName;
  a.ArtifactoryAdminApiKey = AdminPwd;
  a.ArtifactoryBaseURL = BaseUrl;
  return checked("artifactory", std::move(d), out);
}

// ---- github and gitlab -------------------------------------------------------------

Result<void> GithubTargetArgs::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  // The braces fill the record by position, so the values must stay in the order in which the
  // record declares its fields. The same holds for the other builders that assign a braced list.
  d.GithubTargetDetails.emplace() = {AppId, AppPrivateKey, BaseUrl};
  return checked("github", std::move(d), out);
}

Result<void> GitlabTargetArgs::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& g = d.GitlabTargetDetails.emplace();
  g.GitlabAccessToken = GitlabAccessToken;
  g.GitlabURL = GitlabUrl;
  g.GitlabCertificate = GitlabCertificate;
  return checked("gitlab", std::move(d), out);
}

// ---- cloudflare, keycloak, okta ----------------------------------------------------

Result<void> CloudflareTargetParams::preRun(bool& warn, bool curl) {
  return secretOrPrompt(ApiToken, "Cloudflare API Token:", "missing required parameter - api token", warn, curl);
}

Result<void> CloudflareTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.CloudflareTargetDetails.emplace() = {AccountID, ApiToken};
  return checked("cloudflare", std::move(d), out);
}

Result<void> KeycloakTargetParams::preRun(bool& warn, bool curl) {
  return secretOrPrompt(ClientSecret, "Keycloak Client Secret:", "missing required parameter - client secret", warn,
                        curl);
}

Result<void> KeycloakTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.KeycloakTargetDetails.emplace() = {URL, Realm, ClientID, ClientSecret};
  return checked("keycloak", std::move(d), out);
}

Result<void> OktaTargetParams::preRun(bool& warn, bool curl) {
  return secretOrPrompt(ApiToken, "Okta API Token:", "missing required parameter - api token", warn, curl);
}

Result<void> OktaTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.OktaTargetDetails.emplace() = {URL, ApiToken};
  return checked("okta", std::move(d), out);
}

// ---- ping ----------------------------------------------------------------------------

Result<void> PingTargetDetails::preRun(bool& warn, bool curl) {
  // The password is settled before the URL, user and ports are looked at, so a run with several
  // bad fields reports the password first and may prompt before it rejects the URL.
  if (!UserPassword.empty()) {
    warn = true;
  } else {
    auto pw = readSecret("User Password", curl);
    if (!pw) return Fail("password must not be empty, Error: {}", pw.error().Message());
    UserPassword = *pw;
  }
  if (PingURL.empty()) return Fail("ping-url must not be empty");
  if (!utils::ValidateInternalUrl(PingURL)) return Fail("invalid PingFederate URL");
  if (PrivilegedUser.empty()) return Fail("privileged-user must not be empty");
  // A port given as an empty string falls back to the default, so \"\" becomes 9999 here and 9031
  // below. Other text must parse as a base 10 integer: 8443 passes, 84x3 is refused. The parsed
  // number is dropped and the port stays a string.
  if (AdministrativePort.empty()) {
    AdministrativePort = "9999";
  } else if (!strconv::ParseInt(AdministrativePort, 10, 64)) {
    return Fail("invalid administrative port, must be integer");
  }
  if (AuthorizationPort.empty()) {
    AuthorizationPort = "9031";
  } else if (!strconv::ParseInt(AuthorizationPort, 10, 64)) {
    return Fail("invalid authorization port, must be integer");
  }
  return {};
}

types::PingTargetDetails PingTargetDetails::GetPingTargetDetails() const {
  return {PingURL, PrivilegedUser, UserPassword, AdministrativePort, AuthorizationPort};
}

Result<void> PingTargetDetails::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.PingTargetDetails = GetPingTargetDetails();
  return checked("ping", std::move(d), out);
}

// ---- rabbitmq ------------------------------------------------------------------------

Result<void> RabbitMQTargetPassword::preRun(bool& warn, bool curl) {
  // Relay context is handled first and apart: a given password passes without a warning and a
  // missing one is refused. Outside it, a given password warns and a missing one is prompted for.
  // Create and update share this method through the Password member.
  if (curl) {
    if (RabbitmqServerPassword.empty()) return Fail("rabbitmq server password must not be empty");
    return {};
  }
  if (!RabbitmqServerPassword.empty()) {
    warn = true;
    return {};
  }
  auto pw = clicommon::PromptPassword("RabbitMQ Password:");
  if (!pw) return Fail(pw.error());
  RabbitmqServerPassword = *pw;
  return {};
}

template <bool Creating>
Result<void> RabbitMQTargetDetailsOf<Creating>::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.RabbitMQTargetDetails.emplace() = {RabbitmqServerUser, Password.RabbitmqServerPassword, RabbitmqServerURI};
  return checked("rabbitmq", std::move(d), out);
}
// The template's builder is defined in this source file, so both variants must be instantiated
// here, after the definition, for other units to link against them.
template struct RabbitMQTargetDetailsOf<true>;
template struct RabbitMQTargetDetailsOf<false>;

// ---- salesforce ----------------------------------------------------------------------

Result<std::string> loadKeyData(const std::string& path) {
  auto data = loadFile(path);
  if (!data) return Fail("failed to load private key: {}", data.error().Message());
  // The parse serves only as a check that the text is a usable PEM private key, and its result is
  // not used further. What is returned is the Base64 of the file's text as read, so a 1704-byte
  // file gives 2272 characters.
  auto key = crypto_ex::SharedCryptoAdapter().Rsa()->ConvertPrivateKeyFromPEM(crypto_ex::AsBytes(*data));
  if (!key) return Fail("failed to load private key: {}", key.error().Message());
  return urlx::Base64StdEncode(*data);
}

Result<void> SalesforceTargetArgs::preRun(bool&, bool curl) {
  // Outside relay context a named file wins over data given directly, because its contents
  // overwrite CACertData. The private key below follows the same rule. A file that cannot be
  // loaded ends preRun at once.
  if (!curl && !CACertFileName.empty()) {
    MORVELIN_TRY(cert, loadCertData(CACertFileName));
    CACertData = std::move(cert);
  }
  if (!curl && !AppPrivateKeyFileName.empty()) {
    MORVELIN_TRY(key, loadKeyData(AppPrivateKeyFileName));
    AppPrivateKeyData = std::move(key);
  }
  // Any letter case is accepted: jwt becomes JWT before the comparison. The upper-case form stays
  // in the field, and buildTargetDetails stores it as AuthFlow. The unsigned char parameter keeps
  // toupper defined for bytes above 127.
  std::transform(AuthFlowType.begin(), AuthFlowType.end(), AuthFlowType.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  if (AuthFlowType != "USER-PASSWORD" && AuthFlowType != "JWT") {
    return Fail("auth-flow must be either 'jwt' or 'user-password'");
  }
  // Certificate and name go together: both or neither pass. A name alone fails on the first check,
  // a certificate alone on the second.
  const bool certGiven = !CACertFileName.empty() || !CACertData.empty();
  if (!CACertName.empty() && !certGiven) return Fail("Must provide the CA certificate along with the certificate name");
  if (certGiven && CACertName.empty()) return Fail("Must provide the CA certificate name along with the certificate data");
  return {};
}

Result<void> SalesforceTargetArgs::buildTargetDetails(TargetDetails& out) {
  std::string cert, key;
  // The data fields hold Base64 of PEM text, while the record takes the decoded bytes. Empty data
  // skips decoding and leaves the record's field empty. A decoding error returns before checked(),
  // so `out` stays as the caller passed it.
  if (!CACertData.empty()) {
    auto c = urlx::Base64StdDecode(CACertData);
    if (!c) return Fail("cannot decode cert data: {}", c.error().Message());
    cert = std::move(*c);
  }
  if (!AppPrivateKeyData.empty()) {
    auto k = urlx::Base64StdDecode(AppPrivateKeyData);
    if (!k) return Fail("cannot decode key data: {}", k.error().Message());
    key = std::move(*k);
  }
  TargetDetails d;
  auto& s = d.SalesforceTargetDetails.emplace();
  s.AuthFlow = AuthFlowType;
  s.TenantUrl = TenantUrl;
  s.ClientId = ClientId;
  s.Username = Email;
  s.ClientSecret = ClientSecret;
  s.Password = Password;
  s.SecurityToken = SecurityToken;
  s.AppPrivateKey.assign(key.begin(), key.end());
  s.CACertData.assign(cert.begin(), cert.end());
  s.CACertName = CACertName;
  return checked("salesforce", std::move(d), out);
}

// ---- f5-big-ip -----------------------------------------------------------------------

Result<void> F5BigIpTargetPassword::preRun(bool& warn, bool curl) {
  // The rules match the RabbitMQ password's: relay context neither prompts nor warns, and a
  // password given outside it sets the warning.
  if (curl) {
    if (Password.empty()) return Fail("f5-big-ip password must not be empty");
    return {};
  }
  if (!Password.empty()) {
    warn = true;
    return {};
  }
  auto pw = clicommon::PromptPassword("F5 BIG-IP Password:");
  if (!pw) return Fail(pw.error());
  Password = *pw;
  return {};
}

template <bool Creating>
Result<void> F5BigIpTargetDetailsOf<Creating>::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.F5BigIpTargetDetails.emplace() = {Url, Username, Secret.Password};
  return checked("f5-big-ip", std::move(d), out);
}
template struct F5BigIpTargetDetailsOf<true>;
template struct F5BigIpTargetDetailsOf<false>;

// ---- atlassian -----------------------------------------------------------------------

std::function<Result<std::string>(const std::string&)> resolveAtlassianCloudID = [](const std::string& site) {
  // The lookup goes through a replaceable function object, so assigning another callable changes
  // what the Atlassian builder uses throughout the process.
  return targets::ResolveAtlassianCloudID(site);
};

Result<void> AtlassianTargetArgs::buildTargetDetails(TargetDetails& out) {
  auto lowered = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  types::AtlassianTargetDetails a;
  a.AtlassianDeploymentType = lowered(platform::TrimSpace(AtlassianDeploymentType));
  a.AtlassianAuthType = lowered(platform::TrimSpace(AtlassianAuthType));
  a.AtlassianProducts = targets::NormalizeAtlassianProducts(AtlassianProducts);
  a.AtlassianURL = platform::TrimSpace(AtlassianURL);
  a.AtlassianCloudID = platform::TrimSpace(AtlassianCloudID);
  a.AtlassianEmail = platform::TrimSpace(AtlassianEmail);
  a.AtlassianToken = platform::TrimSpace(AtlassianToken);
  a.AtlassianClientID = platform::TrimSpace(AtlassianClientID);
  a.AtlassianClientSecret = platform::TrimSpace(AtlassianClientSecret);
  a.AtlassianJiraURL = platform::TrimSpace(AtlassianJiraURL);
  a.AtlassianJiraToken = platform::TrimSpace(AtlassianJiraToken);
  a.AtlassianConfluenceURL = platform::TrimSpace(AtlassianConfluenceURL);
  a.AtlassianConfluenceToken = platform::TrimSpace(AtlassianConfluenceToken);
  a.AtlassianCACertificate = platform::TrimSpace(AtlassianCACertificate);
  a.AtlassianAutomationKey = platform::TrimSpace(AtlassianAutomationKey);
  TargetDetails d;
  d.AtlassianTargetDetails = a;
  // Required fields are checked before the lookup, so an incomplete record never triggers it.
  // checked() does not fit here because the record is still needed in d for the cloud ID step.
  if (auto r = targets::ValidateTargetRequiredParams("atlassian", &d); !r) {
    out = std::move(d);
    return r;
  }
  auto& record = *d.AtlassianTargetDetails;
  // The deployment type comes from the normalized details, since the user may have left the typed
  // field empty. A cloud ID that was given is kept and skips the lookup.
  if (record.AtlassianCloudID.empty() &&
      targets::NormalizeAtlassianDetails(record).AtlassianDeploymentType == "cloud") {
    auto id = resolveAtlassianCloudID(record.AtlassianURL);
    if (!id) {
      // As with a refused record, the caller receives the details when the lookup fails, here with
      // the cloud ID still empty.
      out = std::move(d);
      return Fail(id.error());
    }
    record.AtlassianCloudID = *id;
  }
  out = std::move(d);
  return {};
}

Result<void> AtlassianTargetArgs::validateConnection(sdk::Client& client, const std::string& name, bool creating,
                                                     TargetDetails& details) {
  MORVELIN_TRY(allowed, CallerMayRunLiveValidation(client, name, creating ? "create" : "update"));
  // A caller who may not run the live test gets success without one, so success does not prove
  // that the connection works. An error from the permission query itself is returned by the line
  // above.
  if (!allowed) return {};
  return targets::validateTargetByType("atlassian", &details, false);
}

}  // namespace morvelin::commands
