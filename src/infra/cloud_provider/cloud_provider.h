// The names of the cloud providers a cloud-identity login knows, and the
// provider an administrator names explicitly with ADMIN_ACCESS_ID_TYPE.
#pragma once

#include <string>
#include <string_view>

namespace morvelin::cloud_provider {

inline constexpr std::string_view kProviderAmazon = "amazon";
inline constexpr std::string_view kProviderAzure = "azure";
inline constexpr std::string_view kProviderGoogle = "google";
inline constexpr std::string_view kProviderAlibaba = "alibaba";
inline constexpr std::string_view kProviderUnknown = "unknown";

// ADMIN_ACCESS_ID_TYPE (trimmed): "aws_iam" gives "amazon", "alicloud"
// "alibaba", anything else "".
std::string ProviderFromAdminAccessIDType();

}  // namespace morvelin::cloud_provider
