// Certificate discovery: every computer account below the computer base DN
// searched by five workers, a Windows host in its certificate stores (over
// SSH, else WinRM) and a Linux host in the usual certificate folders (over
// SSH), each also in the directories the certificate-path suggester names
// for the services it runs. Every certificate kept goes on the run's
// certificate queue; failures are log lines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "importers/active_directory/cert_path_suggester.h"
#include "importers/active_directory/certificates.h"

namespace morvelin::importer::active_directory {

inline constexpr int kCertificateDiscoveryWorkers = 5;

// One host to search; read-only once queued.
struct DiscoverCertificatesInput : HostVisit {
  http_ex::CancelContext Ctx = http_ex::CancelContext::Background();
  Queue<types::CreateCertificateInput>* CertificatesChan = nullptr;
  std::string MigrationName;
  std::string MainTargetName;
  std::shared_ptr<CertPathSuggester> AISuggester;
};

// Service names beginning with one of these are never put to the suggester.
const std::vector<std::string>& defaultWindowsServicePrefixes();
// The one command line that lists the certificates of a Windows host's
// stores as JSON, or prints "certificates not found".
const std::string& storeSearchCommand();

// Returns once every listed host has been searched: false when the hosts
// could not be listed (no computer base DN, or the listing failed).
bool discoverCertificates(const http_ex::CancelContext& ctx, const remote::ldap::Config& config,
                          const ADFetcher& f, const std::optional<AIInsightsSettings>& aiInsights,
                          ExternalLog* logger, Queue<types::CreateCertificateInput>& certificates,
                          const std::string& migrationName, const std::string& mainTargetName,
                          sdk::AdminClient* client);

void discoverWindowsCertificates(const DiscoverCertificatesInput& in);
void discoverLinuxCertificates(const DiscoverCertificatesInput& in);
Result<std::vector<windows_utils::WindowsCertificate>> getWindowsCertificatesThroughSSH(
    const DiscoverCertificatesInput& in);
Result<std::vector<windows_utils::WindowsCertificate>> getWindowsCertificatesThroughWinRM(
    const DiscoverCertificatesInput& in);
// Store certificates first, then file ones; one per thumbprint, subject and
// store path, the first kept.
std::vector<windows_utils::WindowsCertificate> mergeWindowsCertificates(
    const std::vector<windows_utils::WindowsCertificate>& store,
    const std::vector<windows_utils::WindowsCertificate>& files);

}  // namespace morvelin::importer::active_directory
