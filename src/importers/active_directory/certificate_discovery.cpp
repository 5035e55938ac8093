#include "importers/active_directory/certificate_discovery.h"

#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/json.h"
#include "core/thread_start.h"
#include "sdk/client.h"

namespace morvelin::importer::active_directory {
namespace {

using windows_utils::ServiceName;
using windows_utils::WindowsCertificate;

constexpr const char* kRun = "discoverCertificates";
constexpr const char* kWorker = "discoverCertificatesWorker";
constexpr const char* kWindows = "discoverWindowsCertificates";
constexpr const char* kViaSSH = "getWindowsCertificatesThroughSSH";
constexpr const char* kViaWinRM = "getWindowsCertificatesThroughWinRM";
constexpr const char* kLinux = "discoverLinuxCertificates";
constexpr std::string_view kNotFound = "certificates not found";

// The Windows file search writes its trace under a prefix of its own.
template <class... A>
void aiCertDebugf(fmt::format_string<A...> f, A&&... args) {
  if (adDebugEnabled()) adDebugWriteRaw("AD DEBUG-AI-CERT: " + fmt::format(f, std::forward<A>(args)...));
}

std::string withoutLineFeeds(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\n') out += c;
  }
  return out;
}

void sendCertificate(const DiscoverCertificatesInput& in, types::CreateCertificateInput c, const char* op) {
  const std::string name = c.Name;
  if (!in.CertificatesChan->Send(std::move(c), in.Ctx)) {
    adDebugf(op, "Certificate {} was not handed over: the import has ended\n", name);
  }
}

// The store listing's output read: the marker gives nothing, a list or one
// object gives its certificates.
Result<std::vector<WindowsCertificate>> readStoreOutput(const Result<std::string>& out,
                                                        const DiscoverCertificatesInput& in, const char* op) {
  if (!out) {
    adDebugf(op, "Command execution failed for host: {}, Error: {}\n", in.Host, out.error().Message());
    return Fail("failed to execute command to get Windows certificates, error: {}", out.error().Message());
  }
  adDebugf(op, "Raw output length: {} bytes\n", out->size());
  if (out->find(kNotFound) != std::string::npos) {
    adDebugf(op, "No certificates found for host: {}\n", in.Host);
    return std::vector<WindowsCertificate>{};
  }
  const std::string cleaned = windows_utils::CleanCommandOutput(*out);
  adDebugf(op, "Cleaned output length: {} bytes\n", cleaned.size());
  std::vector<WindowsCertificate> list;
  auto asList = json::Unmarshal(cleaned, list);
  if (asList) {
    adDebugf(op, "Successfully parsed {} certificates\n", list.size());
    return list;
  }
  adDebugf(op, "Failed to parse as array, trying single certificate: {}\n", asList.error().Message());
  WindowsCertificate one;
  if (auto single = json::Unmarshal(cleaned, one); !single) {
    adDebugf(op, "Failed to parse output as certificate: {}\n", single.error().Message());
    return Fail("failed to parse Windows certificates output, error: {}", asList.error().Message());
  }
  adDebugf(op, "Successfully parsed single certificate\n");
  return std::vector<WindowsCertificate>{std::move(one)};
}

struct winCertResult {
  std::vector<WindowsCertificate> certs;
  std::optional<Error> err;
};

winCertResult storeSearch(const DiscoverCertificatesInput& in) {
  adDebugf(kWindows, "Starting certificate store search for host: {}\n", in.Host);
  adDebugf(kWindows, "Validating SSH connection to host: {}\n", in.Host);
  auto check = in.F->ssh().ValidateSSHConnection(sshConnOf(in));
  Result<std::vector<WindowsCertificate>> got = std::vector<WindowsCertificate>{};
  if (check) {
    adDebugf(kWindows, "SSH connection successful, using SSH for host: {}\n", in.Host);
    got = getWindowsCertificatesThroughSSH(in);
  } else {
    adDebugf(kWindows, "SSH connection failed, falling back to WinRM for host: {}, Error: {}\n", in.Host,
             check.error().Message());
    got = getWindowsCertificatesThroughWinRM(in);
  }
  if (!got) return {.err = got.error()};
  adDebugf(kWindows, "Certificate store search found {} certificates for host: {}\n", got->size(), in.Host);
  return {.certs = std::move(*got)};
}

bool isDefaultWindowsService(const std::string& name) {
  for (const auto& prefix : defaultWindowsServicePrefixes()) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

std::vector<WindowsCertificate> fileSearch(const DiscoverCertificatesInput& in) {
  if (!in.AISuggester) {
    aiCertDebugf("AISuggester is nil, skipping AI discovery for host: {}\n", in.Host);
    return {};
  }
  aiCertDebugf("Starting AI-powered file-based discovery for host: {}\n", in.Host);
  aiCertDebugf("Checking SSH connectivity for service listing on host: {}\n", in.Host);
  const ADFetcher& f = *in.F;
  auto check = f.ssh().ValidateSSHConnection(sshConnOf(in));
  Result<std::vector<ServiceName>> services = std::vector<ServiceName>{};
  if (check) {
    aiCertDebugf("Using SSH to list all services on host: {}\n", in.Host);
    services = common::GetAllWindowsServicesThroughSSH(f.ssh(), sshConnOf(in));
  } else {
    aiCertDebugf("SSH failed, using WinRM to list all services on host: {}, sshErr: {}\n", in.Host,
                 check.error().Message());
    services = common::GetAllWindowsServicesFromWindowsServerWithWinrm(winrmConnOf(in));
  }
  if (check) {
    aiCertDebugf("Fetching IIS app pools via SSH on host: {}\n", in.Host);
  } else {
    aiCertDebugf("Fetching IIS app pools via WinRM on host: {}\n", in.Host);
  }
  auto pools = check ? common::GetIISAppPoolsThroughSSHBasedOS(f.ssh(), sshConnOf(in), true)
                     : common::GetIISAppPoolsFromWindowsServerWithWinrm(winrmConnOf(in));
  if (!services) {
    aiCertDebugf("Failed to list services on {}: {}\n", in.Host, services.error().Message());
    return {};
  }
  if (pools) {
    aiCertDebugf("Found {} IIS app pools on host: {}\n", pools->size(), in.Host);
    for (auto& p : *pools) services->push_back(std::move(p));
  }
  aiCertDebugf("Found {} total services (including IIS) on host: {}\n", services->size(), in.Host);
  std::map<std::string, std::string> request;
  size_t filtered = 0;
  for (const auto& s : *services) {
    if (isDefaultWindowsService(s.Name)) {
      filtered++;
      continue;
    }
    const std::string path = windows_utils::CleanServicePathName(s.PathName);
    aiCertDebugf("Service found on host {}: {} (path: {})\n", in.Host, s.Name, path);
    request[s.Name] = path;
  }
  aiCertDebugf("Filtered {} default Windows services, {} services remain for AI on host: {}\n", filtered,
               request.size(), in.Host);
  aiCertDebugf("Calling AI suggester with {} services for host: {}, os: {}\n", request.size(), in.Host,
               in.Os);
  auto paths = in.AISuggester->GetPathsForServices(in.Ctx, request, in.Os);
  if (!paths) {
    aiCertDebugf("AI path suggestion failed for {}: {}\n", in.Host, paths.error().Message());
    return {};
  }
  if (paths->empty()) {
    aiCertDebugf("AI returned 0 paths for host: {}\n", in.Host);
    return {};
  }
  aiCertDebugf("AI suggested {} paths for host: {}\n", paths->size(), in.Host);
  for (size_t i = 0; i < paths->size(); i++)
    aiCertDebugf("AI path[{}] for host {}: {}\n", i, in.Host, (*paths)[i]);
  aiCertDebugf("Searching AI-suggested paths via WinRM on {}\n", in.Host + ":" + f.WinrmPort);
  auto certs = common::GetWindowsCertificatesFromPaths(winrmConnOf(in), *paths);
  if (!certs) {
    aiCertDebugf("Failed to search AI paths on {}: {}\n", in.Host, certs.error().Message());
    return {};
  }
  aiCertDebugf("AI path search found {} certificates for host: {}\n", certs->size(), in.Host);
  return std::move(*certs);
}

struct certSearchResult {
  std::vector<common::LinuxCertificate> certs;
  std::optional<Error> err;
};

certSearchResult defaultSearch(const DiscoverCertificatesInput& in) {
  adDebugf(kLinux, "Starting default path search for host: {}\n", in.Host);
  auto got = common::GetLinuxCertificates(in.F->ssh(), sshConnOf(in));
  if (!got) return {.err = got.error()};
  adDebugf(kLinux, "Default path search found {} certificates for host: {}\n", got->size(), in.Host);
  return {.certs = std::move(*got)};
}

std::vector<common::LinuxCertificate> pathSearch(const DiscoverCertificatesInput& in) {
  if (!in.AISuggester) return {};
  adDebugf(kLinux, "Starting AI-powered discovery for host: {}\n", in.Host);
  auto services = common::GetLinuxServices(in.F->ssh(), sshConnOf(in));
  if (!services) {
    adDebugf(kLinux, "Failed to list services on {}: {}\n", in.Host, services.error().Message());
    logInfo(in.Logger, fmt::format("Failed to list services on {}: {}", in.Host, services.error().Message()));
    return {};
  }
  if (adDebugEnabled()) {
    std::string printed;
    for (const auto& [name, path] : *services) printed += (printed.empty() ? "" : " ") + name + ":" + path;
    adDebugf(kLinux, "Found {} services on host: {}, services: map[{}]\n", services->size(), in.Host,
             printed);
  }
  auto paths = in.AISuggester->GetPathsForServices(in.Ctx, *services, in.Os);
  if (!paths) {
    adDebugf(kLinux, "AI path suggestion failed for {}: {}\n", in.Host, paths.error().Message());
    logInfo(in.Logger, fmt::format("AI path suggestion failed for {}: {}", in.Host, paths.error().Message()));
    return {};
  }
  adDebugf(kLinux, "AI suggested {} paths for host: {}\n", paths->size(), in.Host);
  if (paths->empty()) return {};
  auto certs = common::GetLinuxCertificatesFromPaths(in.F->ssh(), sshConnOf(in), *paths);
  if (!certs) {
    adDebugf(kLinux, "Failed to search AI paths on {}: {}\n", in.Host, certs.error().Message());
    logInfo(in.Logger, fmt::format("Failed to search AI paths on {}: {}", in.Host, certs.error().Message()));
    return {};
  }
  adDebugf(kLinux, "AI path search found {} certificates for host: {}\n", certs->size(), in.Host);
  return std::move(*certs);
}

void worker(std::deque<DiscoverCertificatesInput>& queue, std::mutex& mu) {
  for (;;) {
    DiscoverCertificatesInput in;
    {
      std::lock_guard lock(mu);
      if (queue.empty()) return;
      in = std::move(queue.front());
      queue.pop_front();
    }
    adDebugf(kWorker, "Processing host: {}, os: {}\n", in.Host, in.Os);
    if (common::IsWindowsOS(in.Os)) {
      adDebugf(kWorker, "Detected Windows OS for host: {}\n", in.Host);
      discoverWindowsCertificates(in);
    } else {
      adDebugf(kWorker, "Detected Linux OS for host: {}\n", in.Host);
      discoverLinuxCertificates(in);
    }
    adDebugf(kWorker, "Finished processing host: {}\n", in.Host);
  }
}

std::shared_ptr<CertPathSuggester> suggesterFor(const http_ex::CancelContext& ctx, const ADFetcher& f,
                                                const std::optional<AIInsightsSettings>& ai,
                                                ExternalLog* logger, sdk::AdminClient* client) {
  if (!ai || !ai->TargetDetails) return nullptr;
  auto creds = resolveCertAICredsAuth(ai->TargetDetails, client, logger);
  if (!creds.Usable()) return nullptr;
  adDebugf(kRun, "Initializing AI certificate suggester\n");
  auto s = NewCertificatePathSuggesterWithAuth(ctx, creds.LLMType, ai->Model, f.DomainName, creds.BaseURL,
                                               creds.APIKey, creds.ChatGPTOAuth, creds.AnthropicWIF);
  if (!s) {
    adDebugf(kRun, "Failed to initialize AI certificate suggester: {}. Using default paths only.\n",
             s.error().Message());
    logInfo(logger,
            fmt::format("Failed to initialize AI certificate suggester: {}. Using default paths only.",
                        s.error().Message()));
    return nullptr;
  }
  adDebugf(kRun, "AI certificate suggester initialized successfully\n");
  logInfo(logger, "AI-powered certificate path discovery enabled");
  return *s;
}

}  // namespace

const std::vector<std::string>& defaultWindowsServicePrefixes() {
  static const std::vector<std::string> prefixes = {"CDPUserSvc_",
                                                    "OneSyncSvc_",
                                                    "PimIndexMaintenanceSvc_",
                                                    "UnistoreSvc_",
                                                    "UserDataSvc_",
                                                    "WpnUserService_",
                                                    "PrintWorkflowUserSvc_",
                                                    "MessagingService_",
                                                    "GoogleUpdaterService",
                                                    "GoogleUpdaterInternalService",
                                                    "GoogleChromeElevation",
                                                    "Sentinel",
                                                    "MDCoreSvc",
                                                    "LogProcessorService",
                                                    "WdNisSvc",
                                                    "WinDefend",
                                                    "AmazonSSM",
                                                    "AWSLite",
                                                    "cfn-hup",
                                                    "ssh-agent",
                                                    "sshd"};
  return prefixes;
}

const std::string& storeSearchCommand() {
  static const std::string command = withoutLineFeeds(
      "powershell.exe -command \""
      "$stores = @('Cert:\\LocalMachine\\My', 'Cert:\\LocalMachine\\Root', 'Cert:\\CurrentUser\\My');\n"
      "$results = @();\n"
      "foreach ($store in $stores) {\n"
      "  try {\n"
      "    if (Test-Path $store) {\n"
      "      $certs = Get-ChildItem -Path $store -ErrorAction SilentlyContinue;\n"
      "      foreach ($cert in $certs) {\n"
      "        try {\n"
      "          $pem = '';\n"
      "          try { $pem = [System.Convert]::ToBase64String($cert.Export("
      "[System.Security.Cryptography.X509Certificates.X509ContentType]::Cert)) } catch { $pem = '' };\n"
      "          $eku = '';\n"
      "          try { if ($cert.EnhancedKeyUsageList) { $eku = ($cert.EnhancedKeyUsageList | ForEach-Object "
      "{ "
      "$_.FriendlyName }) -join ', ' } } catch { $eku = '' };\n"
      "          $results += [PSCustomObject]@{ Thumbprint = $cert.Thumbprint; Subject = $cert.Subject; "
      "Issuer = $cert.Issuer; NotBefore = $cert.NotBefore.ToString('o'); NotAfter = "
      "$cert.NotAfter.ToString('o'); "
      "HasPrivateKey = $cert.HasPrivateKey; PEM = $pem; StorePath = $store; FriendlyName = "
      "$cert.FriendlyName; "
      "SerialNumber = $cert.SerialNumber; SignatureAlgorithm = $cert.SignatureAlgorithm.FriendlyName; "
      "PublicKeyAlgorithm = $cert.PublicKey.Oid.FriendlyName; EnhancedKeyUsage = $eku }\n"
      "        } catch { }\n"
      "      }\n"
      "    }\n"
      "  } catch { }\n"
      "};\n"
      "if ($results.Count -gt 0) { $results | ConvertTo-Json -Depth 3 } else { Write-Output '" +
      std::string(kNotFound) + "' }\"");
  return command;
}

Result<std::vector<WindowsCertificate>> getWindowsCertificatesThroughSSH(
    const DiscoverCertificatesInput& in) {
  adDebugf(kViaSSH, "Getting certificates via SSH for host: {}\n", in.Host + ":" + in.F->SshPort);
  return readStoreOutput(in.F->ssh().RunCommandWithSSH(sshConnOf(in), storeSearchCommand()), in, kViaSSH);
}

Result<std::vector<WindowsCertificate>> getWindowsCertificatesThroughWinRM(
    const DiscoverCertificatesInput& in) {
  const auto w = winrmConnOf(in);
  adDebugf(kViaWinRM, "Getting certificates via WinRM for host: {}\n", w.Address);
  return readStoreOutput(
      w.Runner->RunCMDCommand(w.Address, w.User, w.Password, storeSearchCommand(), w.UseTLS, ""), in,
      kViaWinRM);
}

std::vector<WindowsCertificate> mergeWindowsCertificates(const std::vector<WindowsCertificate>& store,
                                                         const std::vector<WindowsCertificate>& files) {
  std::vector<WindowsCertificate> out;
  std::set<std::string> seen;
  for (const auto* list : {&store, &files}) {
    for (const auto& c : *list) {
      if (seen.insert(fmt::format("{}-{}-{}", c.Thumbprint, c.Subject, c.StorePath)).second) out.push_back(c);
    }
  }
  return out;
}

void discoverWindowsCertificates(const DiscoverCertificatesInput& in) {
  adDebugf(kWindows, "Starting discovery for host: {}\n", in.Host);
  logInfo(in.Logger, fmt::format("Discovering Windows certificates on host: {}", in.Host));
  auto storeTask = AsyncOrInTurn([&in] { return storeSearch(in); });
  auto fileTask = AsyncOrInTurn([&in] { return fileSearch(in); });
  const winCertResult store = storeTask.get();
  const std::vector<WindowsCertificate> files = fileTask.get();
  if (store.err) {
    adDebugf(kWindows, "Failed to get certificates from host: {}, Error: {}\n", in.Host,
             store.err->Message());
    logError(in.Logger, fmt::format("Failed to get Windows certificates from host: {}, Error: {}", in.Host,
                                    store.err->Message()));
  }
  const auto merged = mergeWindowsCertificates(store.certs, files);
  if (merged.empty()) {
    adDebugf(kWindows, "No certificates found on host: {}\n", in.Host);
    logInfo(in.Logger, fmt::format("No certificates found on Windows host: {}", in.Host));
    return;
  }
  adDebugf(kWindows, "Found total {} unique certificates on host: {} (store: {}, files: {})\n", merged.size(),
           in.Host, store.certs.size(), files.size());
  logInfo(in.Logger, fmt::format("Found {} certificates on Windows host: {}", merged.size(), in.Host));
  for (const auto& c : merged) {
    auto input = createCertificateInput(convertWindowsCertificate(in.Host, in.OUPath, c), *in.F,
                                        in.MigrationName, in.MainTargetName);
    if (input) sendCertificate(in, std::move(*input), kWindows);
  }
  adDebugf(kWindows, "Finished processing all certificates for host: {}\n", in.Host);
}

void discoverLinuxCertificates(const DiscoverCertificatesInput& in) {
  adDebugf(kLinux, "Starting discovery for host: {}\n", in.Host);
  logInfo(in.Logger, fmt::format("Discovering Linux certificates on host: {}", in.Host));
  auto defaultTask = AsyncOrInTurn([&in] { return defaultSearch(in); });
  auto pathTask = AsyncOrInTurn([&in] { return pathSearch(in); });
  const certSearchResult found = defaultTask.get();
  const std::vector<common::LinuxCertificate> suggested = pathTask.get();
  if (found.err) {
    adDebugf(kLinux, "Failed to get certificates from host: {}, Error: {}\n", in.Host, found.err->Message());
    logError(in.Logger, fmt::format("Failed to get Linux certificates from host: {}, Error: {}", in.Host,
                                    found.err->Message()));
  }
  std::vector<common::LinuxCertificate> merged;
  std::set<std::string> seen;
  for (const auto* list : {&found.certs, &suggested}) {
    for (const auto& c : *list) {
      if (seen.insert(c.Path).second) merged.push_back(c);
    }
  }
  if (merged.empty()) {
    adDebugf(kLinux, "No certificates found on host: {}\n", in.Host);
    logInfo(in.Logger, fmt::format("No certificates found on Linux host: {}", in.Host));
    return;
  }
  adDebugf(kLinux, "Found total {} unique certificates on host: {} (default: {}, AI: {})\n", merged.size(),
           in.Host, found.certs.size(), suggested.size());
  logInfo(in.Logger, fmt::format("Found {} certificates on Linux host: {}", merged.size(), in.Host));
  for (size_t i = 0; i < merged.size(); i++) {
    const auto& c = merged[i];
    adDebugf(kLinux, "Processing certificate {}/{}: Path={}, IsReadable={}, HasContent={}\n", i + 1,
             merged.size(), c.Path, c.IsReadable, !c.Content.empty());
    if (!c.IsReadable || c.Content.empty()) {
      adDebugf(kLinux, "Skipping unreadable/empty certificate at: {}\n", c.Path);
      continue;
    }
    std::string key;
    if (c.HasPrivateKey && !c.PrivateKeyPath.empty() && c.PrivateKeyPath != c.Path) {
      adDebugf(kLinux, "Reading private key from: {}\n", c.PrivateKeyPath);
      if (auto read = common::ReadLinuxPrivateKey(in.F->ssh(), sshConnOf(in), c.PrivateKeyPath); read)
        key = *read;
      if (!key.empty()) adDebugf(kLinux, "Successfully read private key (length: {} bytes)\n", key.size());
    }
    auto input =
        createCertificateInput(convertLinuxCertificate(c.Path, c.Content, c.IsReadable, c.HasPrivateKey,
                                                       c.PrivateKeyPath, in.Host, in.OUPath, key),
                               *in.F, in.MigrationName, in.MainTargetName);
    if (!input) {
      adDebugf(kLinux, "Certificate input is nil, skipping\n");
      continue;
    }
    adDebugf(kLinux, "Sending certificate to channel: {}\n", input->Name);
    sendCertificate(in, std::move(*input), kLinux);
  }
  adDebugf(kLinux, "Finished processing all certificates for host: {}\n", in.Host);
}

bool discoverCertificates(const http_ex::CancelContext& ctx, const remote::ldap::Config& config,
                          const ADFetcher& f, const std::optional<AIInsightsSettings>& aiInsights,
                          ExternalLog* logger, Queue<types::CreateCertificateInput>& certificates,
                          const std::string& migrationName, const std::string& mainTargetName,
                          sdk::AdminClient* client) {
  adDebugf(kRun, "Starting certificate discovery\n");
  auto suggester = suggesterFor(ctx, f, aiInsights, logger, client);
  if (f.ComputerBaseDN.empty()) {
    adDebugf(kRun, "ComputerBaseDN is empty, skipping certificate discovery\n");
    logError(logger, "Cannot discover certificates: ad-computer-base-dn is not configured");
    return false;
  }
  auto computers = f.directory().ListComputers(config, f.ComputerBaseDN);
  if (!computers) {
    adDebugf(kRun, "Failed to get computers list, Error: {}\n", computers.error().Message());
    logError(logger,
             fmt::format("Error occurred while trying to get Computer Accounts for certificate discovery, "
                         "Error: {}",
                         computers.error().Message()));
    return false;
  }
  adDebugf(kRun, "Found {} computers to scan\n", computers->size());
  logInfo(logger, fmt::format("Discovering certificates from {} computers", computers->size()));

  std::deque<DiscoverCertificatesInput> queue;
  std::mutex queueMu;
  for (const auto& c : *computers) {
    const std::string host = attributeOf(c.Attributes, "dNSHostName");
    const std::string os = attributeOf(c.Attributes, "operatingSystem");
    if (host.empty() || SkipIfNotMatchedOSFilter(os, f.OsFilter)) {
      adDebugf(kRun, "Skipping computer: host={}, os={}\n", host, os);
      continue;
    }
    adDebugf(kRun, "Queuing computer for discovery: host={}, os={}\n", host, os);
    DiscoverCertificatesInput in;
    static_cast<HostVisit&>(in) = hostVisitOf(f, c, host, os, logger);
    in.Ctx = ctx;
    in.CertificatesChan = &certificates;
    in.MigrationName = migrationName;
    in.MainTargetName = mainTargetName;
    in.AISuggester = suggester;
    queue.push_back(std::move(in));
  }
  // The workers the system grants take the hosts; with none, this thread
  // takes them all.
  std::vector<std::thread> workers;
  for (int i = 0; i < kCertificateDiscoveryWorkers; i++) {
    auto t = StartThread([&queue, &queueMu] { worker(queue, queueMu); });
    if (!t) break;
    workers.push_back(std::move(*t));
  }
  if (workers.empty()) worker(queue, queueMu);
  adDebugf(kRun, "Closing worker channel, waiting for workers to finish\n");
  for (auto& w : workers) w.join();
  adDebugf(kRun, "Certificate discovery completed\n");
  logInfo(logger, "Certificate discovery completed");
  return true;
}

}  // namespace morvelin::importer::active_directory
