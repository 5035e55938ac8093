// Host discovery: every computer account of the directory visited by ten
// workers over SSH or WinRM, its local users and the services and
// application pools it runs, one target (or a failed or skipped marker) per
// host on the run's target queue.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "importers/active_directory/records.h"

namespace morvelin::importer::active_directory {

inline constexpr int kHostDiscoveryWorkers = 10;

struct FetchComputersLocalUsersAndServicesInput : HostVisit {
  std::string MainTargetName;
  Queue<Target>* TargetsChan = nullptr;
  http_ex::CancelContext Ctx = http_ex::CancelContext::Background();
  std::function<void(const std::string&, const std::vector<ServiceName>&)> StoreHostServicesFunc;
};

// Lists the computers and hands them to the workers; returns once every host
// has been handled, with the services found per host (none when the listing
// failed). `done` is called before it returns, on every path.
std::optional<HostServices> discoverComputersLocalUsersAndServices(
    remote::ldap::LdapManager& manager, const remote::ldap::Config& config, const ADFetcher& f, ExternalLog* logger,
    const std::function<void()>& done, Queue<Target>& targets, const http_ex::CancelContext& ctx,
    const std::string& mainTargetName);

std::vector<ServiceName> discoverWindowsServicesAndIISApps(const FetchComputersLocalUsersAndServicesInput& in,
                                                           bool windows, bool useSSH);
void fetchComputerAccountAndLocalUsersForWindowsTarget(const FetchComputersLocalUsersAndServicesInput& in);
void fetchComputerAccountAndLocalUsersForSSHTarget(const FetchComputersLocalUsersAndServicesInput& in);
// Whether sshd already ran; a failed installation is reverted when it did not.
std::pair<bool, Result<void>> installSshOnServer(ExternalLog* logger, const common::WinrmConn& w);
// The failure callback of an SSH target whose host got OpenSSH installed:
// removes it again over the WinRM connection that installed it.
Result<void> UninstallSshFromServerByTarget(const Target& t, const common::WinrmConn& w);

}  // namespace morvelin::importer::active_directory
