// auth: the flags, the pre-run stage (profile mode, relay-context set-up,
// console prompts, checks) and the parameter rule.
#include "client/commands/common/auth_command.h"

#include <algorithm>

#include "cli/context.h"
#include "client/commands/common/gateway_rest.h"
#include "client/common/prompts.h"
#include "client/config/access_type.h"
#include "client/config/env.h"
#include "client/config/startup_tls.h"
#include "client/config/weburl.h"
#include "client/registry.h"
#include "client/run_context.h"
#include "client/runner.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "gateway/relay/caller_data.h"
#include "infra/authentication/universal_identity/universal_identity.h"
#include "infra/fsutil/fsutil.h"
#include "infra/log/log.h"
#include "infra/types/client_types.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

// The client type of a command a gateway runs for a caller that did not
// name a supported one.
constexpr const char* clientTypeForCurlContext = "curl_proxy-undeclared";

std::string trimSpace(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

std::string getClientTypeFromContext(const client::RunContext& ctx) {
  const Any* v = ctx.Value(client::kClientTypeKey);
  const std::string* s = v == nullptr ? nullptr : v->As<std::string>();
  return s == nullptr ? std::string() : *s;
}

// A file read whole for a flag: "<what>: <error>" when it cannot be read,
// "<what>" when it is empty; its bytes as standard base64 otherwise.
Result<std::string> fileAsBase64(const std::string& path, const std::string& what) {
  auto data = fsutil::ReadNamedFile(path, utils::kKeyFileMaxSize);
  if (!data) return Fail("{}: {}", what, data.error().Message());
  std::string b64 = urlx::Base64StdEncode(*data);
  if (b64.empty()) return Fail(Error(what));
  return b64;
}

// The open and read failures of a file the Kerberos check reads.
Result<std::string> kerberosFile(const std::string& path, const char* name) {
  auto data = fsutil::ReadNamedFile(path, utils::kKeyFileMaxSize);
  if (!data) {
    const std::string& msg = data.error().Message();
    const char* step = msg.starts_with("open ") ? "open" : "read";
    return Fail("failed to {} {} file: {}", step, name, msg);
  }
  return urlx::Base64StdEncode(*data);
}

// A value the gate could not ask for is reported as the gate says it
// ("missing value for --<flag> flag"); another failure of its question as
// `asked`.
Error askedOrMissing(const Error& e, std::string_view flag, Error asked) {
  if (e.Message() == cli::MissingFlagValue(flag).Message()) return e;
  return asked;
}

}  // namespace

Result<void> KerberosAuthParams::Validate() {
  if (!KerberosToken.empty()) {
    if (auto d = urlx::Base64StdDecode(KerberosToken); !d) {
      return Fail(Wrapf(d.error(), "kerberos token is not in base64 format: {}"));
    }
    return {};
  }
  if (KeytabData.empty() && KeytabPath.empty() && Krb5ConfData.empty() && Krb5ConfPath.empty()) return {};
  if (KeytabData.empty() && KeytabPath.empty())
    return Fail("must provide --keytab-file-path or --keytab-file-data");
  if (!KeytabPath.empty()) {
    MORVELIN_TRY(b64, kerberosFile(KeytabPath, "keytab"));
    KeytabData = std::move(b64);
  } else if (auto d = urlx::Base64StdDecode(KeytabData); !d) {
    return Fail("failed to read keytab base64 data {}", d.error().Message());
  }
  if (Krb5ConfData.empty() && Krb5ConfPath.empty()) {
    return Fail("must provide --krb5conf-file-path or --krb5conf-file-data");
  }
  if (!Krb5ConfPath.empty()) {
    MORVELIN_TRY(b64, kerberosFile(Krb5ConfPath, "krb5.conf"));
    Krb5ConfData = std::move(b64);
  }
  return {};
}

void Auth::ClientConfig(std::vector<sdk::ClientOption> opts) {
  clientOptions.insert(clientOptions.end(), opts.begin(), opts.end());
}

bool Auth::IsIdpInteractiveLogin() const { return AccessType == "oidc" || AccessType == "saml"; }

bool Auth::IsInteractiveLogin() const {
  return IsIdpInteractiveLogin() || (AccessType == "cert" && CertData.empty() && CertFileName.empty());
}

std::string Auth::LoginIdentity() const {
  if (!AccessID.empty()) return AccessID;
  if (!AdminEmail.empty()) return AdminEmail;
  return OIDCSP;
}

Result<void> Auth::validateParams() const {
  return validateLoginParams(AccessID, AdminEmail, AdminPassword, AccessKey, LdapProxyUrl);
}

Result<void> Auth::PreRun(const client::RunContext& ctx, cli::Context&, bool curl) {
  if (!Profile.empty()) return preRunProfile(ctx, curl);
  return preRunDirect(ctx, curl);
}

