#include "infra/env/env.h"

#include <cstdlib>
#include <map>

namespace morvelin::env {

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

bool IsPublicAPITag(std::string_view tag) { return EnvTable().contains(tag); }

}  // namespace morvelin::env
