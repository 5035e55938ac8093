#include "targets/windows_connector.h"

#include <mutex>

#include "remote/winrm/python_client.h"
#include "targets/saas_checks.h"

namespace morvelin::targets::windows {

winrm::WinrmCommand& commandRunner() {
  static std::once_flag once;
  static std::unique_ptr<winrm::WinrmCommand> runner;
  std::call_once(once, [] { runner = winrm::NewCommandRunner(); });
  return *runner;
}

Result<std::string> RunCMDCommandOnWindowsServer(const types::WindowsTargetDetails& d, const std::string& command) {
  const std::string endpoint = d.Hostname + ":" + d.Port;
  auto out = commandRunner().RunCMDCommand(endpoint, d.GetUsernameWithDomain(), d.Password, command, d.UseTLS,
                                           d.Certificate);
  if (!out) return Fail("failed to run command on server: {}, Error: {}", endpoint, out.error().Message());
  return *out;
}

Result<void> ValidateWindowsServerConnectivity(const types::WindowsTargetDetails& d) {
  MORVELIN_TRY(out, RunCMDCommandOnWindowsServer(d, "hostname"));
  if (out.empty()) return Fail("failed to validate windows server connectivity");
  return {};
}

void InstallConnectivityCheck() { SetConnectivityCheck(&ValidateWindowsServerConnectivity); }

}  // namespace morvelin::targets::windows
