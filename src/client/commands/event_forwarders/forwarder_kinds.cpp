#include "client/commands/event_forwarders/forwarder_kinds.h"

#include "cli/request_uri.h"
#include "client/commands/common/util.h"
#include "client/commands/event_forwarders/forwarder_common.h"
#include "client/config/weburl.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "remote/ssh/keys.h"

namespace morvelin::commands {

namespace {

constexpr forwarderKindRow kKinds[] = {
    {forwarderKind::Webhook, "webhook", "Create a new Webhook Event Forwarder", "Update Webhook Event Forwarder",
     "NCRKGD", "NWCKEGVD", true},
    {forwarderKind::Slack, "slack", "Create a new Slack Event Forwarder", "Update Slack Event Forwarder", "NKCRGD",
     "NWKCEGVD", true},
    {forwarderKind::Email, "email", "Create a new Email Event Forwarder", "Update Email Event Forwarder", "NCKRGD",
     "NWCKEVD", false},
    {forwarderKind::ServiceNow, "servicenow", "Create a new Service Now Event Forwarder",
     "Update Service Now Event Forwarder", "NCKRGD", "NWCKEGVD", false},
    {forwarderKind::Teams, "teams", "Create a new Teams Event Forwarder", "Update Teams Event Forwarder", "NKCRGD",
     "NWKCEGVD", false},
};

// The bytes of a standard base64 value.
Result<std::string> decodeBase64(const std::string& value) { return urlx::Base64StdDecode(value); }

Result<void> checkRsaKeyPem(const std::string& pem) {
  auto key = crypto_ex::SharedCryptoAdapter().Rsa()->ConvertPrivateKeyFromPEM(crypto_ex::AsBytes(pem));
  if (!key) return Fail(key.error());
  return {};
}

// The key file's bytes, as standard base64, over the given value.
Result<void> readKeyFile(std::string& path, std::string& base64) {
  if (path.empty()) return {};
  auto data = loadFile(path);
  if (!data) return Fail(Wrapf(data.error(), "can't read provided client key: {}"));
  base64 = urlx::Base64StdEncode(*data);
  return {};
}

// The certificate file's base64 over the given value, outside relay context
// only; the file name is cleared.
Result<void> readCertFile(std::string& path, std::string& base64, bool curl) {
  if (curl || path.empty()) return {};
  MORVELIN_TRY(data, loadCertData(path));
  base64 = std::move(data);
  path.clear();
  return {};
}

}  // namespace

const forwarderKindRow& forwarderKindOf(forwarderKind k) {
  for (const auto& row : kKinds) {
    if (row.kind == k) return row;
  }
  return kKinds[0];
}

Result<void> parseLenientURL(const std::string& raw) {
  MORVELIN_TRY_VOID(config::ParseWebURL(raw));
  return {};
}

namespace {

// The parse of a URL that is itself a secret (Slack and Teams webhooks): its
// text never goes into the error.
Result<void> parseSecretURL(const std::string& raw) {
  auto r = config::ParseWebURL(raw);
  if (r) return {};
  std::string msg = r.error().Message();
  if (!raw.empty()) {
    for (size_t at = msg.find(raw); at != std::string::npos; at = msg.find(raw, at)) msg.replace(at, raw.size(), "***");
  }
  return Fail(Error(msg));
}

}  // namespace

// ---- webhook ----------------------------------------------------------------------

void WebhookEventForwarderArgs::Reflect(reflect::Fields& f) {
  f("EndpointURL", EndpointURL, R"(cli:"url" usage:"Webhook URL" json:"url")");
  f("ServerCertificatesFileName", ServerCertificatesFileName,
    R"(cli:"server-certificates-file-name" usage:"File name of a PEM certificate of the webhook server" json:"-")");
  f("ServerCertificateBase64", ServerCertificateBase64,
    R"(cli:"server-certificates" usage:"Base64 of a PEM certificate of the webhook server" json:"server-certificates")");
  f("AuthType", AuthType,
    R"x(cli:"auth-type" dft:"user-pass" usage:"The Webhook authentication type [user-pass, bearer-token, certificate]" json:"auth-type")x");
  f("Username", Username, R"(cli:"username" usage:"Username for authentication relevant for user-pass auth-type" json:"username")");
  f("Password", Password, R"(cli:"password" usage:"Password for authentication relevant for user-pass auth-type" json:"password")");
  f("AuthToken", AuthToken,
    R"(cli:"auth-token" usage:"Base64 encoded Token string relevant for token auth-type" json:"auth-token")");
  f("ClientCertFileName", ClientCertFileName,
    R"(cli:"client-cert-file-name" usage:"File name of the client PEM certificate relevant for certificate auth-type" json:"-")");
  f("ClientCertDataBase64", ClientCertDataBase64,
    R"(cli:"client-cert-data" usage:"Base64 of the client PEM certificate relevant for certificate auth-type" json:"client-cert-data")");
  f("PrivateKeyFileName", PrivateKeyFileName,
    R"(cli:"private-key-file-name" usage:"File name of the client PEM RSA private key relevant for certificate auth-type" json:"-")");
  f("PrivateKeyBase64", PrivateKeyBase64,
    R"(cli:"private-key-data" usage:"Base64 of the client PEM RSA private key relevant for certificate auth-type" json:"private-key-data")");
}

Result<void> WebhookEventForwarderArgs::ValidateEventForwarderArgs(bool*, bool curl) {
  MORVELIN_TRY_VOID(
      requireOrAsk(EndpointURL, curl, "Missing required parameter - EndpointURL", "url", "Endpoint URL:"));
  if (auto r = parseLenientURL(EndpointURL); !r) return Fail(Wrapf(r.error(), "invalid endpoint URL provided: {}"));
  MORVELIN_TRY_VOID(readCertFile(ServerCertificatesFileName, ServerCertificateBase64, curl));
  if (!ServerCertificateBase64.empty()) {
    auto pem = decodeBase64(ServerCertificateBase64);
    if (!pem) return Fail(Wrapf(pem.error(), "failed to decode base64 server certificate: {}"));
    if (auto r = remote::ssh::ValidatePEMCertificate(*pem); !r) {
      return Fail(Wrapf(r.error(), "invalid server certificate PEM format: {}"));
    }
    serverCertificatesData = std::move(*pem);
  }
  if (AuthType == "bearer-token") AuthType = "barer-token";
  if (AuthType.empty() || AuthType == "user-pass") {
    MORVELIN_TRY_VOID(
        requireOrAsk(Username, curl, "missing required parameter - username", "username", "Username:"));
    return requireOrAskSecret(Password, curl, "missing required parameter - password", "password", "Password:");
  }
  if (AuthType == "barer-token") {
    MORVELIN_TRY_VOID(requireOrAskSecret(AuthToken, curl, "Missing required parameter - auth-token", "auth-token",
                                         "Auth Token:"));
    auto token = decodeBase64(AuthToken);
    if (!token) return Fail(Wrapf(token.error(), "failed to decode base64 auth-token, error: {}"));
    authToken = std::move(*token);
    return {};
  }
  if (AuthType == "certificate") {
    MORVELIN_TRY_VOID(readCertFile(ClientCertFileName, ClientCertDataBase64, curl));
    if (ClientCertDataBase64.empty()) return Fail("no certificate file name provided or certificate Data");
    auto cert = decodeBase64(ClientCertDataBase64);
    if (!cert) return Fail(Wrapf(cert.error(), "failed to decode base64 client certificate: {}"));
    if (auto r = remote::ssh::ValidatePEMCertificate(*cert); !r) {
      return Fail(Wrapf(r.error(), "invalid certificate PEM format: {}"));
    }
    clientCertData = std::move(*cert);
    if (PrivateKeyFileName.empty() && PrivateKeyBase64.empty()) {
      return Fail("either private-key-file-name or private-key-data must be provided");
    }
    MORVELIN_TRY_VOID(readKeyFile(PrivateKeyFileName, PrivateKeyBase64));
    auto key = decodeBase64(PrivateKeyBase64);
    if (!key) return Fail(Wrapf(key.error(), "invalid private key: {}"));
    if (auto r = checkRsaKeyPem(*key); !r) return Fail(Wrapf(r.error(), "invalid private key: {}"));
    privateKeyData = std::move(*key);
    return {};
  }
  return Fail("invalid authentication type for Webhook: {}", AuthType);
}

Result<void> WebhookEventForwarderArgs::publicMember(types::NotiForwarderPublicDetailsInput& out) const {
  types::WebHookNotiForwarderPublicDetails d;
  d.AuthType = types::WebHookNotiForwarderAuthType(AuthType);
  d.EndpointURL = EndpointURL;
  d.Username = Username;
  out.WebhookPublicDetails = std::move(d);
  return {};
}

std::optional<types::NotiForwarderDetailsInput> WebhookEventForwarderArgs::secretMember() const {
  types::NotiForwarderDetailsInput out;
  out.WebhookDetails = types::WebhookNotiForwarderDetails{
      serverCertificatesData, Password, authToken, clientCertData, privateKeyData};
  return out;
}

// ---- slack and teams ----------------------------------------------------------------

void SlackEventForwarderArgs::Reflect(reflect::Fields& f) {
  f("EndpointURL", EndpointURL, R"(cli:"*url" usage:"Slack Webhook URL" json:"url")");
}

Result<void> SlackEventForwarderArgs::ValidateEventForwarderArgs(bool*, bool curl) {
  MORVELIN_TRY_VOID(requireOrAsk(EndpointURL, curl, "Missing required parameter - URL", "url", "URL:"));
  if (auto r = parseSecretURL(EndpointURL); !r) return Fail(Wrapf(r.error(), "invalid URL provided: {}"));
  return {};
}

Result<void> SlackEventForwarderArgs::publicMember(types::NotiForwarderPublicDetailsInput& out) const {
  out.SlackPublicDetails.emplace();
  return {};
}

std::optional<types::NotiForwarderDetailsInput> SlackEventForwarderArgs::secretMember() const {
  types::NotiForwarderDetailsInput out;
  out.SlackDetails = types::SlackNotiForwarderDetails{EndpointURL};
  return out;
}

void TeamsEventForwarderArgs::Reflect(reflect::Fields& f) {
  f("WebhookURL", WebhookURL, R"(cli:"*url" usage:"Teams Webhook URL" json:"url")");
}

Result<void> TeamsEventForwarderArgs::ValidateEventForwarderArgs(bool*, bool curl) {
  if (curl && WebhookURL.empty()) return Fail("Missing required parameter - URL");
  if (auto r = parseSecretURL(WebhookURL); !r) return Fail(Wrapf(r.error(), "invalid URL provided: {}"));
  return {};
}

Result<void> TeamsEventForwarderArgs::publicMember(types::NotiForwarderPublicDetailsInput& out) const {
  out.TeamsPublicDetails.emplace();
  return {};
}

std::optional<types::NotiForwarderDetailsInput> TeamsEventForwarderArgs::secretMember() const {
  types::NotiForwarderDetailsInput out;
  out.TeamsDetails = types::TeamsNotiForwarderDetails{WebhookURL};
  return out;
}

// ---- e-mail ---------------------------------------------------------------------------

void EmailEventForwarderArgs::Reflect(reflect::Fields& f) {
  f("EmailTo", EmailTo,
    R"(cli:"email-to" usage:"A comma seperated list of email addresses to send event to" json:"email-to")");
  f("OverrideURL", OverrideURL,
    R"(cli:"override-url" usage:"Override Morvelin base URL with your Morvelin Gateway URL" json:"override-url")");
  f("IncludeError", IncludeError,
    R"x(cli:"include-error" usage:"Set this option to include event errors details [true/false]" json:"include-error")x");
}

Result<void> EmailEventForwarderArgs::ValidateEventForwarderArgs(bool*, bool curl) {
  MORVELIN_TRY_VOID(
      requireOrAsk(EmailTo, curl, "Missing required parameter - EmailTo", "email-to", "Send to email:"));
  if (!OverrideURL.empty()) {
    if (auto r = cli::ParseRequestURI(OverrideURL); !r) return Fail(Wrapf(r.error(), "invalid override URL: {}"));
  }
  return {};
}

std::vector<types::EmailEntry> splitEmailRecipients(const std::string& emailTo) {
  std::vector<types::EmailEntry> out;
  size_t start = 0;
  while (true) {
    size_t comma = emailTo.find(',', start);
    out.push_back({emailTo.substr(start, comma == std::string::npos ? std::string::npos : comma - start), ""});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

Result<types::NotiForwarderPublicDetailsInput> EmailEventForwarderArgs::extractForwarderPublicDetails() const {
  types::EmailNotiForwarderPublicDetails d;
  d.ToEmails = splitEmailRecipients(EmailTo);
  if (!IncludeError.empty()) {
    MORVELIN_TRY(include, strconv::ParseBool(IncludeError));
    d.IncludeError = include;
  }
  d.OverrideURL = OverrideURL;
  types::NotiForwarderPublicDetailsInput out;
  out.EmailNotiForwarderPublicDetails = std::move(d);
  return out;
}

Result<void> EmailEventForwarderArgs::publicMember(types::NotiForwarderPublicDetailsInput& out) const {
  MORVELIN_TRY(d, extractForwarderPublicDetails());
  out = std::move(d);
  return {};
}

// ---- servicenow ------------------------------------------------------------------------

void ServiceNowEventForwarderArgs::Reflect(reflect::Fields& f) {
  f("Host", Host, R"(cli:"host" usage:"Service Now Host" json:"host")");
  f("AuthType", AuthType,
    R"x(cli:"auth-type" dft:"user-pass" usage:"The authentication type to use [user-pass/jwt]" json:"auth-type")x");
  f("AdminName", AdminName, R"(cli:"admin-name" usage:"Workstation Admin Name" json:"admin-name")");
  f("AdminPwd", AdminPwd, R"(cli:"admin-pwd" usage:"Workstation Admin password" json:"admin-pwd")");
  f("UserEmail", UserEmail,
    R"(cli:"user-email" usage:"The user email to identify with when connecting with jwt authentication" json:"user-email")");
  f("ClientID", ClientID,
    R"(cli:"client-id" usage:"The client ID to use when connecting with jwt authentication" json:"client-id")");
  f("ClientSecret", ClientSecret,
    R"(cli:"client-secret" usage:"The client secret to use when connecting with jwt authentication" json:"client-secret")");
  f("AppPrivateKeyPath", AppPrivateKeyPath,
    R"(cli:"app-private-key-file-path" usage:"The path to the RSA private key to use when connecting with jwt authentication" json:"-")");
  f("AppPrivateKeyBase64", AppPrivateKeyBase64,
    R"(cli:"app-private-key-base64" usage:"The RSA Private Key PEM formatted in base64 to use when connecting with jwt authentication" json:"app-private-key-base64")");
}

Result<void> validateServiceNowFields(serviceNowFields f, bool* showWarning, bool curl) {
  MORVELIN_TRY_VOID(requireOrAsk(f.host, curl, "Missing required parameter - Host", "host", "Host:"));
  if (f.authType.empty() || f.authType == "user-pass") {
    MORVELIN_TRY_VOID(
        requireOrAsk(f.adminName, curl, "missing required parameter - AdminName", "admin-name", "Admin Name:"));
    if (!f.adminPwd.empty()) {
      if (showWarning != nullptr) *showWarning = true;
      return {};
    }
    return requireOrAskSecret(f.adminPwd, curl, "missing required parameter - AdminPwd", "admin-pwd",
                              "Admin Password:");
  }
  if (f.authType == "jwt") {
    if (f.clientID.empty()) return Fail("missing required parameter - client-id");
    if (f.userEmail.empty()) return Fail("missing required parameter - user-email");
    if (f.clientSecret.empty()) return Fail("missing required parameter - client-secret");
    if (f.keyPath.empty() && f.keyBase64.empty()) {
      return Fail("either app-private-key-file-path or app-private-key-base64 must be provided");
    }
    MORVELIN_TRY_VOID(readKeyFile(f.keyPath, f.keyBase64));
    auto key = decodeBase64(f.keyBase64);
    if (!key) return Fail(Wrapf(key.error(), "invalid app private key: {}"));
    if (auto r = checkRsaKeyPem(*key); !r) return Fail(Wrapf(r.error(), "invalid app private key: {}"));
    return {};
  }
  return Fail("invalid authentication type for ServiceNow: {}", f.authType);
}

Result<void> ServiceNowEventForwarderArgs::ValidateEventForwarderArgs(bool* showWarning, bool curl) {
  return validateServiceNowFields({Host, AuthType, AdminName, AdminPwd, ClientID, UserEmail, ClientSecret,
                                   AppPrivateKeyPath, AppPrivateKeyBase64},
                                  showWarning, curl);
}

Result<void> ServiceNowEventForwarderArgs::publicMember(types::NotiForwarderPublicDetailsInput& out) const {
  types::ServiceNowNotiForwarderPublicDetails d;
  d.Endpoint = Host;
  d.AuthType = types::ServiceNowAuthType(AuthType);
  d.Username = AdminName;
  d.ClientID = ClientID;
  d.UserEmail = UserEmail;
  out.ServiceNowNotiForwarderPublicDetails = std::move(d);
  return {};
}

std::optional<types::NotiForwarderDetailsInput> ServiceNowEventForwarderArgs::secretMember() const {
  types::NotiForwarderDetailsInput out;
  types::ServiceNowNotiForwarderDetails d;
  d.AdminPwd = AdminPwd;
  d.ClientSecret = ClientSecret;
  d.AppPrivateKeyPEMBase64 = AppPrivateKeyBase64;
  out.ServiceNowNotiForwarderDetails = std::move(d);
  return out;
}

}  // namespace morvelin::commands
