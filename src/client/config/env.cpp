#include "client/config/env.h"

#include "cli/ask.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace morvelin::config {

namespace {

std::shared_mutex g_statusMu;
StatusFetcher g_status;
std::optional<std::pair<std::string, DuzStatus>> g_lastStatus;

}  // namespace

std::optional<bool> ParseStrictBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

bool IsCliNonInteractive() { return cli::NonInteractive(); }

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
  g_lastStatus.reset();  // a reply of another client is not this one's
}

bool HasStatusFetcher() {
  std::shared_lock lock(g_statusMu);
  return static_cast<bool>(g_status);
}

Result<DuzStatus> GetMorvelinStatus(const std::string& address, Duration limit) {
  if (address.empty()) return Fail("empty duz dns");
  std::string url = address.starts_with("vault.") ? "https://" + address : address;
  StatusFetcher f;
  {
    std::shared_lock lock(g_statusMu);
    f = g_status;
  }
  if (!f) return Fail("no account service client in this build");
  auto st = f(url, limit);
  if (st) {
    std::unique_lock lock(g_statusMu);
    g_lastStatus.emplace(address, *st);
  }
  return st;
}

std::optional<DuzStatus> RecentMorvelinStatus(const std::string& address) {
  std::shared_lock lock(g_statusMu);
  if (g_lastStatus && g_lastStatus->first == address) return g_lastStatus->second;
  return std::nullopt;
}

}  // namespace morvelin::config
