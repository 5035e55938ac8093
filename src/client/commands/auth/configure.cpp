#include "client/commands/common/configure_command.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <optional>

#include "cli/context.h"
#include "client/client_from_profile.h"
#include "client/commands/common/connect_values.h"
#include "client/commands/common/gateway_rest.h"
#include "client/common/prompts.h"
#include "client/config/access_type.h"
#include "client/config/credentials.h"
#include "client/config/paths.h"
#include "client/config/profile.h"
#include "client/config/profile_update.h"
#include "client/config/prompts.h"
#include "client/config/relay_creds.h"
#include "client/config/relay_login.h"
#include "client/config/settings.h"
#include "client/config/startup_tls.h"
#include "client/config/weburl.h"
#include "client/optional_values.h"
#include "client/registry.h"
#include "core/strconv.h"
#include "identity_checks/oci/oci.h"
#include "infra/utils/random.h"
#include "infra/fsutil/fsutil.h"

namespace morvelin::commands {

namespace {

// Where the e-mail login with the command-line program is explained.
constexpr const char* kEmailAuthDocsLink = "https://docs.morvelin.io/cli/email-authentication";

Error docsError(const char* message) {
  return Error(fmt::format("{}\nFor more details: {}", message, kEmailAuthDocsLink));
}

std::string trimSpace(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}


// Logs in once with e-mail and password, through the gateway relay when
// relayURL is set, else directly, and returns the session credentials.
Result<config::Credentials> emailPasswordSession(config::ClientProfile& profile, const std::string& password,
                                                 const std::string& relayURL) {
  profile.AccessPass = password;
  std::optional<config::Credentials> creds;
  if (!relayURL.empty()) {
    MORVELIN_TRY(login, config::GetCredsfromCURLWithProfile(relayURL, profile, true, ""));
    if (login.creds && !login.creds->RequiredMFA.empty()) {
      clicommon::ConsoleQuestions questions;
      MORVELIN_TRY(second, config::GetCredsfromCURLWithMFA(relayURL, profile, true, questions));
      login = std::move(second);
    }
    creds = login.creds;
  } else {
    MORVELIN_TRY(cfg, client::GetClientConfByAccessType(profile, false, {}));
    MORVELIN_TRY(c, sdk::NewClient(cfg));
    MORVELIN_TRY(got, client::GetSystemAccessCredsFromClient(*c));
    creds = std::move(got);
  }
  if (creds && creds->NeedMfaAppFirstConfig) {
    return Fail(
        "please complete the multi-factor authentication (MFA) setup from the console before using the CLI");
  }
  if (!creds || !creds->RequiredMFA.empty()) {
    return Fail("failed to log in with profile {}", strconv::Quote(profile.ProfileName));
  }
  return *creds;
}

}  // namespace

Result<void> ConnectProfileFlags::Validate() const {
  struct Check {
    const char* flag;
    const std::string& value;
    bool (*ok)(const std::string&);
    const char* expected;
  };
  const Check checks[] = {
      {"tvx-ctrl-proto", TvxCtrlProto, validTvxProto, "http or https"},
      {"tvx-ctrl-port", TvxCtrlPort, validCanonicalPort, "a port between 1 and 65535"},
      {"tvx-ssh-port", TvxSSHPort, validCanonicalPort, "a port between 1 and 65535"},
      {"session-caching", SessionCaching, validBool, "true or false"},
      {"display-stages", DisplayStages, validBool, "true or false"},
  };
  for (const auto& c : checks) {
    if (!c.value.empty() && !c.ok(c.value)) {
      return Fail("invalid value {} for --{}, expected {}", strconv::Quote(c.value), c.flag, c.expected);
    }
  }
  return {};
}

Result<void> validateGatewayURL(const std::string& url) {
  auto u = config::ParseWebURL(url);
  // A request URI: absolute, with a scheme and a host, no fragment.
  if (!u || u->Scheme.empty() || u->Host.empty() || url.find('#') != std::string::npos) {
    return Fail("invalid gateway url: {}", url);
  }
  return {};
}

void configure::ClientConfig(std::vector<sdk::ClientOption> opts) {
  clientOptions.insert(clientOptions.end(), opts.begin(), opts.end());
}

Result<void> configure::PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  if (cliContext) {
    forceGatewayRoutingSet = fctx.IsSet("--force-gateway-routing");
    trustedTLSCertificateSet = fctx.IsSet("--trusted-tls-certificate");
  }
  MORVELIN_TRY_VOID(connectFlags.Validate());
  if (!AzureADObjectId.empty()) AzureADObjectIdBC = AzureADObjectId;
  if (!OIDCSP.empty()) {
    AccessType = "oidc";
    if (OIDCSP != "google" && OIDCSP != "github") return Fail("invalid value for oidc-sp: {}", OIDCSP);
  }
  if (AccessType == "cert" && curl) {
    if (CertData.empty()) return Fail("must provide --cert-data");
    if (KeyData.empty()) return Fail("must provide --key-data");
  }
  if (AccessType == "kerberos") {
    if (curl) {
      if (kerberos.KeytabData.empty()) return Fail("must provide --keytab-file-data");
      if (kerberos.Krb5ConfData.empty()) return Fail("must provide --krb5conf-file-data");
    } else {
      if (kerberos.KeytabPath.empty()) return Fail("must provide --keytab-file-path");
      if (kerberos.Krb5ConfPath.empty()) return Fail("must provide --krb5conf-file-path");
    }
  }
  if (AccessType.empty()) AccessType = "access_key";
  MORVELIN_TRY(normalised, config::NewAccessType(AccessType));
  const std::string effective = AdminEmail.empty() ? std::string(normalised) : "password";
  if (effective == "azure_ad") {
    MORVELIN_TRY(cloud, parseAzureCloudCLIValue(azureCloud.AzureCloud));
    azureCloud.AzureCloud = cloud;
  }
  if (!cliContext) {
    MORVELIN_TRY(suffix, utils::RandomAlphaNumeric(32));
    Profile = "curl_" + suffix;
  }
  if (curl && (Profile.empty() || Profile.starts_with("curl_"))) MORVELIN_TRY_VOID(relayLogin(ctx));
  if (!curl) return promptMissing(effective);
  if (AccessType == "k8s") GatewayURL = getGatewayProxyUIURL();
  return {};
}

