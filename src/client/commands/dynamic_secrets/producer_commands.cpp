#include "client/commands/dynamic_secrets/producer_commands.h"

namespace morvelin::commands {

Result<void> dsCommonOutput(const std::string& name, const DSProducerDetails* out, bool showWarning,
                            bool cliContext, cli::Context& fctx, std::string_view subject, bool created,
                            std::string_view idLabel) {
  if (out == nullptr) return Fail(client::ErrCommandNotExecuted());
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  if (showWarning) {
    fctx.Printf("{}", fctx.Color().Yellow("[Warning] Using credentials on the command line interface can be insecure\n"));
  }
  fctx.Printf("{} {} successfully {}\n", subject, fctx.Color().Bold(name), created ? "created" : "updated");
  if (created) fctx.Printf("- {} {}\n", fctx.Color().Bold(std::string(idLabel)), out->DSProducer.DynamicSecretId);
  return {};
}

}  // namespace morvelin::commands
