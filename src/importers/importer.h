// The contract between importers and the migration runner: a fetcher reads
// one outside system and sends every record it finds on the run's four
// queues; the runner reads the queues (all four at once: a send waits while
// its queue is full), creates the platform objects and closes the queues
// once Fetch has returned. The registry maps a source name to a factory of
// fresh fetchers; RegisterImporters() fills it (nothing registers itself).
//
//   RegisterImporters();
//   auto fetcher = NewFetcher("server_inventory");   // settings then filled from JSON
//   FetcherInput in = NewFetcherInput(ctx, logger, client, 16);
//   ... consumers on in.Secrets, in.RotatedChan, in.TargetsChan, in.CertificatesChan ...
//   auto err = (*fetcher)->Fetch(in);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "certificate/certificate_discovery/channel.h"
#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/types/certificate_ops.h"
#include "infra/types/importer_records.h"
#include "infra/types/rotated_secret_ops.h"

namespace morvelin::sdk {
class AdminClient;
}  // namespace morvelin::sdk

namespace morvelin::importer {

using types::Secret;
using types::SecretVersion;
using Target = types::importer::Target;
using AIInsightsSettings = types::importer::AIInsights;

// The migration's log, handed to every importer: one finished line per call.
class ExternalLog {
 public:
  virtual ~ExternalLog() = default;
  virtual void Errorf(std::string_view line) = 0;
  virtual void Infof(std::string_view line) = 0;
};

// A bounded queue with Close; a send waits while it is full and gives up
// when the context it is given ends.
template <class T>
using Queue = certificate::discovery::Channel<T>;

struct FetcherInput {
  http_ex::CancelContext Ctx = http_ex::CancelContext::Background();
  ExternalLog* Logger = nullptr;
  sdk::AdminClient* SdkClient = nullptr;
  std::shared_ptr<Queue<Secret>> Secrets;
  std::shared_ptr<Queue<types::CreateRotatedSecretInput>> RotatedChan;
  std::shared_ptr<Queue<Target>> TargetsChan;
  std::shared_ptr<Queue<types::CreateCertificateInput>> CertificatesChan;
  std::string MigrationName;
  std::string ProtectionKey;
  std::string Prefix;
  std::optional<AIInsightsSettings> AIInsights;
};

// A run's input with four fresh queues of `capacity` elements each.
FetcherInput NewFetcherInput(const http_ex::CancelContext& ctx, ExternalLog* logger, sdk::AdminClient* client,
                             size_t capacity);
// Closes the four queues (the runner does so once Fetch has returned).
void CloseQueues(const FetcherInput& in);

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // Runs the whole import; returns once every record has been sent.
  virtual Result<void> Fetch(FetcherInput in) = 0;
  // The importer's display name.
  virtual std::string GetFetcherType() = 0;
};

using FetcherFunc = std::function<std::unique_ptr<Fetcher>()>;

// Stores the factory under the name, replacing an earlier one. Thread-safe.
void Register(const std::string& name, FetcherFunc factory);
// A new fetcher from the factory stored under the name.
Result<std::unique_ptr<Fetcher>> NewFetcher(const std::string& name);
// The registered names, sorted.
std::vector<std::string> RegisteredNames();

// Registers every importer of this build (the gateway's start-up calls it
// once; the command-line program never does).
void RegisterImporters();

// Metadata that fits 1024 bytes: the text itself when it does, else the JSON
// object without "versions" in compact form with sorted keys, else "".
std::string TruncateMetadata(const std::string& metadata);

// One "key:value" per entry; an absent value gives "key:".
std::vector<std::string> GetTagsList(const std::map<std::string, std::string>& tags);
std::vector<std::string> GetTagsList(const std::map<std::string, std::optional<std::string>>& tags);

}  // namespace morvelin::importer