// Profile mode: the profile names the login; other login flags are left
// alone.
Result<void> Auth::preRunProfile(const client::RunContext& ctx, bool curl) {
  if (Debug) log::Infof("[AUTH] using profile {}, ignoring other auth flags", strconv::Quote(Profile));
  auto p = config::GetClientProfile(Profile, "", curl);
  if (!p) return Fail(Wrapf(p.error(), "failed to load profile {}: {}", strconv::Quote(Profile)));
  AccessType = p->AccessType;
  AccessID = p->AccessId;
  AdminEmail = p->AccessEmail;
  OIDCSP = p->OIDCSPInternalProvider;
  if (!GatewayURL.empty()) {
    p->GatewayURL = GatewayURL;
    p->GatewayURLs.ConfigureURL = GatewayURL;
  } else if (p->AccessType == config::kSAML || p->AccessType == config::kOIDC) {
    GatewayURL = p->GatewayURLs.ConfigureURL;
  } else {
    GatewayURL = p->GatewayURL;
  }
  if (curl) {
    setupCurlContext(ctx);
    const auto& t = p->AccessType;
    if (t == config::kJWT || t == config::kK8S) {
      GatewayURL = getGatewayProxyUIURL();
      p->GatewayURL = GatewayURL;
    } else if (t == config::kLDAP) {
      p->LdapParams.LdapProxyUrl = getGatewayProxyUIURL();
    } else if (t == config::kKerberos && GatewayURL.empty()) {
      GatewayURL = getGatewayProxyUIURL();
      p->GatewayURL = GatewayURL;
    }
  } else {
    clientOptions.push_back(sdk::WithClientType("cli"));
  }
  profile = std::move(*p);
  return {};
}

Result<void> Auth::preRunDirect(const client::RunContext& ctx, bool curl) {
  if (!OIDCSP.empty()) AccessType = "oidc";
  if (AccessType.empty()) AccessType = "access_key";
  MORVELIN_TRY(canonical, config::NewAccessType(AccessType));
  if (!UIDToken.empty()) UIDTokenBC = UIDToken;
  if (canonical == config::kAccessKey && !AdminEmail.empty()) {
    AccessType = "password";
    canonical = config::kPassword;
  }
  canonical_ = canonical;
  if (canonical == config::kAzureAD) {
    MORVELIN_TRY(cloud, parseAzureCloudCLIValue(azureCloud.AzureCloud));
    azureCloud.AzureCloud = cloud;
  }

  if (curl) {
    setupCurlContext(ctx);
    if (canonical == config::kLDAP) {
      LdapProxyUrl = getGatewayProxyUIURL();
    } else if (canonical == config::kK8S) {
      GatewayURL = getGatewayProxyUIURL();
      if (K8SServiceAccountToken.empty()) return Fail("K8S service account token isn't specified");
    } else if (canonical == config::kJWT) {
      GatewayURL = getGatewayProxyUIURL();
    } else if (canonical == config::kKerberos) {
      if (GatewayURL.empty()) GatewayURL = getGatewayProxyUIURL();
    } else if (canonical.IsCloud() && CloudID.empty()) {
      return Fail("Cloud identity isn't specified");
    }
  } else {
    clientOptions.push_back(sdk::WithClientType("cli"));
    // A script that asked for no questions gets the checks' messages below;
    // a command without a console names the flag of the missing value.
    if (cli::StandardInputIsNoConsole() || !config::IsCliNonInteractive()) MORVELIN_TRY_VOID(promptParams(canonical));
  }

  if (canonical == config::kLDAP) {
    if (Username.empty() && UsernameBC.empty()) return Fail("ldap user name should not be empty");
    if (Password.empty() && PasswordBC.empty()) return Fail("ldap password name should not be empty");
  }
  if (canonical == config::kAccessKey) {
    if (AccessID.empty()) return Fail("access id should not be empty");
    if (AccessKey.empty()) return Fail("access key should not be empty");
  }
  if (canonical == config::kPassword) {
    if (AdminEmail.empty()) return Fail("admin email should not be empty");
    if (AdminPassword.empty()) return Fail("admin password should not be empty");
  }
  if ((AccessType == "k8s" || AccessType == "kerberos") &&
      config::effectiveCurlGatewayURL(config::GetProcessArgs()).empty()) {
    if (GatewayURL.empty()) GatewayURL = getGatewayProxyUIURL();
    if (GatewayURL.empty()) return Fail("gateway url is required");
    if (auto u = config::ParseWebURL(GatewayURL); !u) {
      return Fail("invalid gateway url [{}], error: {}", GatewayURL, u.error().Message());
    }
  }
  if (AccessType == "cert") {
    if (!KeyData.empty() && !KeyFileName.empty())
      return Fail("only one of key-data or key-file-name must be provided");
    if (SignedCertChallenge.empty() != CertChallenge.empty()) {
      return Fail("must provide both --signed-cert-challenge and --cert-challenge or none of them");
    }
    if ((!KeyData.empty() || !KeyFileName.empty()) && !SignedCertChallenge.empty()) {
      return Fail("must not provide both key details and signed cert challenge");
    }
    if (curl) {
      if (CertData.empty()) return Fail("must provide --cert-data");
      if (KeyData.empty() && SignedCertChallenge.empty())
        return Fail("must provide --key-data or --signed-cert-challenge");
    } else {
      MORVELIN_TRY_VOID(readCertFiles());
    }
  }
  if (AccessType == "oci" && OCIAuthType.empty() && CloudID.empty())
    return Fail("must provide --oci-auth-type");
  if (AccessType == "universal_identity" && AccessID.empty()) {
    MORVELIN_TRY(id, universal_identity::ExtractAccessIdFromUid(UIDTokenBC));
    AccessID = id;
  }
  if (AccessType == "kerberos") MORVELIN_TRY_VOID(kerberos.Validate());
  return {};
}

