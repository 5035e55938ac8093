// The access restriction a gateway applies to the callers it builds clients
// for: lists of allowed and blocked access ids and an allowed account, read
// once from the environment.
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "core/json.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

namespace {

struct Restrictions {
  bool publicMode = false;
  std::string allowedAccount;
  std::string accountSwitch;
  std::vector<std::string> allowed;
  std::vector<std::string> blocked;
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The first non-empty value among the names, lower-cased.
std::string multiName(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (auto v = env(n); !v.empty()) return lower(v);
  }
  return "";
}

// Entries split at ","; each one taken up to its first blank.
std::vector<std::string> parseIds(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    out.push_back(piece.substr(0, piece.find(' ')));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

Restrictions readRestrictions() {
  Restrictions r;
  r.publicMode = IsPublicMode();
  r.allowedAccount = env("ALLOWED_ACCOUNT_ID");
  if (r.publicMode) return r;
  const std::string services = multiName({"RESTRICT_SERVICE_TO_ACCESS_IDS", "GATEWAY_AUTHORIZED_ACCESS_ID"});
  const std::string allowed = env("ALLOWED_ACCESS_IDS");
  const std::string blocked = env("BLOCKLIST_ACCESS_IDS");
  const std::string admin = multiName({"ADMIN_ACCESS_ID", "GATEWAY_ACCESS_ID"});
  r.accountSwitch = multiName({"RESTRICT_ACCESS_TO_ADMIN_ACCOUNT", "RESTRICT_ACCESS_TO_GATEWAY_ACCOUNT"});
  if (!services.empty()) {
    if (!admin.empty()) r.allowed.push_back(admin);
    for (auto& id : parseIds(services)) r.allowed.push_back(id);
    if (!allowed.empty())
      for (auto& id : parseIds(allowed)) r.allowed.push_back(id);
  }
  if (!blocked.empty()) r.blocked = parseIds(blocked);
  return r;
}

std::mutex gRestrictMu;
std::optional<Restrictions>& restrictionsSlot() {
  static std::optional<Restrictions> r;
  return r;
}

Restrictions restrictions() {
  std::lock_guard lock(gRestrictMu);
  if (!restrictionsSlot()) restrictionsSlot() = readRestrictions();
  return *restrictionsSlot();
}

// The account clients are limited to ("" for none). The command-line
// program registers no gateway administrator, so that account is "".
std::string isAllowedAccount(const Restrictions& r) {
  if (r.accountSwitch == "false") return "";
  if (!r.allowedAccount.empty() && env("CLIENT_TEST_CLI_CURL") != "true") return r.allowedAccount;
  return "";
}

}  // namespace

const Error& ErrRestrictedClient() {
  static const Error e("access for this gateway is restricted");
  return e;
}

void InitRestrictClient() { (void)restrictions(); }

void ResetRestrictClientForTesting() {
  std::lock_guard lock(gRestrictMu);
  restrictionsSlot().reset();
}

std::pair<std::optional<Error>, std::optional<Error>> ClientImpl::isAllowedClient() {
  const Restrictions r = restrictions();
  if (r.publicMode) return {};
  const bool staticIdCase = cnf_ && cnf_->StaticCreds && !cnf_->StaticCreds->AccessId.empty() &&
                            !cnf_->StaticCreds->UniqueId.empty() &&
                            cnf_->StaticCreds->DUZAccessCredentials.empty();
  std::optional<auth::Claims> identity;
  auto establish = [&]() -> std::optional<Error> {
    if (identity) return std::nullopt;
    if (staticIdCase) {
      identity = auth::Claims{};
      identity->AccessId = cnf_->StaticCreds->AccessId;
      return std::nullopt;
    }
    auto creds = credsManager_->GetDUZCreds();
    if (!creds) return creds.error();
    auto claims = auth::ParseUnvalidatedClaimsFromJWT(*creds);
    if (!claims) return claims.error();
    identity = std::move(*claims);
    return std::nullopt;
  };
  using Out = std::pair<std::optional<Error>, std::optional<Error>>;
  if (!r.blocked.empty()) {
    if (auto e = establish()) return Out{std::nullopt, *e};
    for (const auto& id : r.blocked)
      if (identity->AccessId == id) return Out{ErrRestrictedClient(), std::nullopt};
  }
  if (!r.allowed.empty()) {
    if (auto e = establish()) return Out{std::nullopt, *e};
    for (const auto& id : r.allowed)
      if (identity->AccessId == id) return {};
    return Out{ErrRestrictedClient(), std::nullopt};
  }
  const std::string account = isAllowedAccount(r);
  if (account.empty()) return {};
  // The gateway administrator's account is unknown here (""), so a caller
  // known only by a static access id never matches a set account limit.
  if (staticIdCase) return Out{ErrRestrictedClient(), std::nullopt};
  if (auto e = establish()) return Out{std::nullopt, *e};
  duz::AccessAttaches attaches;
  if (auto p = json::Unmarshal(identity->Attaches, attaches); !p) return Out{std::nullopt, p.error()};
  if (attaches.AccountId == account) return {};
  return Out{ErrRestrictedClient(), std::nullopt};
}

}  // namespace morvelin::sdk::internal
