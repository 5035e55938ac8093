/*
 * Builds a DescribeCluster GET, signs it with the machine's default AWS credentials, sends it and
 * picks the cluster's endpoint and CA data out of the JSON reply. The steps run in a fixed order
 * and the first failure ends the call; signing comes after the URL is complete, because the
 * signature covers it. Two small lookups read the reply, treating a field of the wrong type like
 * an absent one.
 */
#include "targets/eks_describe.h"

#include <ctime>

#include "core/json.h"
#include "core/urlx.h"
#include "platform/aws.h"
#include "platform/common.h"

namespace morvelin::targets {

std::string EKSEndpoint(const std::string& region) {
  // The EKS variable wins over the general one; a value of only blanks or slashes counts as unset,
  // and the next is tried.
  for (const char* v : {"AWS_ENDPOINT_URL_EKS", "AWS_ENDPOINT_URL"}) {
    std::string e = platform::TrimSpace(platform::Getenv(v));
    while (e.ends_with('/')) e.pop_back();
    if (!e.empty()) return e;
  }
  // Region "cn-north-1" gives the host eks.cn-north-1.amazonaws.com.cn; the China regions have
  // their own domain suffix.
  return "https://eks." + region + (region.starts_with("cn-") ? ".amazonaws.com.cn" : ".amazonaws.com");
}

namespace {

std::string textAt(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return "";
  const auto* s = it->second.As<std::string>();
  return s ? *s : "";
}

const AnyMap* objectAt(const AnyMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.As<AnyMap>();
}

}  // namespace

Result<EKSClusterDescription> EKSDescribeCluster(const std::string& clusterName, const std::string& region) {
  auto creds = platform::aws::LoadDefaultCredentials();
  if (!creds) return Fail(Wrapf(creds.error(), "unable to load SDK config: {}"));
  platform::aws::Request r;
  r.method = "GET";
  r.url = EKSEndpoint(region) + "/clusters/" + urlx::PathEscape(clusterName);
  MORVELIN_TRY_VOID(platform::aws::SignV4(r, *creds, region, "eks", std::time(nullptr)));
  MORVELIN_TRY(resp, platform::Send(platform::aws::ToHttpRequest(std::move(r)), Seconds(10)));
  if (resp.bodyError) return Fail(*resp.bodyError);
  // Parsed before the status is tested, since an error reply carries its message as JSON too; a
  // body that is no JSON object leaves top null and the message empty.
  auto doc = json::ParseAny(resp.body);
  const AnyMap* top = doc ? doc->As<AnyMap>() : nullptr;
  if (resp.status != 200) {
    std::string message = top ? textAt(*top, "message") : "";
    if (message.empty() && top) message = textAt(*top, "Message");
    return Fail("operation error EKS: DescribeCluster, https response error StatusCode: {}, {}", resp.status,
                message);
  }
  const AnyMap* cluster = top ? objectAt(*top, "cluster") : nullptr;
  if (cluster == nullptr) return Fail("operation error EKS: DescribeCluster, reply holds no cluster");
  EKSClusterDescription out;
  // Absent fields do not fail the call: the caller gets them as empty strings.
  out.endpoint = textAt(*cluster, "endpoint");
  if (const AnyMap* ca = objectAt(*cluster, "certificateAuthority")) out.caCertificate = textAt(*ca, "data");
  return out;
}

}  // namespace morvelin::targets