// A file replaces the data of its data flag; the path is not kept.
Result<void> Auth::readCertFiles() {
  if (!CertFileName.empty()) {
    MORVELIN_TRY(b64, fileAsBase64(CertFileName, "failed to read certificate"));
    CertData = std::move(b64);
    CertFileName.clear();
  }
  if (!KeyFileName.empty()) {
    MORVELIN_TRY(b64, fileAsBase64(KeyFileName, "failed to read private key"));
    KeyData = std::move(b64);
    KeyFileName.clear();
  }
  return {};
}

// Relay context: a browser login only yields a link; the caller's proxy
// credentials and client type travel with the login.
void Auth::setupCurlContext(const client::RunContext& ctx) {
  if (IsIdpInteractiveLogin()) UseRemoteBrowser = true;
  const std::string jwt = client::GetRunnerHooks().proxyJWT();
  const std::string ip = gateway::GetOriginalClientIpFromClientConfig(ctx.Text(client::kExtraInfoKey));
  if (!jwt.empty() && !ip.empty()) clientOptions.push_back(sdk::WithProxyCredsForwardingIP(jwt, ip));
  std::string clientType = trimSpace(getClientTypeFromContext(ctx));
  if (clientType.empty() || !types::IsSupportedClientTypeLimit(clientType))
    clientType = clientTypeForCurlContext;
  clientOptions.push_back(sdk::WithClientType(clientType));
}

// Each question names the flag of its value: where standard input is no
// console, nothing is asked and the missing value names its flag.
Result<void> Auth::promptParams(const config::AccessType& canonical) {
  if (canonical == config::kAccessKey) {
    auto fail = [](const Error& e, std::string_view flag) {
      return Fail(askedOrMissing(e, flag, Wrapf(e, "failed to get access key: {}")));
    };
    if (AccessID.empty()) {
      auto v = clicommon::PromptBasic("Access Id:", true, "access-id");
      if (!v) return fail(v.error(), "access-id");
      AccessID = *v;
    }
    if (AccessKey.empty()) {
      auto v = clicommon::GetSecretFromUser("Access Key:", "access-key");
      if (!v) return fail(v.error(), "access-key");
      AccessKey = *v;
    }
  } else if (canonical == config::kPassword) {
    auto fail = [](const Error& e, std::string_view flag) {
      return Fail(askedOrMissing(e, flag, Wrapf(e, "failed to get password: {}")));
    };
    if (AdminEmail.empty()) {
      auto v = clicommon::PromptPassword("Email:", "admin-email");
      if (!v) return fail(v.error(), "admin-email");
      AdminEmail = *v;
    }
    if (AdminPassword.empty()) {
      auto v = clicommon::PromptPassword("Password:", "admin-password");
      if (!v) return fail(v.error(), "admin-password");
      AdminPassword = *v;
    }
  } else if (canonical == config::kLDAP) {
    if (Username.empty() && UsernameBC.empty()) {
      auto v = clicommon::PromptWithDefault("Username:", "", "username");
      if (!v) return Fail(askedOrMissing(v.error(), "username", Wrapf(v.error(), "failed to get username: {}")));
      Username = *v;
    }
    if (Password.empty() && PasswordBC.empty()) {
      auto v = clicommon::PromptPassword("Password:", "password");
      if (!v) return Fail(askedOrMissing(v.error(), "password", Wrapf(v.error(), "failed to get password: {}")));
      Password = *v;
    }
  } else if (canonical == config::kGCP && gcpAudience.GCPAudience.empty()) {
    auto v = clicommon::PromptWithDefault("GCP signed JWT audience:", "", "gcp-audience");
    if (!v) return Fail(askedOrMissing(v.error(), "gcp-audience", Errorf("failed to get GCP audience: {}", v.error().Message())));
    gcpAudience.GCPAudience = *v;
  }
  return {};
}

void RegisterAuth(client::Registry& r) {
  r.Register("auth", [] { return std::make_unique<Auth>(); });
}

}  // namespace morvelin::commands
