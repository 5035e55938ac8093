#include "platform/aws_regions.h"

#include <algorithm>
#include <mutex>

#include "platform/aws.h"
#include "platform/common.h"
#include "infra/xml/xml.h"

namespace morvelin::platform::aws {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The region of the default configuration, "" when none is set.
std::string ConfiguredRegion() {
  for (const char* v : {"AWS_REGION", "AWS_DEFAULT_REGION"})
    if (std::string r = TrimSpace(Getenv(v)); !r.empty()) return r;
  std::string file = Getenv("AWS_CONFIG_FILE");
  if (file.empty()) file = HomeDir() + "/.aws/config";
  auto text = ReadFile(file);
  if (!text) return "";
  std::string profile = Getenv("AWS_PROFILE");
  if (profile.empty()) profile = "default";
  Ini ini = ParseIni(*text);
  for (const std::string& section : {profile == "default" ? profile : "profile " + profile, profile}) {
    if (auto it = ini.find(section); it != ini.end())
      if (auto r = it->second.find("region"); r != it->second.end() && !r->second.empty()) return r->second;
  }
  return "";
}

std::string Ec2Endpoint(const std::string& region) {
  for (const char* v : {"AWS_ENDPOINT_URL_EC2", "AWS_ENDPOINT_URL"}) {
    std::string e = TrimSpace(Getenv(v));
    while (e.ends_with('/')) e.pop_back();
    if (!e.empty()) return e + "/";
  }
  return "https://ec2." + region + (region.starts_with("cn-") ? ".amazonaws.com.cn/" : ".amazonaws.com/");
}

Result<std::set<std::string>> DescribeRegions() {
  MORVELIN_TRY(creds, LoadDefaultCredentials());
  std::string region = ConfiguredRegion();
  if (region.empty()) region = "us-east-1";
  Request r;
  r.method = "POST";
  r.url = Ec2Endpoint(region);
  r.body = "Action=DescribeRegions&AllRegions=true&Version=2016-11-15";
  r.headers["Content-Type"] = {"application/x-www-form-urlencoded; charset=utf-8"};
  MORVELIN_TRY_VOID(SignV4(r, creds, region, "ec2", std::time(nullptr)));

  http_ex::HttpRequest req;
  req.method = r.method;
  req.url = r.url;
  req.body = r.body;
  for (const auto& [name, values] : r.headers)
    for (const auto& v : values) req.headers.emplace_back(name, v);
  http_ex::ClientOptions o;
  o.timeout = Seconds(10);
  http_ex::HttpClient client(o);
  MORVELIN_TRY(resp, client.Do(http_ex::CancelContext::Background(), req));
  if (resp.status != 200 || resp.bodyError) return Fail("DescribeRegions failed with status {}", resp.status);
  MORVELIN_TRY(doc, xml::Parse(resp.body));
  std::set<std::string> out;
  if (const xml::Element* info = doc.Child("regionInfo"))
    for (const xml::Element* item : info->Children("item")) {
      std::string name = Lower(TrimSpace(item->ChildText("regionName")));
      if (!name.empty()) out.insert(name);
    }
  return out;
}

}  // namespace

const std::vector<std::string>& BuiltInAwsRegions() {
  static const std::vector<std::string> kRegions = {
      "us-east-2",      "us-east-1",      "us-west-1",      "us-west-2",    "af-south-1",   "ap-east-1",
      "ap-south-1",     "ap-northeast-3", "ap-northeast-2", "ap-southeast-1", "ap-southeast-2", "ap-northeast-1",
      "ca-central-1",   "cn-north-1",     "cn-northwest-1", "eu-central-1", "eu-west-1",    "eu-west-2",
      "eu-south-1",     "eu-west-3",      "eu-north-1",     "me-south-1",   "sa-east-1",
  };
  return kRegions;
}

std::set<std::string> LoadAllowedAwsRegions() {
  auto listed = DescribeRegions();
  if (listed && !listed->empty()) return std::move(*listed);
  const auto& builtIn = BuiltInAwsRegions();
  return {builtIn.begin(), builtIn.end()};
}

bool IsAllowedAwsRegion(std::string_view region) {
  std::string r = Lower(TrimSpace(region));
  if (r.empty()) return false;
  static std::once_flag once;
  static std::set<std::string> allowed;
  std::call_once(once, [] { allowed = LoadAllowedAwsRegions(); });
  return allowed.contains(r);
}

}  // namespace morvelin::platform::aws
