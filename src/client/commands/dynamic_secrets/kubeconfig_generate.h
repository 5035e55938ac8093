// `kubeconfig-generate`: one kubeconfig document for many Kubernetes dynamic
// secrets, chosen by name or by one tag. The document holds no credentials:
// each user entry runs get-dynamic-secret-value when kubectl needs a token.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/helpers/kubeconfig/kubeconfig.h"
#include "client/interfaces.h"
#include "client/profile.h"

namespace morvelin::commands {

struct KubeconfigGenerate : client::Command<KubeconfigGenerate>,
                            client::RunnerCommand,
                            client::PreRunner,
                            client::PostRunner,
                            client::Outputter,
                            client::Profile,
                            client::Cmd {
  std::vector<std::string> Names;
  std::vector<std::string> Tags;
  std::string OutputFilePath = "kubeconfig.json";
  std::optional<kubeconfig::KubeconfigGenerateOutput> out;

  void Reflect(reflect::DeferredFields auto& f) {
    f("Names", Names,
      R"(cli:"n,name" nonBlank:"true" prefixed:"true" usage:"Name of a Kubernetes dynamic secret, to specify multiple names repeat the argument: --name /k8s/a --name /k8s/b" json:"names")");
    f("Tags", Tags, R"x(cli:"t,tag" usage:"A tag attached to the Kubernetes dynamic secrets (only one is supported)" json:"tags")x");
    f("OutputFilePath", OutputFilePath,
      R"(cli:"o,out" dft:"kubeconfig.json" usage:"Path of the kubeconfig file to write" json:"-")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "kubeconfig-generate"; }
  std::string Desc() const override { return "Unified Kubeconfig for Kubernetes Dynamic Secrets"; }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context&, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
