/*
 * Connects the start-up interface to the free functions of this namespace, mostly by passing calls
 * on. The process arguments are stored along the way, so that later steps such as the TLS set-up
 * can read them without being handed the list.
 */
#include "client/config/startup.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "client/config/credentials.h"
#include "client/config/install.h"
#include "client/config/prompts.h"
#include "client/config/settings.h"
#include "client/config/startup_tls.h"
#include "client/config/version.h"
#include "infra/routines/routines.h"

namespace morvelin::config {

ProcessFlags& GetProcessFlags() {
  static ProcessFlags flags;
  return flags;
}

DefaultStartup::DefaultStartup() { InitVersionCachePaths(); }

void DefaultStartup::ApplyNonInteractiveFlag(const std::vector<std::string>& args) {
  SetProcessArgs(args);
  config::ApplyNonInteractiveFlag(args);
}

Result<void> DefaultStartup::FirstTimeInstallation(std::vector<std::string>& args) {
  ConsolePrompter prompter;
  InstallIO io;
  // The prompter lives on this stack frame, so the pointer is valid only until the call returns.
  io.prompter = &prompter;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.cacheSession = cacheSession;
  return config::FirstTimeInstallation(args, std::move(io));
}

void DefaultStartup::ApplyStartupProfileTLS(const std::vector<std::string>& args) {
  config::ApplyStartupProfileTLS(args);
}

Result<void> DefaultStartup::DownloadLastVersionInfo(bool force) {
  return config::DownloadLastVersionInfo(force);
}

std::string DefaultStartup::EffectiveCurlGatewayURL(const std::vector<std::string>& args) {
  return effectiveCurlGatewayURL(args);
}

Result<void> DefaultStartup::InitDuzDns(StatusFailurePolicy lateFailure) {
  auto r = config::InitDuzDnsDeferred(std::move(lateFailure));
  // Other errors go back to the caller. Standard output is flushed first so that earlier output
  // comes before the message.
  if (!r && r.error().Payload<SettingsUnreadable>() != nullptr) {
    std::cout.flush();
    std::cerr << r.error().Message() << "\n";
    std::cerr.flush();
    routines::ExitProcess(1);
  }
  return r;
}

bool DefaultStartup::IsCliNonInteractive() { return config::IsCliNonInteractive(); }

void DefaultStartup::SetCliInitialFlags(const std::vector<std::string>& args) {
  // Stored again because the first-run step may have rewritten the list since.
  SetProcessArgs(args);
  config::SetCliInitialFlags(args);
  auto& f = GetProcessFlags();
  // These are copies taken after the switches are set; a later change to a switch does not reach
  // them.
  f.cacheDisabled = IsCacheDisabled();
  f.credsCleanup = GetCleanExpiredCreds();
  f.debug = GetDebug();
}

std::pair<bool, std::string> DefaultStartup::CheckVersion() { return config::CheckVersion(); }

}  // namespace morvelin::config