Result<void> configure::promptMissing(const std::string& effective) {
  if (AccessID.empty() && effective != "password" && OIDCSP.empty()) {
    MORVELIN_TRY(v, clicommon::PromptBasic("Access Id:", true));
    AccessID = v;
  }
  if (effective == "gcp" && gcpAudience.GCPAudience.empty()) {
    MORVELIN_TRY(v, clicommon::PromptWithDefault("GCP signed JWT audience:", ""));
    gcpAudience.GCPAudience = v;
  }
  if (effective == "k8s") {
    if (GatewayURL.empty()) {
      MORVELIN_TRY(v, clicommon::PromptBasic("Gateway URL:", true));
      GatewayURL = v;
    }
    if (K8SAuthConfigName.empty()) {
      MORVELIN_TRY(v, clicommon::PromptBasic("K8S Auth config name:", true));
      K8SAuthConfigName = v;
    }
  }
  if (effective == "oci") MORVELIN_TRY_VOID(authentication::oci::AuthType{OCIAuthType}.Valid());
  if (effective == "kerberos" && GatewayURL.empty()) {
    MORVELIN_TRY(v, clicommon::PromptBasic("Gateway URL:", true));
    GatewayURL = v;
  }
  if (effective == "password") {
    if (AdminEmail.empty()) {
      MORVELIN_TRY(v, clicommon::PromptPassword("Admin Email:"));
      AdminEmail = v;
    }
    if (AdminPassword.empty()) {
      MORVELIN_TRY(v, clicommon::GetSecretFromUser("Admin Password:"));
      AdminPassword = v;
    }
  }
  if (effective == "access_key") {
    if (!AccessKey.empty()) {
      showWarning = true;
    } else {
      MORVELIN_TRY(v, clicommon::GetSecretFromUser("Access Key:"));
      AccessKey = v;
    }
  }
  return {};
}

