// The Windows server check over WinRM: "hostname" run with the target's
// account must print something. The runner is the environment's
// (winrm::NewCommandRunner), made once.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "infra/types/target_details.h"

namespace morvelin::winrm {
class WinrmCommand;
}

namespace morvelin::targets::windows {

// The process's runner, made on first use.
winrm::WinrmCommand& commandRunner();

// "failed to run command on server: <host:port>, Error: <cause>" on failure.
Result<std::string> RunCMDCommandOnWindowsServer(const types::WindowsTargetDetails& d, const std::string& command);
Result<void> ValidateWindowsServerConnectivity(const types::WindowsTargetDetails& d);

// Makes ValidateWindowsServerConnectivity the live check of windows targets.
void InstallConnectivityCheck();

}  // namespace morvelin::targets::windows
