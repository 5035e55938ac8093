/*
 * Checks region names against a fixed list in a trimmed, lower-case form, so case and surrounding
 * blanks do not matter.
 */
#include "platform/alicloud_regions.h"

#include <algorithm>

#include "core/gofmt.h"
#include "platform/common.h"

namespace morvelin::platform::alicloud {

// Built on the first call and then shared by reference for the life of the process. Entries must
// be lower case, because ValidateRegion compares them with a lower-cased name.
const std::vector<std::string>& AcceptedRegions() {
  static const std::vector<std::string> kRegions = {
      "cn-beijing",     "cn-zhengzhou-jva", "cn-heyuan",      "cn-zhangjiakou", "cn-zhongwei",    "cn-wulanchabu",
      "cn-qingdao",     "cn-wuhan-lr",      "cn-shanghai",    "cn-hongkong",    "cn-shenzhen",    "cn-nanjing",
      "cn-fuzhou",      "cn-chengdu",       "cn-guangzhou",   "cn-huhehaote",   "cn-hangzhou",    "ap-northeast-1",
      "ap-northeast-2", "ap-southeast-1",   "ap-southeast-3", "ap-southeast-5", "ap-southeast-6", "ap-southeast-7",
      "ap-southeast-8", "us-southeast-1",   "us-east-1",      "us-west-1",      "na-south-1",     "sa-east-1",
      "eu-west-1",      "eu-west-2",        "eu-west-3",      "eu-central-1",   "me-east-1",      "me-central-1",
  };
  return kRegions;
}

std::string NormalizeAliCloudRegion(std::string_view region) {
  std::string r = TrimSpace(region);
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

Result<void> ValidateRegion(std::string_view region) {
  std::string r = NormalizeAliCloudRegion(region);
  if (r.empty()) return {};
  const auto& all = AcceptedRegions();
  // The search uses the normalized name and the message the original: " EU-West-9 " is looked up
  // as "eu-west-9" but quoted with its blanks and capitals.
  if (std::find(all.begin(), all.end(), r) == all.end()) return Fail("invalid AliCloud region {}", Q(region));
  return {};
}

}  // namespace morvelin::platform::alicloud
