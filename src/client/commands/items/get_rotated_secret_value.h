// get-rotated-secret-value: the current value of a rotated secret as JSON,
// optionally narrowed to one linked host.
#pragma once

#include "client/commands/common/rotated_secret_value.h"

namespace morvelin::client {
// A forward declaration is enough here because the header only names Registry by reference.
class Registry;
}

namespace morvelin::commands {

// A thin shell over GetRotatedSecretValueParams: PreRun, Run and Output forward to that base's
// preRun, run and output, so a change of behaviour belongs there and not here. The only input this
// type adds is RsName.
struct GetRotatedSecretValue : client::Command<GetRotatedSecretValue>,
                               client::RunnerCommand,
                               client::PreRunner,
                               client::Outputter,
                               client::Hidden,
                               GetRotatedSecretValueParams {
  std::string RsName;

  // Embedding the shared block puts its flags, such as the version and host, beside the name on
  // one command line.
  void Reflect(reflect::DeferredFields auto& f) {
    f("RsName", RsName, R"(cli:"*n,name" nonBlank:"true" usage:"Secret name" json:"names" prefixed:"true")");
    f.Embed("GetRotatedSecretValueParams", static_cast<GetRotatedSecretValueParams&>(*this));
  }

  std::string Name() const override { return "get-rotated-secret-value"; }
  std::string Endpoint() const { return "get-rotated-secret-value"; }
  std::string Desc() const override {
    return "Get rotated secret value. [Deprecated: Use rotated-secret get-value command]";
  }
  std::string Text() const override { return ""; }
  void Hide() override {}

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override {
    return preRun(ctx, fctx, curl);
  }
  // RsName is passed as an argument because the shared block has no access to this field.
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override {
    return run(ctx, client, curl, RsName);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override { return output(fctx); }
};

void RegisterGetRotatedSecretValue(client::Registry& r);

}  // namespace morvelin::commands
