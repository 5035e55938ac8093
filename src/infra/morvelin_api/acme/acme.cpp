#include "infra/morvelin_api/acme/acme.h"

#include <arpa/inet.h>

namespace morvelin::acme {
namespace {

bool IsIpAddress(std::string_view text) {
  std::string s(text);
  unsigned char buf[16];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

}  // namespace

bool Authzs::Contains(std::string_view identifier) const {
  const std::string_view expected = IsIpAddress(identifier) ? "ip" : "dns";
  for (const auto& a : *this) {
    if (a.Type == expected && a.Uri == identifier && a.Status == "valid") return true;
  }
  return false;
}

}  // namespace morvelin::acme

MORVELIN_ACME_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
