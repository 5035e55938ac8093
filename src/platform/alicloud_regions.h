// The Alibaba Cloud regions this program accepts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace morvelin::platform::alicloud {

const std::vector<std::string>& AcceptedRegions();
// Trimmed of blanks and lower-cased.
std::string NormalizeAliCloudRegion(std::string_view region);
// A blank region passes; another must be accepted in its normalized form,
// else "invalid AliCloud region %q" with the region as given.
Result<void> ValidateRegion(std::string_view region);

}  // namespace morvelin::platform::alicloud
