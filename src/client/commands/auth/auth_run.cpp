// auth: the login roads (link only, cached e-mail session, relay to a
// gateway, browser, direct, offline) and the output.
#include <fmt/format.h>

#include <mutex>

#include "cli/context.h"
#include "client/client_from_profile.h"
#include "client/client_from_profile_sessions.h"
#include "client/commands/common/auth_command.h"
#include "client/commands/auth/auth_cache.h"
#include "client/common/prompts.h"
#include "client/config/browser_login.h"
#include "client/config/relay_login.h"
#include "client/config/settings.h"
#include "client/config/startup_tls.h"
#include "client/handed_over.h"
#include "client/relay.h"
#include "client/run_context.h"
#include "client/runner.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "gateway/requests/offline_auth.h"
#include "infra/cache_frontend/cache.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/auth/local_time.h"

namespace morvelin::commands {

namespace {

// Carries one login from flags or a stored profile to its printed result. Run builds a
// ClientProfile and takes the first road that fits: link, cached session, relay, browser token,
// offline answer or the platform. Successful roads end in its finish step, which judges the record
// with checkHandedOver and stores it in out, where Output reads it later. The curl flag marks a
// login run for a gateway's caller: it opens the login cache and hands a second-factor demand back
// instead of asking for it. Online relayed logins fill the cache that offline ones are answered
// from.
std::string firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// The platform's answer while a gateway has lost the account service.
Error unavailable(const std::string& why) { return Errorf("{}, {}", kServiceUnavailable, why); }

}  // namespace


// The login profile of a direct login, from the flags.
Result<config::ClientProfile> Auth::loginProfile(const config::AccessType& canonical) const {
  config::ClientProfile p;
  MORVELIN_TRY(cfg, config::GetClientProfileConfig(nullptr));
  // Fills the base part of the profile and has to come first, so that the flags below win over the
  // general configuration.
  static_cast<config::ClientProfileConfig&>(p) = cfg;
  p.GatewayURL = GatewayURL;
  // Without the flag, the address already in the profile is left as it is.
  if (!GatewayURL.empty()) p.GatewayURLs.ConfigureURL = GatewayURL;
  p.AccessId = AccessID;
  p.AccessType = canonical;
  p.AccessKey = AccessKey;
  p.AccessPass = AdminPassword;
  p.AccessEmail = AdminEmail;
  p.AccountId = AccountId;
  p.OIDCSPInternalProvider = OIDCSP;
  p.LdapParams.LdapProxyUrl = LdapProxyUrl;
  p.K8SAuthParams.K8SAuthConfigName = K8SAuthConfigName;
  p.UniversalIdentityParams.UIDInitToken = UIDTokenBC;
  p.JWTParams.JWT = JWT;
  p.GCPParams.GCPAudience = gcpAudience.GCPAudience;
  if (canonical == config::kAzureAD) p.AzureADParams.AzureCloud = azureCloud.AzureCloud;
  p.OCIAuthParams.OCIAuthType = OCIAuthType;
  p.OCIAuthParams.OCIGroupOCIDS = OCIGroupOCIDs;
  p.KerberosAuthParams.Krb5ConfData = kerberos.Krb5ConfData;
  p.KerberosAuthParams.KeytabData = kerberos.KeytabData;
  p.KerberosAuthParams.KrbUsername = kerberos.KerberosUsername;
  p.KerberosAuthParams.GatewaySPN = kerberos.GatewaySPN;
  p.KerberosAuthParams.KerberosToken = kerberos.KerberosToken;
  // Decoded here, so that malformed base64 ends the login before any request is made.
  if (canonical.IsCloud() && !CloudID.empty()) {
    auto id = urlx::Base64StdDecode(CloudID);
    if (!id) return Fail(Wrapf(id.error(), "failed to decode cloud identity: {}"));
    p.CloudIdentityToken = *id;
  }
  if (canonical == config::kLDAP) {
    // User name and password fall back separately: with Username "ann" and only PasswordBC given,
    // the login uses "ann" with the PasswordBC value.
    p.LdapParams.Username = firstNonEmpty(Username, UsernameBC);
    p.LdapParams.Password = firstNonEmpty(Password, PasswordBC);
  }
  if (canonical == config::kKerberos) {
    // The Kerberos user name is set here as well as in KrbUsername above.
    p.LdapParams.Username = kerberos.KerberosUsername;
    auto fast = strconv::ParseBool(kerberos.DisablePAFXFAST);
    // Text that ParseBool rejects counts as false and does not fail the login.
    p.KerberosAuthParams.DisablePAFXFAST = fast && *fast;
  }
  if (canonical == config::kK8S && !K8SServiceAccountToken.empty()) {
    auto token = urlx::Base64StdDecode(K8SServiceAccountToken);
    if (!token) return Fail(Wrapf(token.error(), "failed to decode k8s service account token: {}"));
    p.K8SServiceAccountToken = *token;
  }
  if (canonical == config::kCert) {
    // A certificate needs a key or a signed challenge beside it. A certificate alone, or none,
    // selects the browser mode below, and CertData is then not even decoded.
    if (!CertData.empty() && (!KeyData.empty() || !SignedCertChallenge.empty())) {
      auto cert = urlx::Base64StdDecode(CertData);
      if (!cert) return Fail(Wrapf(cert.error(), "failed to decode certificate: {}"));
      p.CertAuthParams.Cert = *cert;
      p.CertAuthParams.Mode = config::CertAuthMode("Challange");
      // The key wins when both a key and a signed challenge are given; the challenge is then not
      // copied.
      if (!KeyData.empty()) {
        auto key = urlx::Base64StdDecode(KeyData);
        if (!key) return Fail(Wrapf(key.error(), "failed to decode private key: {}"));
        p.CertAuthParams.Key = *key;
      } else {
        // Signature and challenge stay in base64, unlike the certificate and key, which are
        // decoded.
        p.CertAuthParams.SignedCertChallengeB64 = SignedCertChallenge;
        p.CertAuthParams.CertChallengeB64 = CertChallenge;
      }
    } else {
      p.CertAuthParams.Mode = config::CertAuthMode("Browser");
    }
  }
  return p;
}

client::RunResult Auth::Run(const client::RunContext& ctx, sdk::Client*, bool curl) {
  // 1-3: the parameters.
  if (!profile) {
    if (auto r = validateParams(); !r) return r.error();
  }
  auto canonical = config::NewAccessType(AccessType);
  if (!canonical) return canonical.error();
  if (LoginIdentity().empty()) return Error("access id is required");
  config::ClientProfile p;
  if (profile) {
    // A copy, so the changes made to p below do not reach the stored profile.
    p = *profile;
  } else {
    auto built = loginProfile(*canonical);
    if (!built) return built.error();
    p = std::move(*built);
  }
  // The flag can switch this on but cannot switch off what the profile asks for.
  p.AuthViaGateway = p.AuthViaGateway || AuthViaGateway;

  // The common way out. The record is judged before it is moved into out, so a refused one never
  // reaches Output.
  auto finish = [&](Result<AuthOutput> r) -> client::RunResult {
    if (!r) return r.error();
    if (auto held = checkHandedOver(*r, curl); !held) return held.error();
    out = std::move(*r);
    return client::RunResult::Of(*out);
  };

  // 5. Link only.
  if (UseRemoteBrowser) return finish(onlyGenerateLink(p.GatewayURL, curl));

  // 6-8. A cached e-mail session, or a login relayed to the gateway.
  const std::string relayURL = config::effectiveCurlGatewayURL(config::GetProcessArgs());
  // A console login from a stored password profile that holds no password: there is nothing to log
  // in with, so the session must already exist.
  if (profile && !curl && p.AccessType == config::kPassword && p.AccessPass.empty()) {
    return finish(authFromCachedSession(relayURL, p));
  }
  if (!curl && !relayURL.empty()) {
    // Logins without a browser are handed over whole. Browser logins go on below, and need the
    // authentication DNS set up first unless the gateway does the federated login itself.
    if (!IsInteractiveLogin()) return finish(relayLogin(relayURL, p));
    if (!config::UsesGatewayFederatedAuth(&p)) {
      if (auto r = config::InitDuzDns(); !r) {
        return Errorf("Unable to retrieve authDNS,  Error: {}", r.error().Message());
      }
    }
  }

  // 9-10. The SDK configuration (a browser login completes here).
  std::vector<sdk::ClientOption> opts = client::SDKOptsFromContext(ctx);
  // The command's own options follow those of the context.
  opts.insert(opts.end(), clientOptions.begin(), clientOptions.end());
  if (curl) opts.push_back(sdk::WithRestrictClientAccount());
  // Has to succeed before the configuration is built, since the steps after it talk to the
  // platform.
  if (auto r = config::ResolveServiceAddresses(); !r) return r.error();
  auto cfg = client::GetClientConfByAccessType(p, curl, opts);
  if (!cfg) return Wrapf(cfg.error(), "morvelin client initialization failed: {}");
  // A successful result may still hold a null configuration. This check is what allows the
  // dereferences further down.
  if (!*cfg) {
    return Errorf("morvelin client initialization failed: access type {} has no login of its own",
                  std::string(p.AccessType));
  }

  // 11. Browser logins.
  if (p.AccessType == config::kOIDC || p.AccessType == config::kSAML) {
    // The browser login has already left its credentials in the configuration. If there is no
    // token, the login continues on the general road below.
    const auto& creds = (*cfg)->StaticCreds;
    if (creds && !creds->Token.empty()) {
      AuthOutput o;
      o.Token = creds->Token;
      if (Debug) {
        o.ExpirationTime = auth::LocalTimeText(creds->Expiry);
        o.Creds = *creds;
      }
      return finish(o);
    }
  }

  // 12.
  if (client::IsPublicGatewayMode() &&
      (p.AccessType == config::kK8S || p.AccessType == config::kLDAP || p.AccessType == config::kKerberos)) {
    return Errorf("{} not supported on public gateway", std::string(p.AccessType));
  }

  // 13-14. Offline or online.
  Result<config::Credentials> creds = Fail("no login");
  // All three must hold. With the cache disabled this is false even when connectivity is lost, and
  // the login then ends at the connectivity check below.
  const bool offline = p.AccessType.IsSupportAuthCache() && cache::Enabled() && !cache::HasDUZConnectivity();
  // Kubernetes comes first and for consoles too: its credentials are minted from the cached rules
  // and not compared with a remembered secret.
  if (offline && p.AccessType == config::kK8S) {
    if (curl) log::Infof("[AUTH-K8S] no connectivity - minting offline placeholder");
    creds = mintK8sOfflinePlaceholder(**cfg, p);
    if (!creds) {
      if (curl) log::Infof("[AUTH-K8S] no connectivity - offline mint: ERROR: {}", creds.error().Message());
      return unavailable(creds.error().Message());
    }
  } else if (offline && curl) {
    creds = handleGettingCredsFromCache(*this, p.AccessType);
    // Passed on as it is, since these errors already start with the 503 text that unavailable()
    // adds for the mint above.
    if (!creds) return creds.error();
  } else {
    // A console login cannot be answered from the cache: the platform is
    // the only source of credentials there.
    if (!cache::HasDUZConnectivity()) {
      return unavailable("to perform authentication - the Gateway lost connectivity to Morvelin SaaS");
    }
    creds = getTokenFromSaas(*cfg, p, curl);
    if (!creds) {
      if (curl) {
        log::Infof("[AUTH] with connectivity - auth-type: {} error ERROR: {}", std::string(p.AccessType),
                   creds.error().Message());
      }
      return creds.error();
    }
  }
  return finish(resultOf(*creds, curl));
}

// Collects what the record holds under its declared names and lets CheckDeclaredMembers judge it,
// with due telling which members this kind of record must carry. There are three kinds: a link, a
// demand for a second factor, and a finished login.
Result<void> Auth::checkHandedOver(const AuthOutput& o, bool curl) const {
  const bool linkOnly = UseRemoteBrowser;
  const bool secondFactor = !linkOnly && curl && o.Creds && !o.Creds->RequiredMFA.empty();
  // With --debug the credentials behind the token are printed too, as the
  // record came: a login holds the credentials of the services it reaches
  // (a relayed one may hold no key-fragment credentials; a browser login
  // may give its token alone, which the record carries), so each that came
  // is judged as validate-token --debug judges it.
  const bool credsShown = Debug && o.Creds && o.Link.empty() && o.Creds->RequiredMFA.empty();
  // Token and link are entered even when empty, so a due member that came empty is still there to
  // be judged.
  AnyMap printed{{"token", Any::Of(o.Token)}, {"complete_auth_link", Any::Of(o.Link)}};
  if (o.Creds) {
    printed["required_mfa"] = Any::Of(std::string(o.Creds->RequiredMFA));
    printed["auth_creds"] = Any::Of(o.Creds->AuthAccessCredentials);
    printed["duz_creds"] = Any::Of(o.Creds->DUZAccessCredentials);
    printed["kfm_creds"] = Any::Of(o.Creds->KFMsAccessCredentials);
  }
  // Example: a relayed record with RequiredMFA "email" makes required_mfa due and the token not,
  // so a demand without a token can pass. A plain login makes the token due and the link not.
  auto due = [&](const client::DeclaredMember& m) {
    if (m.key == "complete_auth_link") return linkOnly;
    if (m.key == "required_mfa") return secondFactor;
    // Each group of credentials is judged only if it came; an empty one is not missed.
    if (m.key == "auth_creds") return credsShown && !o.Creds->AuthAccessCredentials.empty();
    if (m.key == "duz_creds") return credsShown && !o.Creds->DUZAccessCredentials.empty();
    if (m.key == "kfm_creds") return credsShown && !o.Creds->KFMsAccessCredentials.empty();
    return !linkOnly && !secondFactor;
  };
  return client::CheckDeclaredMembers(client::DeclaredMembersOf(Name()), Any::Of(std::move(printed)), due);
}

AuthOutput Auth::resultOf(const config::Credentials& creds, bool curl) const {
  AuthOutput o;
  o.Token = creds.Token;
  // An expiry of zero means none is known, and the time stays empty instead of showing a false
  // date.
  if (creds.Expiry != 0) o.ExpirationTime = auth::LocalTimeText(creds.Expiry);
  // Credentials leave with the record in two cases: with Debug, or when a gateway's caller has to
  // see which second factor is asked for.
  if (Debug || (curl && !creds.RequiredMFA.empty())) o.Creds = creds;
  return o;
}

Result<AuthOutput> Auth::onlyGenerateLink(const std::string& gatewayURL, bool curl) const {
  // Checked first, as a link makes sense just for the types that finish in a browser.
  if (!IsIdpInteractiveLogin())
    return Fail("use-remote-browser is relevant only with saml/oidc access types");
  const std::string serviceType = clicommon::ResolveGatewayServiceType(gatewayURL);
  // The last argument tells the link whether a gateway's caller or a console asked for it.
  auto link = config::AuthLink(AccessID, AccessType, gatewayURL, serviceType, curl ? "curl_proxy" : "cli");
  if (!link) return Fail(Wrapf(link.error(), "failed to generate link: {}"));
  AuthOutput o;
  o.Link = *link;
  return o;
}

Result<AuthOutput> Auth::authFromCachedSession(const std::string& relayURL, config::ClientProfile& p) const {
  config::Credentials creds;
  // With a relay gateway the session is fetched from it by profile name; otherwise it is read
  // through a client built from the profile.
  if (!relayURL.empty()) {
    MORVELIN_TRY(got, client::GetCachedRelayCreds(relayURL, p.ProfileName));
    creds = std::move(got.creds);
    // The relay can return the token beside the credentials. The token inside the credentials has
    // precedence.
    if (creds.Token.empty()) creds.Token = got.token;
  } else {
    MORVELIN_TRY(c, client::CreateClientFromProfile(&p, {}));
    MORVELIN_TRY(got, client::GetSystemAccessCredsFromClient(*c));
    creds = std::move(got);
  }
  // Run takes this road for consoles alone, hence the fixed false.
  AuthOutput o = resultOf(creds, false);
  return o;
}

// Console context with a relay gateway in effect: the gateway logs in for
// us; a second factor it asks for is typed here and the login relayed again.
Result<AuthOutput> Auth::relayLogin(const std::string& relayURL, config::ClientProfile& p) const {
  // The first attempt goes without a code; the gateway's answer tells whether one is needed.
  auto login = config::GetCredsfromCURLWithProfile(relayURL, p, Debug, "");
  if (!login) return Fail("Unauthorized via gateway: {},  Error: {}", relayURL, login.error().Message());
  if (login->creds && !login->creds->RequiredMFA.empty()) {
    clicommon::ConsoleQuestions questions;
    auto second = config::GetCredsfromCURLWithMFA(relayURL, p, Debug, questions);
    if (!second) return Fail("Unauthorized via gateway: {}, Error: {}", relayURL, second.error().Message());
    // Replaces the first answer completely, so the token below belongs to the login that passed
    // the second factor.
    login = std::move(second);
  }
  AuthOutput o;
  o.Token = login->token;
  if (Debug && login->creds) o.Creds = login->creds;
  return o;
}

Result<config::Credentials> Auth::getTokenFromSaas(std::shared_ptr<sdk::Config> cfg, config::ClientProfile& p,
                                                   bool curl) const {
  auto c = sdk::NewClient(cfg);
  if (!c) return Fail(Wrapf(c.error(), "Error: {}"));
  auto& client = **c;
  auto authApi = client.GetAuthApi();
  // The cast tests whether the manager can deliver system credentials at all, so an unsuitable one
  // gives a clear error before any login is tried.
  if (!authApi || dynamic_cast<auth::SystemAccessCredsGetter*>(client.GetCredsManager().get()) == nullptr) {
    return Fail("invalid creds manager");
  }
  config::Credentials creds;
  // With a code given up front, password and code go out in one request, and the steps that ask
  // for a code are skipped.
  if (!OTP.empty()) {
    auto reply =
        authApi->AuthenticateDuzEmailPassAccessForMFA(AdminEmail, AccountId, AdminPassword, OTP, "", true);
    if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to authenticate: {}"));
    creds = std::move(reply.Creds);
  } else {
    auto got = client::GetSystemAccessCredsFromClient(client);
    if (!got) return Fail(Wrapf(got.error(), "failed to get credentials: {}"));
    creds = std::move(*got);
    // Tested before RequiredMFA: a user who has not set up the second factor yet cannot answer a
    // demand for it.
    if (creds.NeedMfaAppFirstConfig) {
      return Fail(
          "Please complete the multi-factor authentication (MFA) setup from the console before using the "
          "CLI.");
    }
    if (!creds.RequiredMFA.empty()) {
      // An e-mailed code has to be sent before anyone can type it, so this comes before both the
      // return to the caller and the console question.
      if (creds.RequiredMFA == "email") {
        MORVELIN_TRY_VOID(authApi->AuthenticateDuzEmailOTP(AdminEmail, AccountId, AdminPassword));
      }
      // A gateway hands the demand back to its caller.
      if (curl) return creds;
      // Holds just the three values the second step needs, taken from the flags and not from p.
      config::ClientProfile mfa;
      mfa.AccessEmail = AdminEmail;
      mfa.AccountId = AccountId;
      mfa.AccessPass = AdminPassword;
      clicommon::ConsoleQuestions questions;
      MORVELIN_TRY(second,
                   client::GetCredsAfterMFA(*authApi, mfa, std::string(creds.RequiredMFA), false, questions));
      creds = std::move(second);
    }
  }
  // Some logins bring credentials without a token. One is then fetched with them, since the record
  // and the stored profile both need it.
  if (creds.Token.empty()) {
    auto tmp = client.GetTempToken(creds);
    if (!tmp) return Fail(Wrapf(tmp.error(), "Failed to get temporary token: {}"));
    creds.Token = tmp->Token;
  }
  // The token names the profile stored for it: judged before it is.
  MORVELIN_TRY_VOID(checkHandedOver(resultOf(creds, curl), curl));
  if (auto r = config::CreateStaticCredsProfile(creds, p.AccessId, AdminEmail); !r) {
    return Fail(Wrapf(r.error(), "can't create static creds profile: {}"));
  }
  // Comes last, so nothing is remembered when the check or the stored profile fails. A demand for
  // a second factor has returned earlier and is never cached as a login. A console login is not
  // cached either.
  if (cache::Enabled() && curl) setAuthCache(*this, p.AccessType, creds);
  return creds;
}

// Mints credentials without the account service: the Kubernetes token is fetched through the
// configuration's own function, and MintK8sOffline decides whether it is eligible. Run puts the
// 503 text before each error.
Result<config::Credentials> Auth::mintK8sOfflinePlaceholder(const sdk::Config& cfg,
                                                            const config::ClientProfile& p) const {
  if (!cache::Enabled()) return Fail("[k8s-auth-offline] unable to mint, cache disabled");
  // An empty function object would throw when called, so it is turned into an error here.
  if (!cfg.AccessTokenFetchFn) return Fail("[k8s-auth-offline] Error: no kubernetes token");
  auto token = cfg.AccessTokenFetchFn();
  if (!token) return Fail("[k8s-auth-offline] Error: {}", token.error().Message());
  MORVELIN_TRY(creds, gateway::requests::MintK8sOffline(p.AccessId, *token, cfg.OriginalClientIP, cfg.ClientType));
  // Same order as online: the credentials are judged before a profile is stored for them.
  MORVELIN_TRY_VOID(checkHandedOver(resultOf(creds, true), true));
  if (auto r = config::CreateStaticCredsProfile(creds, p.AccessId, AdminEmail); !r) {
    return Fail(Wrapf(r.error(), "[k8s-auth-offline] can't create static creds profile: {}"));
  }
  return creds;
}

Result<void> Auth::Output(const client::RunContext&, cli::Context& fctx) {
  // out stays empty when Run failed or has not run.
  if (!out) return Fail(client::ErrCommandNotExecuted());
  const auto& c = fctx.Color();
  // The cases are tried in order and each returns. The link comes first, because such a record has
  // no token to print.
  if (!out->Link.empty()) {
    fctx.String(fmt::format(
        "Open the link below in your browser in order to complete the authentication:\nLink: {}\n",
        c.Bold(out->Link)));
    return {};
  }
  // Must come before the success texts, as a demand is not a finished login. The value came from
  // the service, so unprintable characters are escaped before they reach the terminal.
  if (out->Creds && !out->Creds->RequiredMFA.empty()) {
    fctx.String(fmt::format("needs to complete the multi-factor authentication {}",
                            strconv::EscapeUnprintable(std::string(out->Creds->RequiredMFA))));
    return {};
  }
  if (Debug && out->Creds) {
    // Marshalled before anything is written, so a failure leaves no half-printed result.
    MORVELIN_TRY(text, json::Marshal(*out->Creds));
    fctx.String(
        fmt::format("Authentication succeeded.\nToken: {}\nCreds: {}", c.Bold(out->Token), c.Bold(text)));
    return {};
  }
  fctx.String(fmt::format("Authentication succeeded.\nToken: {}\n", c.Bold(out->Token)));
  return {};
}

}  // namespace morvelin::commands
