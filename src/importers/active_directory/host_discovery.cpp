#include "importers/active_directory/host_discovery.h"

#include <condition_variable>
#include <deque>
#include <thread>

#include "core/thread_start.h"

namespace morvelin::importer::active_directory {
namespace {

constexpr const char* kDiscover = "discoverComputersLocalUsersAndServices";
constexpr const char* kWorker = "fetchComputersLocalUsersAndServices";
constexpr const char* kServices = "discoverWindowsServicesAndIISApps";
constexpr const char* kWindowsFlow = "fetchComputerAccountAndLocalUsersForWindowsTarget";
constexpr const char* kSshFlow = "fetchComputerAccountAndLocalUsersForSSHTarget";

void send(const FetchComputersLocalUsersAndServicesInput& in, Target t) {
  if (!in.TargetsChan->Send(std::move(t), in.Ctx)) {
    logError(in.Logger, fmt::format("the target of server: {} was not handed over: the import has ended", in.Host));
  }
}

void sendMarker(const FetchComputersLocalUsersAndServicesInput& in, bool failed) {
  Target t;
  t.Name = in.Host;
  (failed ? t.FailedToImport : t.SkippedImport) = true;
  send(in, std::move(t));
}

// The local users over WinRM; nullopt (after the log line and the failed
// marker) when they cannot be read.
std::optional<std::vector<std::string>> winrmLocalUsers(const FetchComputersLocalUsersAndServicesInput& in,
                                                        const char* op) {
  auto users = common::GetLocalUsersFromWindowsServerWithWinrm(winrmConnOf(in), in.F->LocalUsersIgnoreList);
  if (!users) {
    adDebugf(op, "Failed to get local users for host {}, error: {}\n", in.Host, users.error().Message());
    logError(in.Logger, fmt::format("Failed to get local users list from server: {}, os: {}, Error: {}", in.Host, in.Os,
                                 users.error().Message()));
    sendMarker(in, true);
    return std::nullopt;
  }
  adDebugf(op, "Found {} local users for host: {}\n", users->size(), in.Host);
  logInfo(in.Logger, fmt::format("Successfully got local users from server: {}", in.Host));
  return *users;
}

bool wantTarget(const ADFetcher& f, const std::vector<std::string>& users) {
  return types::DiscoverComputers(f.DiscoveryTypes) || (types::DiscoverLocalUsers(f.DiscoveryTypes) && !users.empty());
}

void worker(int number, std::deque<FetchComputersLocalUsersAndServicesInput>& queue, std::mutex& mu) {
  adDebugf(kDiscover, "Worker {} started\n", number);
  for (;;) {
    FetchComputersLocalUsersAndServicesInput in;
    {
      std::lock_guard lock(mu);
      if (queue.empty()) break;
      in = std::move(queue.front());
      queue.pop_front();
    }
    const ADFetcher& f = *in.F;
    adDebugf(kWorker, "Processing host: {}, os: {}, targetType: {}\n", in.Host, in.Os, f.TargetsType);
    if (common::IsWindowsOS(in.Os) && f.TargetsType == "windows") {
      adDebugf(kWorker, "Using Windows target mode for host: {}\n", in.Host);
      fetchComputerAccountAndLocalUsersForWindowsTarget(in);
    } else if (f.TargetsType == "windows") {
      adDebugf(kWorker, "Skipping non-Windows host in Windows target mode: {}\n", in.Host);
      logInfo(in.Logger, fmt::format("Skipping on server: {} with non-windows os: {}", in.Host, in.Os));
      if (types::DiscoverComputers(f.DiscoveryTypes) || types::DiscoverLocalUsers(f.DiscoveryTypes)) {
        sendMarker(in, false);
      }
    } else {
      adDebugf(kWorker, "Using SSH target mode for host: {}\n", in.Host);
      fetchComputerAccountAndLocalUsersForSSHTarget(in);
    }
    adDebugf(kWorker, "Finished processing host: {}\n", in.Host);
  }
  adDebugf(kDiscover, "Worker {} finished\n", number);
}

}  // namespace

std::vector<ServiceName> discoverWindowsServicesAndIISApps(const FetchComputersLocalUsersAndServicesInput& in,
                                                           bool windows, bool useSSH) {
  std::vector<ServiceName> out;
  if (!windows) {
    adDebugf(kServices, "Skipping (not Windows OS): host={}, os={}\n", in.Host, in.Os);
    return out;
  }
  const ADFetcher& f = *in.F;
  const char* via = useSSH ? "ssh" : "WinRM";
  if (f.DiscoverServices) {
    adDebugf(kServices, "Discovering Windows services for host: {}, useSSH: {}\n", in.Host, useSSH);
    logInfo(in.Logger, fmt::format("Try to get windows services through {} from server: {}, os: {}", via, in.Host, in.Os));
    auto got = useSSH ? common::GetWindowsServicesThroughSSHBasedOS(f.ssh(), sshConnOf(in), true)
                      : common::GetWindowsServicesFromWindowsServerWithWinrm(winrmConnOf(in));
    if (!got) {
      adDebugf(kServices, "Failed to get Windows services for host: {}, error: {}\n", in.Host, got.error().Message());
      logError(in.Logger, got.error().Message());
    } else {
      adDebugf(kServices, "Found {} Windows services for host: {}\n", got->size(), in.Host);
      out = std::move(*got);
    }
  }
  if (f.DiscoverIISApps) {
    adDebugf(kServices, "Discovering IIS app pools for host: {}, useSSH: {}\n", in.Host, useSSH);
    logInfo(in.Logger, fmt::format("Try to get IIS app pools through {} from server: {}, os: {}", via, in.Host, in.Os));
    auto got = useSSH ? common::GetIISAppPoolsThroughSSHBasedOS(f.ssh(), sshConnOf(in), true)
                      : common::GetIISAppPoolsFromWindowsServerWithWinrm(winrmConnOf(in));
    if (!got) {
      adDebugf(kServices, "Failed to get IIS app pools for host: {}, error: {}\n", in.Host, got.error().Message());
      logError(in.Logger, got.error().Message());
    } else {
      adDebugf(kServices, "Found {} IIS app pools for host: {}\n", got->size(), in.Host);
      out.insert(out.end(), got->begin(), got->end());
    }
  }
  adDebugf(kServices, "Total services/apps found for host {}: {}\n", in.Host, out.size());
  if (!out.empty() && in.StoreHostServicesFunc) in.StoreHostServicesFunc(in.Host, out);
  return out;
}

void fetchComputerAccountAndLocalUsersForWindowsTarget(const FetchComputersLocalUsersAndServicesInput& in) {
  const ADFetcher& f = *in.F;
  adDebugf(kWindowsFlow, "Starting for host: {}\n", in.Host);
  adDebugf(kWindowsFlow, "OS check for host {}: isWindows={}\n", in.Host, common::IsWindowsOS(in.Os));
  const auto services = discoverWindowsServicesAndIISApps(in, true, false);
  std::vector<std::string> users;
  if (types::DiscoverLocalUsers(f.DiscoveryTypes)) {
    adDebugf(kWindowsFlow, "Local users discovery enabled for host: {}\n", in.Host);
    logInfo(in.Logger, fmt::format("Try to get local users from server: {}, os: {}", in.Host, in.Os));
    adDebugf(kWindowsFlow, "Getting local users via WinRM for host: {}\n", in.Host);
    auto got = winrmLocalUsers(in, kWindowsFlow);
    if (!got) return;
    users = std::move(*got);
  }
  if (wantTarget(f, users)) {
    adDebugf(kWindowsFlow, "Creating Windows target for host: {} with {} local users and {} services\n", in.Host,
             users.size(), services.size());
    send(in, createComputerWindowsTargetObject(f, in.Host, in.OUPath, users, in.MainTargetName, services));
  }
  adDebugf(kWindowsFlow, "Completed for host: {}\n", in.Host);
}

void fetchComputerAccountAndLocalUsersForSSHTarget(const FetchComputersLocalUsersAndServicesInput& in) {
  const ADFetcher& f = *in.F;
  const bool windows = common::IsWindowsOS(in.Os);
  adDebugf(kSshFlow, "Starting for host: {}\n", in.Host);
  adDebugf(kSshFlow, "OS check for host {}: isWindows={}\n", in.Host, windows);
  logInfo(in.Logger, fmt::format("Verifying SSH connection to server: {}, os: {}", in.Host, in.Os));
  adDebugf(kSshFlow, "Validating SSH connection for host: {}, port: {}\n", in.Host, f.SshPort);
  auto check = f.ssh().ValidateSSHConnection(sshConnOf(in));
  std::vector<std::string> users;
  std::vector<ServiceName> services;
  if (!check) {
    adDebugf(kSshFlow, "SSH connection failed for host {}, error: {}\n", in.Host, check.error().Message());
    adDebugf(kSshFlow, "Trying WinRM fallback for host: {}\n", in.Host);
    services = discoverWindowsServicesAndIISApps(in, windows, false);
    if (types::DiscoverLocalUsers(f.DiscoveryTypes)) {
      if (windows) {
        logInfo(in.Logger, fmt::format("Failed to establish SSH connection to server: {}, os: {}, error: {}", in.Host,
                                    in.Os, check.error().Message()));
        logInfo(in.Logger, fmt::format("Try to get local users through WinRM from server: {}, os: {}", in.Host, in.Os));
        adDebugf(kSshFlow, "Getting local users via WinRM fallback for host: {}\n", in.Host);
        auto got = winrmLocalUsers(in, kSshFlow);
        if (!got) return;
        users = std::move(*got);
      } else {
        adDebugf(kSshFlow, "Non-Windows host {} with failed SSH, cannot fallback to WinRM\n", in.Host);
        logError(in.Logger, fmt::format("Failed to establish SSH connection to server: {}, os: {}, Error: {}", in.Host,
                                     in.Os, check.error().Message()));
        sendMarker(in, true);
        return;
      }
    }
  } else {
    adDebugf(kSshFlow, "SSH connection successful for host: {}\n", in.Host);
    if (types::DiscoverLocalUsers(f.DiscoveryTypes)) {
      logInfo(in.Logger, fmt::format("Try to get local users through ssh from server: {}, os: {}", in.Host, in.Os));
      adDebugf(kSshFlow, "Getting local users via SSH for host: {}\n", in.Host);
      auto got = common::GetLocalUsersThroughSSHBasedOS(f.ssh(), sshConnOf(in), windows, f.LocalUsersIgnoreList);
      if (!got) {
        adDebugf(kSshFlow, "Failed to get local users via SSH for host {}, error: {}\n", in.Host,
                 got.error().Message());
        logError(in.Logger, fmt::format("Failed to get local users list from server: {}, os: {}, Error: {}", in.Host,
                                     in.Os, got.error().Message()));
        sendMarker(in, true);
        return;
      }
      adDebugf(kSshFlow, "Found {} local users via SSH for host: {}\n", got->size(), in.Host);
      logInfo(in.Logger, fmt::format("Successfully got local users from server: {}", in.Host));
      users = std::move(*got);
    }
    adDebugf(kSshFlow, "Discovering services via SSH for host: {}\n", in.Host);
    services = discoverWindowsServicesAndIISApps(in, windows, true);
  }
  if (!wantTarget(f, users)) {
    adDebugf(kSshFlow, "Completed for host: {}\n", in.Host);
    return;
  }
  bool sshExisted = static_cast<bool>(check);
  const common::WinrmConn w = winrmConnOf(in);
  if (!check && windows) {
    adDebugf(kSshFlow, "Need to install SSH on Windows host: {}\n", in.Host);
    auto [running, installed] = installSshOnServer(in.Logger, w);
    if (!installed) {
      adDebugf(kSshFlow, "Failed to install SSH on host {}, error: {}\n", in.Host, installed.error().Message());
      logError(in.Logger, installed.error().Message());
      sendMarker(in, true);
      return;
    }
    adDebugf(kSshFlow, "SSH installed successfully on host: {}\n", in.Host);
    sshExisted = running;
  }
  adDebugf(kSshFlow, "Creating SSH target for host: {} with {} local users and {} services\n", in.Host, users.size(),
           services.size());
  Target t = createComputerSshTargetObject(f, in.Host, in.OUPath, users, windows, in.MainTargetName, services,
                                           [w](const Target& target) { return UninstallSshFromServerByTarget(target, w); });
  if (sshExisted) {
    adDebugf(kSshFlow, "SSH existed before, clearing uninstall func for host: {}\n", in.Host);
    t.OnFailureFunc = nullptr;
  }
  send(in, std::move(t));
  adDebugf(kSshFlow, "Completed for host: {}\n", in.Host);
}

std::pair<bool, Result<void>> installSshOnServer(ExternalLog* logger, const common::WinrmConn& w) {
  auto installed = common::TryInstallSSHOnServer(w);
  // The installer reports whether sshd ran before even when it fails.
  const bool running = installed ? *installed : false;
  if (!installed) {
    const std::string message =
        fmt::format("failed to install OpenSSH.Server on server: {}, Error: {}", w.Address, installed.error().Message());
    logError(logger, message);
    if (auto undone = common::UninstallSSHFromServer(w); !undone) {
      logError(logger, fmt::format("failed to revert OpenSSH.Server installation on server: {}, Error: {}", w.Address,
                                undone.error().Message()));
    } else {
      logInfo(logger, fmt::format("Successfully revert OpenSSH.Server installation on server: {}", w.Address));
    }
    return {running, Fail(Error(message))};
  }
  logInfo(logger, running ? fmt::format("SSH already installed on server: {}", w.Address)
                       : fmt::format("OpenSSH.Server installed successfully on server: {}", w.Address));
  return {running, Result<void>{}};
}

Result<void> UninstallSshFromServerByTarget(const Target&, const common::WinrmConn& w) {
  return common::UninstallSSHFromServer(w);
}

std::optional<HostServices> discoverComputersLocalUsersAndServices(
    remote::ldap::LdapManager& manager, const remote::ldap::Config& config, const ADFetcher& f, ExternalLog* logger,
    const std::function<void()>& done, Queue<Target>& targets, const http_ex::CancelContext& ctx,
    const std::string& mainTargetName) {
  struct Done {
    const std::function<void()>& fn;
    ~Done() {
      if (fn) fn();
    }
  } lower{done};
  adDebugf(kDiscover, "Starting discovery. ComputerBaseDN: {}, OsFilter: {}\n", f.ComputerBaseDN, f.OsFilter);
  adDebugf(kDiscover, "Listing computers from LDAP\n");
  auto computers = manager.ListComputers(config, f.ComputerBaseDN);
  if (!computers) {
    adDebugf(kDiscover, "Failed to list computers, error: {}\n", computers.error().Message());
    logError(logger, fmt::format("Error Occurred while trying to get Computer Accounts, Error: {}",
                              computers.error().Message()));
    return std::nullopt;
  }
  adDebugf(kDiscover, "Found {} computers from LDAP\n", computers->size());

  HostServices hosts;
  std::mutex hostsMu;
  auto store = [&](const std::string& host, const std::vector<ServiceName>& services) {
    std::lock_guard lock(hostsMu);
    hosts[host] = services;
    adDebugf(kDiscover, "Stored {} services for host: {}\n", services.size(), host);
  };

  // The queue holds every computer, so it is filled before the workers start.
  std::deque<FetchComputersLocalUsersAndServicesInput> queue;
  std::mutex queueMu;
  adDebugf(kDiscover, "Processing computers and queuing work\n");
  size_t queued = 0, skipped = 0;
  for (const auto& c : *computers) {
    const std::string host = attributeOf(c.Attributes, "dNSHostName");
    const std::string os = attributeOf(c.Attributes, "operatingSystem");
    if (host.empty()) {
      adDebugf(kDiscover, "Skipped computer (no hostname): {}\n", c.DN);
      skipped++;
      continue;
    }
    if (SkipIfNotMatchedOSFilter(os, f.OsFilter)) {
      adDebugf(kDiscover, "Skipped computer (OS filter mismatch): host={}, os={}, filter={}\n", host, os, f.OsFilter);
      skipped++;
      continue;
    }
    if (os.empty()) continue;
    adDebugf(kDiscover, "Queuing computer: host={}, os={}\n", host, os);
    FetchComputersLocalUsersAndServicesInput in;
    static_cast<HostVisit&>(in) = hostVisitOf(f, c, host, os, logger);
    in.MainTargetName = mainTargetName;
    in.TargetsChan = &targets;
    in.Ctx = ctx;
    in.StoreHostServicesFunc = store;
    queue.push_back(std::move(in));
    queued++;
  }
  adDebugf(kDiscover, "Queued {} computers for processing, skipped {} computers\n", queued, skipped);
  adDebugf(kDiscover, "Starting {} workers\n", kHostDiscoveryWorkers);
  std::vector<std::thread> workers;
  // The workers the system grants take the hosts; with none, this thread
  // takes them all.
  for (int i = 0; i < kHostDiscoveryWorkers; i++) {
    auto t = StartThread([i, &queue, &queueMu] { worker(i, queue, queueMu); });
    if (!t) break;
    workers.push_back(std::move(*t));
  }
  if (workers.empty()) worker(0, queue, queueMu);
  adDebugf(kDiscover, "Waiting for all workers to complete\n");
  for (auto& w : workers) w.join();
  adDebugf(kDiscover, "All workers completed. Total hosts with services: {}\n", hosts.size());
  return hosts;
}

}  // namespace morvelin::importer::active_directory
