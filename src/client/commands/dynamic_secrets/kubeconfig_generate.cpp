#include "client/commands/dynamic_secrets/kubeconfig_generate.h"

#include "client/commands/common/util.h"
#include "client/handed_over.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::commands {

Result<void> KubeconfigGenerate::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  if (Names.empty() && Tags.empty()) return Fail("you must specify either --name or --tag to generate a kubeconfig");
  if (!Names.empty() && !Tags.empty()) {
    return Fail(
        "you must specify either --name or --tag to generate the kubeconfig file. Please provide at least one of "
        "these values");
  }
  if (Tags.size() > 1) return Fail("please provide only one tag");
  // The side that runs for a caller writes no file.
  if (curl) OutputFilePath.clear();
  return {};
}

client::RunResult KubeconfigGenerate::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  kubeconfig::KubeconfigGenerateOutput result;
  kubeconfig::ClientGetter getter(*client);
  kubeconfig::DsValues values = !Names.empty() ? kubeconfig::GetDsValuesAndNames(getter, Names)
                                               : kubeconfig::GetDsValuesAndNamesByTag(getter, Tags.front());
  result.Errors = std::move(values.Errors);
  auto merged = kubeconfig::CreateMergedKubeConfig(values.Secrets, values.Names, ProfileName, UIDToken);
  if (merged) {
    result.Data = std::move(merged->Document);
    result.ConflictedClustersNames = std::move(merged->ConflictedClustersNames);
  } else {
    result.Errors.push_back(merged.error().Message());
  }
  out = std::move(result);
  return client::RunResult::Of(*out);
}

client::RunResult KubeconfigGenerate::PostRun(const client::CurlOutput* reply) {
  if (reply != nullptr) {
    kubeconfig::KubeconfigGenerateOutput relayed;
    const auto* m = reply->Response.As<AnyMap>();
    if (m == nullptr) return Error("failed to extract curl response: the gateway's reply is not an object");
    if (auto r = convertMapToStruct(*m, relayed); !r) return r.error();
    out = std::move(relayed);
  }
  if (!out) return client::ErrCommandNotExecuted();
  if (!OutputFilePath.empty() && out->Data) {
    if (auto held = client::CheckDecodedHandOver(Name(), Any::Of(*out)); !held) return held.error();
    auto text = json::MarshalIndent(*out->Data, "", "  ");
    if (!text) return text.error();
    if (auto w = fsutil::WriteNamedFile(OutputFilePath, *text, 0600); !w) return w.error();
  }
  // Nothing could be used: no document and no file. The result (with its
  // errors) is still shown, and the command fails.
  if (!out->Data) {
    return client::RunResult(Any::Of(*out), Error("no kubeconfig was generated: no dynamic secret value could be used"));
  }
  // A document made without some of the values: written and shown, and
  // the command fails for the errors it lists.
  if (!out->Errors.empty()) {
    const size_t n = out->Errors.size();
    return client::RunResult(Any::Of(*out),
                             Errorf("the kubeconfig was generated with {} {}", n, n == 1 ? "error" : "errors"));
  }
  return client::RunResult::Of(*out);
}

Result<void> KubeconfigGenerate::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  if (!OutputFilePath.empty()) {
    if (out->Data) fctx.Printf("output written to {}\n", strconv::EscapeUnprintable(OutputFilePath));
    if (!out->Errors.empty()) {
      fctx.Printf("errors:\n");
      for (const auto& e : out->Errors) fctx.Printf("- {}\n", strconv::EscapeUnprintable(e));
    }
    if (!out->ConflictedClustersNames.empty()) {
      fctx.Printf("[WARNING] Kubeconfig Merge Conflict Detected:\n");
      for (const auto& n : out->ConflictedClustersNames)
        fctx.Printf("- there were conflicts with cluster name: {}\n", strconv::EscapeUnprintable(n));
    }
  } else {
    MORVELIN_TRY(text, json::MarshalIndent(*out, "", "  "));
    fctx.Printf("{}\n", fctx.Color().BoldText(text));
  }
  return {};
}

}  // namespace morvelin::commands