// A gateway runs this for a relayed caller: it logs in with the caller's
// values and keeps only the resulting credentials (in the gateway's own
// credentials store), never a profile holding the caller's secrets.
Result<void> configure::relayLogin(const client::RunContext& ctx) {
  config::TomlKeys keys{
      {"access_id", AccessID},
      {"access_type", AccessType},
      {"access_key", AccessKey},
      {"azure_ad_object_id", AzureADObjectIdBC},
      {"azure_cloud", azureCloud.AzureCloud},
      {"admin_password", AdminPassword},
      {"admin_email", AdminEmail},
      {"account_id", AccountId},
      {"gateway_url", GatewayURL},
      {"k8s_auth_config_name", K8SAuthConfigName},
      {"k8s_token_path", K8STokenPath},
      {"cert_data", CertData},
      {"key_data", KeyData},
      {"krb5conf_data", kerberos.Krb5ConfData},
      {"keytab_data", kerberos.KeytabData},
      {"gateway_spn", kerberos.GatewaySPN},
      {"kerberos_username", kerberos.KerberosUsername},
      {"disable_pafx_fast", kerberos.DisablePAFXFAST},
  };
  auto profile = config::ExtractProfile(Profile, keys);
  if (!profile)
    return Fail(Wrapf(profile.error(), "Configuration failure. Failed to get extract client profile: {}"));
  auto opts = client::SDKOptsFromContext(ctx);
  opts.insert(opts.end(), clientOptions.begin(), clientOptions.end());
  auto cfg = client::GetClientConfByAccessType(*profile, true, opts);
  if (!cfg) return Fail(Wrapf(cfg.error(), "Configuration failure. Failed to get client configuration: {}"));
  auto c = sdk::NewClient(*cfg);
  if (!c) return Fail(Wrapf(c.error(), "Configuration failure. Failed to create client: {}"));
  auto creds = client::GetSystemAccessCredsFromClient(**c);
  if (!creds)
    return Fail(Wrapf(creds.error(), "Configuration failure. Failed to get credentials. error: {}"));
  // The platform's token names the saved login: only a plain name does.
  auto name = fsutil::FileNameOfValue(creds->Token, "platform's token");
  if (!name) return Fail(Wrapf(name.error(), "Configuration failure. Can't save creds into file: {}"));
  const std::string path = config::GetTmpCredsFilePath() + *name;
  if (auto r = config::SaveStaticCredsToFile(path, *creds); !r) {
    return Fail(Wrapf(r.error(), "Configuration failure. Can't save creds into file: {}"));
  }
  Profile = "curl_" + creds->Token;
  return {};
}

Result<void> configure::validateParams() const {
  return validateLoginParams(AccessID, AdminEmail, AdminPassword, AccessKey, "");
}

Result<void> validateLoginParams(const std::string& accessId, const std::string& email,
                                 const std::string& password, const std::string& accessKey,
                                 const std::string& ldapProxyURL) {
  if (!accessId.empty()) {
    if (!email.empty()) return Fail(docsError("auth using either admin-email or access-id."));
    if (!password.empty()) return Fail(docsError("auth using either admin-password or access-key."));
    if (!accessKey.empty()) return {};
  }
  if (!email.empty()) {
    if (!accessKey.empty()) return Fail(docsError("auth using either admin-password or access-key."));
    if (!ldapProxyURL.empty()) return Fail(docsError("auth using either admin-password or ldap_proxy_url."));
    if (!password.empty()) return {};
  }
  if (!password.empty()) return Fail(docsError("admin-auth is required."));
  return {};
}

