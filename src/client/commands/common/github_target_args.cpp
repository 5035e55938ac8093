#include "client/commands/common/github_target_args.h"

#include "client/common/prompts.h"

namespace morvelin::commands {

Result<void> GithubTargetArgsHidden::verify(bool& showWarning, bool curl) {
  if (AppId == 0) return Fail("Missing required parameter - application id");
  if (!AppPrivateKey.empty()) {
    showWarning = true;
    return {};
  }
  if (curl) return Fail("Missing required parameter -application private key");
  MORVELIN_TRY(key, clicommon::PromptPassword("App private key:"));
  AppPrivateKey = std::move(key);
  return {};
}

}  // namespace morvelin::commands
