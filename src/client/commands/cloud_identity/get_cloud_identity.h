// get-cloud-identity: the cloud identity proof of this machine, as the
// cloud-identity auth methods take it (standard base64 of the proof), and on
// request the sub-claims the platform would see. Always runs here: it has
// no profile, so the runner never relays it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/config/cloud_detect.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "core/any.h"
#include "sdk/config/config.h"

namespace morvelin::commands {

struct getCloudIdentityOutput {
  std::string Token;
  std::string Provider;
  std::map<std::string, Any> SubClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Token", Token, R"(json:"token")");
    f("Provider", Provider, R"(json:"provider,omitempty")");
    f("SubClaims", SubClaims, R"(json:"sub_claims,omitempty")");
  }
};

// The provider name of a --cloud-provider value ("aws_iam" -> "amazon");
// "" for a value that names none.
std::string cloudProviderOfAccessType(const std::string& accessType);

// The token as printed: standard base64 of the proof, escaped as a URL query
// component with `urlSafe`.
std::string encodeCloudIdentityToken(const std::string& proof, bool urlSafe);

struct getCloudIdentity : client::Command<getCloudIdentity>,
                          client::RunnerCommand,
                          client::PreRunner,
                          client::Outputter,
                          client::BlockOnPublicGatewayInterface,
                          client::Cmd {
  std::string CloudProvider;
  std::string AzureADObjectID;
  client::AzureCloudEnvironment Azure;
  client::GcpAudience Gcp;
  std::string OCIAuthType = "apikey";
  std::vector<std::string> OCIGroupOCID;
  bool DescribeSubClaims = false;
  bool URLSafe = false;
  bool Debug = false;

  // Where cloud detection looks (tests point it at local servers).
  config::CloudDetectOptions detect;
  std::optional<getCloudIdentityOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "get-cloud-identity"; }
  std::string Desc() const override {
    return "Get Cloud Identity Token (relevant only for access-type=azure_ad,aws_iam,alicloud,gcp)";
  }
  std::string Text() const override { return ""; }
  void BlockOnPublicGatewayImpl() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // The builder of the provider's proof, after the checks of its flags.
  Result<sdk::TokenFetchFn> fetcherFor(const std::string& provider);
  Result<AnyMap> subClaimsOf(const std::string& provider, const std::string& proof) const;
};

}  // namespace morvelin::commands