std::string configure::existingProfileTrustedTLSCertificate(const std::string& name) const {
  const std::string n = name.empty() ? "default" : name;
  if (!config::ValidateProfileName(n)) return "";
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(config::GetProfileFilesPath()) / (n + ".toml"), ec))
    return "";
  auto p = config::GetClientProfile(n);
  return p ? p->TrustedTLSCertificate : std::string();
}

Result<std::string> configure::resolveTrustedTLSCertificatePath(const std::string& path) const {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) return Fail("trusted TLS certificate: {}", ec.message());
  const std::string absPath = abs.lexically_normal().string();
  struct stat st {};
  if (::stat(absPath.c_str(), &st) != 0) {
    return Fail("trusted TLS certificate file {}: {}", strconv::Quote(absPath),
                std::error_code(errno, std::generic_category()).message());
  }
  if (!S_ISREG(st.st_mode))
    return Fail("trusted TLS certificate {} is not a regular file", strconv::Quote(absPath));
  return absPath;
}

Result<std::string> configure::trustedTLSCertificateForPersist() const {
  if (!trustedTLSCertificateSet) return existingProfileTrustedTLSCertificate(Profile);
  if (TrustedTLSCertificate.empty()) return std::string();
  return resolveTrustedTLSCertificatePath(TrustedTLSCertificate);
}

Result<void> configure::persistConfigureGatewaySettings() const {
  std::optional<bool> routing;
  if (forceGatewayRoutingSet) routing = ForceGatewayRouting;
  std::optional<std::string> url;
  if (routing && !GatewayURL.empty()) {
    MORVELIN_TRY_VOID(validateGatewayURL(GatewayURL));
    url = GatewayURL;
  }
  if (routing && *routing && GatewayURL.empty()) {
    auto [force, stored] = config::GetGatewayRoutingFromSettings();
    (void)force;
    if (trimSpace(stored).empty()) return Fail("--force-gateway-routing requires --gateway-url");
  }
  return config::UpdateGatewayRoutingInSettings(routing, url);
}

