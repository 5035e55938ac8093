#include "client/commands/common/code_host_target_args.h"

#include "client/common/prompts.h"

namespace morvelin::commands {

Result<void> verifyGithubTargetParameters(int64_t appId, std::string& privateKey, bool& warn, bool curl) {
  if (appId == 0) return Fail("Missing required parameter - application id");
  if (!privateKey.empty()) {
    warn = true;
    return {};
  }
  if (curl) return Fail("Missing required parameter -application private key");
  auto key = clicommon::PromptPassword("App private key:");
  if (!key) return Fail(key.error());
  privateKey = *key;
  return {};
}

}  // namespace morvelin::commands
