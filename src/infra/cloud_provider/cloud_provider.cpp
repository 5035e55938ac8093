/*
 * Reads one environment variable, trims it and maps the two values it knows, case-sensitively, to
 * provider names.
 */
#include "infra/cloud_provider/cloud_provider.h"

#include <cstdlib>

namespace morvelin::cloud_provider {

std::string ProviderFromAdminAccessIDType() {
  const char* raw = std::getenv("ADMIN_ACCESS_ID_TYPE");
  std::string_view v = raw == nullptr ? "" : raw;
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto b = v.find_first_not_of(kSpace);
  // " aws_iam " has b = 1 and its last non-blank at 7, so 7 characters stay.
  v = b == std::string_view::npos ? std::string_view() : v.substr(b, v.find_last_not_of(kSpace) - b + 1);
  if (v == "aws_iam") return std::string(kProviderAmazon);
  if (v == "alicloud") return std::string(kProviderAlibaba);
  return "";
}

}  // namespace morvelin::cloud_provider