client::RunResult configure::Run(const client::RunContext&, sdk::Client*, bool curl) {
  if (auto r = validateParams(); !r) return r.error();
  auto normalised = config::NewAccessType(AccessType);
  if (!normalised) return normalised.error();
  const std::string effective = AdminEmail.empty() ? std::string(*normalised) : "password";
  if (OIDCSP.empty() && AccessID.empty() && AdminEmail.empty()) return Error("access id is required");

  if (curl) {
    std::string token = Profile;
    if (Profile.size() > 4 && Profile.starts_with("curl_")) token = Profile.substr(5);
    out = configureOutput{Profile, token};
    done = true;
    return client::RunResult::Of(out);
  }

  auto trusted = trustedTLSCertificateForPersist();
  if (!trusted) return trusted.error();

  config::ClientProfile p;
  p.ProfileName = Profile;
  p.Prefix = DefaultLocationPrefix;
  p.GatewayURL = GatewayURL;
  p.CertUsername = CertUsername;
  p.CertIssuerName = CertIssuerName;
  p.PublicKeyFilePath = PublicKeyFilePath;
  p.TrustedTLSCertificate = *trusted;
  p.IsLegacySigningAlg = LegacySigningAlgName;
  p.AuthViaGateway = AuthViaGateway;
  p.Connect = connectFlags.ConnectProfileConfig();

  auto failed = [](const Error& e) { return Wrapf(e, "configuration failed: {}"); };

  std::optional<config::Credentials> session;
  if (effective == "password") {
    config::ApplyTrustedTLSCertificateFile(*trusted);
    config::ClientProfile login;
    login.ProfileName = Profile;
    login.AccessType = config::kPassword;
    login.AccessEmail = AdminEmail;
    login.AccountId = AccountId;
    std::string relayURL = config::effectiveCurlGatewayURL(config::GetProcessArgs());
    if (forceGatewayRoutingSet && ForceGatewayRouting && !GatewayURL.empty()) {
      relayURL = config::CurlProxyURLFromGatewayURL(GatewayURL);
    }
    auto s = emailPasswordSession(login, AdminPassword, relayURL);
    if (!s) return failed(s.error());
    session = std::move(*s);
  }

  const config::ClientProfile* pp = &p;
  // Without the flag the stored path stays: read again when the profile is
  // written, so that another run's change in the meantime is kept.
  std::optional<config::KeepingStoredTrustedTLSCertificate> keepStoredTrusted;
  if (!trustedTLSCertificateSet) keepStoredTrusted.emplace();
  Result<void> written;
  if (effective == "password") {
    written = config::UpdateClientProfileWithEmailPassword(pp, "", Profile, AdminEmail, AccountId);
  } else if (effective == "aws_iam" || effective == "alicloud" || effective == "huawei") {
    written = config::UpdateClientProfileWithAccessType(pp, "", Profile, AccessID, effective);
  } else if (effective == "azure_ad") {
    written = config::UpdateClientProfileWithAzureAD(pp, "", Profile, AccessID, AzureADObjectIdBC,
                                                     azureCloud.AzureCloud);
  } else if (effective == "gcp") {
    written = config::UpdateClientProfileWithGCP(pp, "", Profile, AccessID, gcpAudience.GCPAudience);
  } else if (effective == "saml") {
    written = config::UpdateClientProfileWithSAML(pp, "", Profile, AccessID);
  } else if (effective == "oidc") {
    written = config::UpdateClientProfileWithOIDC(pp, "", Profile, AccessID, OIDCSP);
  } else if (effective == "k8s") {
    written = config::UpdateClientProfileWithK8SAuth(pp, "", Profile, AccessID, GatewayURL, K8SAuthConfigName,
                                                     K8STokenPath);
  } else if (effective == "cert") {
    written = config::UpdateClientProfileWithCert(pp, "", Profile, AccessID, CertFileName, CertData,
                                                  KeyFileName, KeyData);
  } else if (effective == "oci") {
    written = config::UpdateClientProfileWithOCI(pp, "", Profile, AccessID, OCIAuthType, OCIGroupOCIDs);
  } else if (effective == "kerberos") {
    config::KerberosProfileParams kp{kerberos.Krb5ConfData,     kerberos.KeytabPath,
                                     kerberos.KeytabData,       kerberos.GatewaySPN,
                                     kerberos.KerberosUsername, kerberos.DisablePAFXFAST};
    written = config::UpdateClientProfileWithKerberos(pp, "", Profile, AccessID, kerberos.Krb5ConfPath, kp);
  } else {
    // access_key, and the types that log in with an access key as well.
    written = config::UpdateClientProfileWithApiKey(pp, "", Profile, AccessID, AccessKey);
  }
  if (!written) return failed(written.error());

  if (effective == "password") {
    config::ClientProfile saved;
    saved.ProfileName = Profile;
    if (auto r = config::SaveEmailPasswordSession(saved, session ? &*session : nullptr); !r) {
      return failed(r.error());
    }
  }
  if (auto r = persistConfigureGatewaySettings(); !r) return r.error();

  out = configureOutput{Profile, Profile};
  done = true;
  return client::RunResult::Of(out);
}

Result<void> configure::Output(const client::RunContext&, cli::Context& fctx) {
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  if (!done) return Fail(client::ErrCommandNotExecuted());
  if (Profile.starts_with("curl_")) {
    fctx.String(
        fmt::format("Authentication succeeded.\nToken: {}\n", strconv::EscapeUnprintable(Profile.substr(5))));
    return {};
  }
  if (showWarning) {
    fctx.String(
        fctx.Color().Yellow("[Warning] Using an api-key on the command line interface can be insecure\n"));
  }
  fctx.String(fmt::format("Profile {} successfully configured\n", strconv::EscapeUnprintable(Profile)));
  return {};
}

void RegisterConfigure(client::Registry& r) {
  r.Register("configure", [] { return std::make_unique<configure>(); });
}

}  // namespace morvelin::commands
