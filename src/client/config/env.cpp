#include "client/config/env.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace morvelin::config {

namespace {

// Hosts follow one shape: "vault" / "auth", the region label (none for the
// main service) and the platform's domain.
const std::map<std::string, DNSMap, std::less<>>& EnvTable() {
  static const std::map<std::string, DNSMap, std::less<>> table = {
      {"m", {"https://vault.morvelin.io", "https://auth.morvelin.io"}},
      {"e", {"https://vault.eu.morvelin.io", "https://auth.eu.morvelin.io"}},
      {"s", {"https://vault.us.morvelin.io", "https://auth.us.morvelin.io"}},
      {"l", {"http://127.0.0.1:8772", "http://127.0.0.1:8770"}},
  };
  return table;
}

void ReplaceFirst(std::string& s, std::string_view from, std::string_view to) {
  if (auto pos = s.find(from); pos != std::string::npos) s.replace(pos, from.size(), to);
}

std::shared_mutex g_statusMu;
StatusFetcher g_status;

}  // namespace

Result<std::pair<std::string, std::string>> GetEnvFromTag(std::string_view tag) {
  const auto& table = EnvTable();
  auto it = table.find(tag);
  if (it == table.end()) return Fail("environment character is not supported");
  DNSMap row = it->second;
  if (const char* ip = std::getenv("GW_DOCKER_HOST_IP_FOR_TEST"); ip != nullptr && *ip != '\0') {
    ReplaceFirst(row.Auth, "127.0.0.1", ip);
    ReplaceFirst(row.DUZ, "127.0.0.1", ip);
  }
  return std::make_pair(row.DUZ, row.Auth);
}

bool IsPublicAPITag(std::string_view tag) { return tag == "m" || tag == "e" || tag == "s" || tag == "l"; }

std::optional<bool> ParseStrictBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

bool IsCliNonInteractive() {
  const char* v = std::getenv("MORVELIN_CLI_NON_INTERACTIVE");
  if (v == nullptr) return false;
  return ParseStrictBool(v).value_or(false);
}

void ApplyNonInteractiveFlag(const std::vector<std::string>& args) {
  constexpr std::string_view kFlag = "--non-interactive";
  for (const auto& a : args) {
    if (a == kFlag) {
      setenv("MORVELIN_CLI_NON_INTERACTIVE", "true", 1);
      return;
    }
    if (a.starts_with("--non-interactive=")) {
      auto v = ParseStrictBool(std::string_view(a).substr(kFlag.size() + 1));
      if (v && *v) setenv("MORVELIN_CLI_NON_INTERACTIVE", "true", 1);
      return;
    }
  }
}

void SetStatusFetcher(StatusFetcher f) {
  std::unique_lock lock(g_statusMu);
  g_status = std::move(f);
}

bool HasStatusFetcher() {
  std::shared_lock lock(g_statusMu);
  return static_cast<bool>(g_status);
}

Result<DuzStatus> GetMorvelinStatus(const std::string& address) {
  if (address.empty()) return Fail("empty duz dns");
  std::string url = address.starts_with("vault.") ? "https://" + address : address;
  StatusFetcher f;
  {
    std::shared_lock lock(g_statusMu);
    f = g_status;
  }
  if (!f) return Fail("no account service client in this build");
  return f(url);
}

}  // namespace morvelin::config
