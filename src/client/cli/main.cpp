#include <openssl/crypto.h>
#include <unistd.h>

#include <iostream>

#include "client/cli/entry.h"
#include "client/cli/gateway_hooks.h"
#include "client/cli/root_listing.h"
#include "client/client_from_profile.h"
#include "client/client_from_profile_sessions.h"
#include "client/config/prompts.h"
#include "client/config/startup.h"
#include "infra/log/log.h"
#include "infra/routines/routines.h"

int main(int argc, char** argv) {
  // The crypto library frees its tables at exit only to have the process
  // end right after: that clean-up was a millisecond of every short run.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // The process-wide logger is silent in the command-line program; messages
  // for the user go straight to the console.
  morvelin::log::InitStdOutputLog("", 0);
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv, argv + argc);
  morvelin::client::InstallClientFromProfile();
  morvelin::client::InstallPlatformFetchers();
  morvelin::clientcli::InstallGatewayRequestHooks();
  morvelin::clientcli::UseRootListing(morvelin::clientcli::GeneratedRootListing());
  morvelin::config::DefaultStartup startup;
  startup.cacheSession = [](const std::string& profileName, const std::string& password) {
    morvelin::config::ConsolePrompter prompter(std::cin, std::cout, STDIN_FILENO);
    return morvelin::client::CacheEmailPasswordSession(profileName, password, prompter);
  };
  const int code = morvelin::clientcli::Main(std::move(args), startup, std::cout, std::cerr);
  // Work abandoned at a stop may still run on what the static destructors
  // would free: the process then ends without them.
  if (morvelin::routines::AbandonedWorkers() > 0) morvelin::routines::ExitProcess(code);
  return code;
}
