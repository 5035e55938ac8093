// The AWS regions this program accepts: the regions EC2 lists for the
// caller's account (all of them, enabled or not) when the default AWS
// configuration can ask, else a built-in list. Built once per process, at
// the first check.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvelin::platform::aws {

// Whether `region`, trimmed of blanks and in any case, is an accepted AWS
// region. A blank region is not.
bool IsAllowedAwsRegion(std::string_view region);

// The fallback list, in lower case.
const std::vector<std::string>& BuiltInAwsRegions();

// Builds the set anew (IsAllowedAwsRegion keeps the first one it builds):
// EC2 DescribeRegions with the default credentials, in the configured region
// (AWS_REGION, AWS_DEFAULT_REGION, the profile's "region" in the shared
// config file) or "us-east-1"; the endpoint is AWS_ENDPOINT_URL_EC2 or
// AWS_ENDPOINT_URL when set. Any failure or an empty answer gives the
// built-in list.
std::set<std::string> LoadAllowedAwsRegions();

}  // namespace morvelin::platform::aws
