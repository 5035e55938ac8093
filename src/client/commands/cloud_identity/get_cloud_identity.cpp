#include "client/commands/cloud_identity/get_cloud_identity.h"

#include "cli/context.h"
#include "client/commands/common/azure_cloud.h"
#include "core/json.h"
#include "core/urlx.h"
#include "identity_checks/alicloud_auth/alicloud_auth.h"
#include "identity_checks/aws_iam_auth/aws_iam_auth.h"
#include "identity_checks/oci/oci.h"
#include "infra/encoding_ex/encoding.h"
#include "infra/log/structured_log_ex.h"
#include "sdk/config/token_fetch.h"

namespace morvelin::commands {

std::string cloudProviderOfAccessType(const std::string& accessType) {
  if (accessType == "aws_iam") return std::string(config::kProviderAmazon);
  if (accessType == "azure_ad") return std::string(config::kProviderAzure);
  if (accessType == "alicloud") return std::string(config::kProviderAlibaba);
  if (accessType == "gcp") return std::string(config::kProviderGoogle);
  if (accessType == "oci") return "oracle";
  return "";
}

std::string encodeCloudIdentityToken(const std::string& proof, bool urlSafe) {
  std::string token = urlx::Base64StdEncode(proof);
  return urlSafe ? urlx::QueryEscape(token) : token;
}

void getCloudIdentity::Reflect(reflect::Fields& f) {
  f("CloudProvider", CloudProvider,
    R"x(cli:"cloud-provider" usage:"Cloud provider access type [azure_ad, aws_iam, alicloud, gcp, oci]; empty: detect the cloud of this machine" json:"cloud-provider")x");
  f("AzureADObjectID", AzureADObjectID,
    R"x(cli:"azure_ad_object_id" usage:"Azure Active Directory ObjectId (relevant only for access-type=azure_ad)" json:"azure_ad_object_id")x");
  f.Embed("AzureCloudEnvironment", Azure);
  f.Embed("GcpAudience", Gcp);
  f("OCIAuthType", OCIAuthType,
    R"x(cli:"oci-auth-type" dft:"apikey" usage:"The type of the OCI configuration to use [instance/apikey/resource] (relevant only for access-type=oci)" json:"oci-auth-type")x");
  f("OCIGroupOCID", OCIGroupOCID,
    R"x(cli:"oci-group-ocid" usage:"A list of Oracle Cloud IDs groups (relevant only for access-type=oci)" json:"oci-group-ocid")x");
  f("DescribeSubClaims", DescribeSubClaims,
    R"x(cli:"describe-sub-claims" dft:"false" usage:"Describe the sub-claims of the cloud identity token" json:"describe-sub-claims")x");
  f("URLSafe", URLSafe,
    R"x(cli:"url_safe" dft:"false" usage:"Escape the token for use in a URL query" json:"url_safe")x");
  f("Debug", Debug, R"x(cli:"debug" dft:"false" usage:"Print the detected cloud provider" json:"debug")x");
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> getCloudIdentity::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  if (curl) return Fail("not supported in server mode");
  return {};
}

Result<sdk::TokenFetchFn> getCloudIdentity::fetcherFor(const std::string& provider) {
  if (provider == config::kProviderAzure) {
    MORVELIN_TRY(cloud, parseAzureCloudCLIValue(Azure.AzureCloud));
    Azure.AzureCloud = cloud;
    return sdk::GetDefAzureADAccessTokenFetchFn(AzureADObjectID, Azure.AzureCloud);
  }
  if (provider == config::kProviderAlibaba) return sdk::GetDefAliCloudAccessTokenFetchFn();
  if (provider == "oracle") {
    if (OCIAuthType.empty()) return Fail("must provide oci-auth-type");
    if (OCIGroupOCID.empty()) return Fail("must provide at least one oci-group-ocid");
    return sdk::GetDefOCIAccessTokenFetchFn(OCIAuthType, OCIGroupOCID);
  }
  if (provider == config::kProviderAmazon) return sdk::GetDefAwsIamAccessTokenFetchFn();
  if (provider == config::kProviderGoogle) {
    if (Gcp.GCPAudience.empty()) return Fail("gcp-audience for JWT is required when running on GCP");
    return sdk::GetDefGCPAccessTokenFetchFn(Gcp.GCPAudience);
  }
  return Fail("invalid provider '{}'", provider);
}

Result<AnyMap> getCloudIdentity::subClaimsOf(const std::string& provider, const std::string& proof) const {
  if (provider == config::kProviderAmazon) return authentication::aws_iam_auth::GetAwsIamSubClaims(proof);
  if (provider == "oracle") return authentication::oci::GetOciSubClaims(proof, OCIAuthType, OCIGroupOCID);
  if (provider == config::kProviderAlibaba) return authentication::alicloud_auth::GetAliCloudSubClaims(proof);
  return encoding_ex::GetSubClaimsFromJwt(proof);
}

client::RunResult getCloudIdentity::Run(const client::RunContext&, sdk::Client*, bool) {
  std::string provider;
  if (CloudProvider.empty()) {
    // Detection failures are of no interest to the caller of this command.
    log::NoOpLog quiet;
    provider = config::DetermineProvider(quiet, detect);
  } else {
    provider = cloudProviderOfAccessType(CloudProvider);
  }
  auto fetch = fetcherFor(provider);
  if (!fetch) return fetch.error();
  auto proof = (*fetch)();
  if (!proof) return Wrapf(proof.error(), "failed to get cloud identity token: {}");
  getCloudIdentityOutput result;
  result.Token = encodeCloudIdentityToken(*proof, URLSafe);
  result.Provider = provider;
  if (DescribeSubClaims) {
    auto claims = subClaimsOf(provider, *proof);
    if (!claims) return Wrapf(claims.error(), "failed to get cloud identity sub claims: {}");
    for (auto& [k, v] : *claims) result.SubClaims.emplace(k, std::move(v));
  }
  out = std::move(result);
  return client::RunResult::Of(*out);
}

Result<void> getCloudIdentity::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (Debug) fctx.Printf("Cloud provider detected: {}\n", out->Provider);
  if (DescribeSubClaims) {
    MORVELIN_TRY(text, json::MarshalIndent(*out, "", "\t"));
    fctx.Printf("{}\n", text);
    return {};
  }
  fctx.Printf("{}\n", out->Token);
  return {};
}

}  // namespace morvelin::commands
