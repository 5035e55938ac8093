/*
 * Implements the commands that obtain, check, store and revoke credentials, plus access requests
 * and the lookup of a vault address. Reflect binds a command's fields to flags and JSON names,
 * PreRun, where there is one, refuses bad input, and Run does the work. For revoke-creds and
 * request-access, Run sets done as its last step before the result and Output prints its sentence
 * only if that happened. The curl flag tells Run that it is serving a gateway request and changes
 * which steps apply.
 */
#include "client/commands/credentials/credentials_commands.h"

#include <time.h>

#include <filesystem>
#include <iostream>
#include <utility>

#include "client/client_from_profile.h"
#include "client/config/credentials.h"
#include "client/config/profile.h"
#include "client/config/settings.h"
#include "client/handed_over.h"
#include "core/gotime.h"
#include "core/json.h"
#include "gateway/requests/cache_access.h"
#include "infra/cache_frontend/cache.h"
#include "infra/env/env.h"

namespace morvelin::commands {

namespace {

constexpr const char* kEmailAuthDocs = "https://docs.morvelin.io/docs/cli-email-authentication";
constexpr const char* kDefaultVaultUrl = "https://vault.morvelin.io";
// The address apiUrlOfVaultUrl would derive from kDefaultVaultUrl, written out by hand, so the two
// constants have to change together.
constexpr const char* kDefaultApiGwUrl = "https://api.morvelin.io";

// Go's default text form of a time in the machine's zone, e.g.
// "2025-01-31 20:05:00 +0200 EET".
std::string localTimeText(const Time& t) {
  const time_t secs = static_cast<time_t>(t.UnixSeconds());
  struct tm local {};
  localtime_r(&secs, &local);
  std::string text = t.In(static_cast<int32_t>(local.tm_gmtoff)).GoString();
  if (local.tm_zone != nullptr && local.tm_gmtoff != 0) {
    // Keeps everything up to and including the last space and puts the zone's name in place of the
    // final word.
    text = text.substr(0, text.rfind(' ') + 1) + local.tm_zone;
  }
  return text;
}

// Turns a failed check into an ordinary answer with a reason, so the caller of validate-token gets
// a result to read and not a command error. IsValid is left at its default.
ValidateTokenOutput notValid(std::string reason) {
  ValidateTokenOutput out;
  out.ExpirationTime = "N/A";
  out.Reason = std::move(reason);
  return out;
}

// Guards the text output: unless Run got as far as setting done, err is filled with
// ErrCommandNotExecuted and the caller returns it without printing.
bool printable(bool done, cli::Context& fctx, Result<void>& err) {
  if (!done) {
    err = Fail(client::ErrCommandNotExecuted());
    return false;
  }
  return true;
}

}  // namespace

// ---- get-temp-creds ----------------------------------------------------------------

void getTempCreds::Reflect(reflect::Fields& f) {
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// ProfileName is what goes to GetCredsFromToken, so in the curl context that field carries the
// token. Outside that context the command refuses before it looks at anything.
client::RunResult getTempCreds::Run(const client::RunContext& ctx, sdk::Client*, bool curl) {
  if (!curl) return Error("get-temp-creds is relevant only in curl context");
  // A context without this entry gives an empty text, not an error.
  const std::string ip = ctx.Text(client::kExtraInfoKey).value_or("");
  const gateway::requests::Header none;
  auto creds = gateway::requests::GetCredsFromToken(ProfileName, config::GetAuthDns(), ip, &none);
  if (!creds) return Error(Wrapf(creds.error(), "failed to get temp creds: {}"));
  return client::RunResult::Of(std::move(*creds));
}

// ---- raw-creds ---------------------------------------------------------------------

void rawCreds::Reflect(reflect::Fields& f) {
  f("AccessKey", AccessKey, R"(json:"access-key")");
  f("AccessID", AccessID, R"(json:"access-id")");
}

// Builds a profile in memory from the key pair, makes a client from it and asks the client's
// credentials manager for the system credentials. Nothing is written to disk here.
client::RunResult rawCreds::Run(const client::RunContext&, sdk::Client*, bool curl) {
  if (AccessKey.empty() || AccessID.empty()) return Error("access-key and access-id are required");
  config::ClientProfile profile;
  profile.AccessType = config::kAccessKey;
  profile.AccessId = AccessID;
  profile.AccessKey = AccessKey;
  auto cfg = client::GetClientConfByAccessType(profile, curl, {});
  if (!cfg) return Error(Wrapf(cfg.error(), "morvelin client initialization failed: {}"));
  // The call can succeed and still hand back a null pointer, and the configuration is dereferenced
  // right below.
  if (*cfg == nullptr) return Error("morvelin client initialization failed: no configuration");
  // A gateway's own access restrictions apply to the client it makes.
  if (curl) (*cfg)->RestrictClient = true;
  auto c = sdk::NewClient(*cfg);
  if (!c) return Error(Wrapf(c.error(), "Error: {}"));
  // Only a manager that implements SystemAccessCredsGetter can hand out these credentials. The
  // cast gives null for any other kind, which is reported as an error.
  auto* getter = dynamic_cast<auth::SystemAccessCredsGetter*>((*c)->GetCredsManager().get());
  if (getter == nullptr) return Error("invalid creds manager");
  auto creds = getter->GetCreds();
  if (!creds) return Error(Wrapf(creds.error(), "failed to get credentials: {}"));
  return client::RunResult::Of(std::move(*creds));
}

// ---- static-creds-auth ---------------------------------------------------------------

void staticCredsAuth::Reflect(reflect::Fields& f) {
  f("Creds", Creds, R"(cli:"creds" usage:"Credentials as JSON" json:"creds")");
  f("AccessID", AccessID, R"(cli:"access-id" usage:"The access id the credentials belong to" json:"access-id")");
  f("AdminEmail", AdminEmail,
    R"(cli:"admin-email" usage:"The e-mail of the user the credentials belong to" json:"admin-email")");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// Lets exactly one of the two identities through. Run relies on this when it takes AdminEmail only
// because AccessID is empty.
Result<void> staticCredsAuth::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (AccessID.empty() && AdminEmail.empty())
    return Fail("either admin-email or access-id should be specified.\nFor more details: {}", kEmailAuthDocs);
  if (!AccessID.empty() && !AdminEmail.empty())
    return Fail("static-creds-auth using either admin-email or access-id.\nFor more details: {}", kEmailAuthDocs);
  return {};
}

// Credentials that already carry a token are stored as they are. Otherwise a client is made from
// them and used to fetch a temporary token first.
client::RunResult staticCredsAuth::Run(const client::RunContext&, sdk::Client*, bool) {
  SystemCreds creds;
  if (auto r = json::Unmarshal(Creds, creds); !r) return Error(Wrapf(r.error(), "invalid creds param: {}"));
  const std::string identity = AccessID.empty() ? AdminEmail : AccessID;
  if (creds.Token.empty()) {
    auto c = client::CreateClientFromCreds(identity, &creds);
    if (!c) return Error(Wrapf(c.error(), "failed to create client: {}"));
    auto token = (*c)->GetTempToken(creds);
    if (!token) return Error(Wrapf(token.error(), "Failed to get temporary token: {}"));
    creds.Token = token->Token;
  }
  // Comes last, so a bad JSON text or a failed token request leaves no profile behind. One of the
  // two identities is empty here, as PreRun made sure.
  if (auto r = config::CreateStaticCredsProfile(creds, AccessID, AdminEmail); !r)
    return Error(Wrapf(r.error(), "can't create static creds profile: {}"));
  return client::RunResult::Of(staticCredsAuthOutput{.Token = creds.Token});
}

// ---- validate-token -------------------------------------------------------------------

void validateToken::Reflect(reflect::Fields& f) {
  f("Token", Token, R"(cli:"*t,token" usage:"The token to validate" json:"token")");
  f("Debug", Debug,
    R"x(cli:"debug" dft:"false" usage:"Also print the credentials behind a temporary token (they are secrets: keep the output private)" json:"-")x");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> validateToken::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (Token.empty()) return Fail(Error("missing token"));
  return {};
}

// Looks the token up in the gateway's own store and then checks its expiry. An unknown token and
// an expired one both come back as an answer with a reason. The expiry time is printed without the
// conversion to local time that the online answer gets.
ValidateTokenOutput validateTokenOffline(const std::string& token) {
  auto creds = gateway::requests::GetTempToken(token);
  if (!creds) return notValid("Token not valid: the gateway is offline and does not hold this token");
  if (auto r = gateway::requests::ValidateCredentialsExpiration(*creds); !r)
    return notValid("Token not valid: the gateway is offline and " + r.error().Message());
  ValidateTokenOutput out;
  out.IsValid = true;
  out.ExpirationTime = Time::Unix(creds->Expiry).GoString();
  return out;
}

// Chooses between two checks by the token's prefix: "u-" tokens are proven by listing their
// children, all others by fetching the credentials behind them. Failures to load a profile, make a
// client or pass the check become a result with a reason, not an error of the command.
client::RunResult validateToken::Run(const client::RunContext&, sdk::Client*, bool curl) {
  // A gateway working offline answers from its own token cache.
  if (cache::Enabled() && !cache::HasDUZConnectivity())
    return client::RunResult::Of(validateTokenOffline(Token));

  const bool uid = Token.starts_with("u-");
  // The token itself is the source of the profile here, no stored profile name is involved.
  auto profile = uid ? config::GetClientUidProfile(Token) : config::GetClientProfile(Token, "", curl);
  if (!profile) return client::RunResult::Of(notValid(Wrapf(profile.error(), "failed to load token: {}").Message()));
  auto c = client::CreateClientFromProfile(&*profile, {});
  if (!c) return client::RunResult::Of(notValid(c.error().Message()));

  ValidateTokenOutput out;
  if (uid) {
    types::UniversalIdentityListChildrenInput in;
    in.Token = Token;
    in.AuthMethodAccessID = profile->AccessId;
    auto tree = (*c)->UniversalIdentityListChildren(in);
    if (!tree) return client::RunResult::Of(notValid("Token not valid: " + tree.error().Message()));
    out.IsValid = true;
    // The successful call alone makes the token valid. If the reply has no list, the expiry, TTL
    // and last rotation simply stay at their defaults.
    if (tree->List) {
      out.ExpirationTime = tree->List->Root.ExpiredDate;
      out.TTL = tree->List->Root.TTL;
      out.LastRotate = tree->List->Root.LastRotate;
    }
    return client::RunResult::Of(std::move(out));
  }
  auto creds = (*c)->GetTempCreds(Token);
  if (!creds) return client::RunResult::Of(notValid("Token not valid: " + creds.error().Message()));
  // Debug has no JSON name, so it is not a field a JSON request can set.
  if (Debug) {
    // The credentials printed are those the row declares, each judged
    // before the line is printed.
    const AnyMap printed{{"auth_creds", Any::Of(creds->AuthAccessCredentials)},
                         {"duz_creds", Any::Of(creds->DUZAccessCredentials)},
                         {"kfm_creds", Any::Of(creds->KFMsAccessCredentials)}};
    // A refusal returns from Run at this point, before any of the three values has reached
    // standard output.
    MORVELIN_TRY_VOID(client::CheckDeclaredMembers(client::DeclaredMembersOf(Name()), Any::Of(printed),
                                                   [](const client::DeclaredMember&) { return true; }));
    std::cout << fmt::format("Auth: {} \n\nDUZ: {} \n\nKFM: {}\n", creds->AuthAccessCredentials,
                             creds->DUZAccessCredentials, creds->KFMsAccessCredentials)
              << std::flush;
    // The flush above forces the text out, so a closed pipe or a full disk shows in the stream
    // state now and not after the command has claimed success.
    if (!std::cout) return Error("write standard output: the credentials could not be printed");
  }
  out.IsValid = true;
  out.ExpirationTime = localTimeText(Time::Unix(creds->Expiry));
  return client::RunResult::Of(std::move(out));
}

// ---- revoke-creds ----------------------------------------------------------------------

void revokeCreds::Reflect(reflect::Fields& f) {
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult revokeCreds::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  MORVELIN_TRY(profile, ClientProfile(curl));
  // Refused before the file or the platform is touched, so nothing is left half revoked.
  if (profile.AccessType == config::kUniversalIdentity)
    return Error("universal identity revokeCreds is not supported");
  // The cached credentials go first; a file already gone is no reason to
  // keep the credentials alive on the platform, and any other failure is
  // reported once the logout was tried.
  std::optional<Error> removeFailed;
  // In the curl context no credentials file is looked for, only the logout takes place.
  if (!curl) {
    const std::string path = client::credsFilePathOfProfile(profile);
    std::error_code ec;
    // The removal is skipped only when a path is known, no file is there and the cache is
    // disabled. In every other case it is tried, so an error from it can be noticed. The
    // error_code form of exists reports trouble as false instead of throwing.
    if (path.empty() || std::filesystem::exists(path, ec) || !config::IsCacheDisabled()) {
      if (auto r = config::RemoveStaticCreds(path); !r) removeFailed = r.error();
    }
  }
  // A failed logout is returned at once and hides an earlier removal error, as the credentials are
  // then still alive on the platform.
  if (auto r = client->Logout(); !r) return Error(r.error());
  // The logout has succeeded by now, but done stays unset, so Output will not print the success
  // sentence over a file that could not be removed.
  if (removeFailed) return Error(*removeFailed);
  done = true;
  return client::RunResult::Of(revokeCredsOutput{});
}

Result<void> revokeCreds::Output(const client::RunContext&, cli::Context& fctx) {
  Result<void> err;
  if (!printable(done, fctx, err)) return err;
  fctx.Printf("The credentials have been successfully revoked.\n");
  return {};
}

// ---- request-access -----------------------------------------------------------------------

void requestAccess::Reflect(reflect::Fields& f) {
  f("ItemName", ItemName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Item name" json:"name")");
  f("ItemType", ItemType, R"(cli:"*type" usage:"Item type [StaticSecret/Target]" json:"type")");
  f("Capability", Capability,
    R"(cli:"*c,capability" usage:"List of the required capabilities options: [read, update, delete]. Relevant only for static secrets" json:"capability")");
  f("RequestedTTL", RequestedTTL,
    R"x(cli:"requested-ttl" dft:"0" usage:"Minutes of access asked for, 1 to 1440 (the platform's default is 60)" json:"requested_ttl")x");
  f.Embed("TargetDescription", static_cast<client::TargetDescription&>(*this));
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// Checks the capabilities and the time asked for, and rewrites the item type for the request. An
// empty capability list passes.
Result<void> requestAccess::PreRun(const client::RunContext&, cli::Context&, bool) {
  for (const auto& c : Capability) {
    if (c != "read" && c != "update" && c != "delete") return Fail("Capability {} not supported", c);
  }
  // Only this one spelling is translated, any other type is sent on as typed.
  if (ItemType == "StaticSecret") ItemType = "STATIC_SECRET";
  // Zero means that no time was asked for and passes. Of the other values 1 and 1440 are accepted,
  // while 1441 and negative numbers are refused.
  if (RequestedTTL != 0 && (RequestedTTL < 1 || RequestedTTL > 1440))
    return Fail("requested-ttl must be between {} and {} minutes", 1, 1440);
  return {};
}

client::RunResult requestAccess::Run(const client::RunContext&, sdk::Client* client, bool) {
  // The item goes in as a list of one name, and a RequestedTTL of 0 is passed along unchanged.
  auto r = client->CreateUserEvent({}, {ItemName}, ItemType, "request-access", GetDescription(), Capability, "",
                                   RequestedTTL, std::nullopt);
  if (!r) return Error(r.error());
  done = true;
  return client::RunResult::Of(requestAccessOutput{.Response = "Request has been sent"});
}

Result<void> requestAccess::Output(const client::RunContext&, cli::Context& fctx) {
  Result<void> err;
  if (!printable(done, fctx, err)) return err;
  fctx.Printf("Request for access has been sent\n");
  return {};
}

// ---- vault-address ------------------------------------------------------------------------

std::string apiUrlOfVaultUrl(const std::string& vaultUrl) {
  std::string url = vaultUrl;
  if (auto at = url.find("vault-morvelin."); at != std::string::npos)
    return url.replace(at, std::string_view("vault-morvelin.").size(), "api-morvelin.");
  if (auto at = url.find("vault."); at != std::string::npos) return url.replace(at, 6, "api.");
  return url;
}

// The last character of the access id is the tag that selects the environment. An empty id or an
// unknown tag leads to the default pair, so the lookup cannot fail.
vaultAddressOutput resolveVaultAddress(const std::string& accessId) {
  if (!accessId.empty()) {
    // Needs the check for an empty id above: size() - 1 would wrap around and substr would throw.
    auto env = env::GetEnvFromTag(accessId.substr(accessId.size() - 1));
    if (env) return vaultAddressOutput{.ApiGwUrl = apiUrlOfVaultUrl(env->first), .VaultUrl = env->first};
  }
  return vaultAddressOutput{.ApiGwUrl = kDefaultApiGwUrl, .VaultUrl = kDefaultVaultUrl};
}

void vaultAddress::Reflect(reflect::Fields& f) {
  f("AccessID", AccessID, R"(cli:"a,access-id" usage:"Access ID" json:"access-id")");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

// Works from the access id alone, so the command needs neither a client nor a profile.
client::RunResult vaultAddress::Run(const client::RunContext&, sdk::Client*, bool) {
  return client::RunResult::Of(resolveVaultAddress(AccessID));
}

}  // namespace morvelin::commands
