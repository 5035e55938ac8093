#include "importers/importer.h"

#include <mutex>

#include "core/any.h"
#include "core/gofmt.h"
#include "core/json.h"
#include "sdk/client.h"

namespace morvelin::importer {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, FetcherFunc> factories;
};

Registry& registry() {
  static Registry r;
  return r;
}

constexpr size_t kMaxMetadataBytes = 1024;

}  // namespace

FetcherInput NewFetcherInput(const http_ex::CancelContext& ctx, ExternalLog* logger, sdk::AdminClient* client,
                             size_t capacity) {
  FetcherInput in;
  in.Ctx = ctx;
  in.Logger = logger;
  in.SdkClient = client;
  in.Secrets = std::make_shared<Queue<Secret>>(capacity);
  in.RotatedChan = std::make_shared<Queue<types::CreateRotatedSecretInput>>(capacity);
  in.TargetsChan = std::make_shared<Queue<Target>>(capacity);
  in.CertificatesChan = std::make_shared<Queue<types::CreateCertificateInput>>(capacity);
  return in;
}

void CloseQueues(const FetcherInput& in) {
  if (in.Secrets) in.Secrets->Close();
  if (in.RotatedChan) in.RotatedChan->Close();
  if (in.TargetsChan) in.TargetsChan->Close();
  if (in.CertificatesChan) in.CertificatesChan->Close();
}

void Register(const std::string& name, FetcherFunc factory) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.factories[name] = std::move(factory);
}

Result<std::unique_ptr<Fetcher>> NewFetcher(const std::string& name) {
  FetcherFunc factory;
  {
    auto& r = registry();
    std::lock_guard lock(r.mu);
    auto it = r.factories.find(name);
    if (it == r.factories.end() || !it->second) return Fail("no importer registered under {}", Q(name));
    factory = it->second;
  }
  auto f = factory();
  if (!f) return Fail("the importer {} made no fetcher", Q(name));
  return f;
}

std::vector<std::string> RegisteredNames() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  std::vector<std::string> names;
  for (const auto& [name, _] : r.factories) names.push_back(name);
  return names;
}

std::string TruncateMetadata(const std::string& metadata) {
  if (metadata.size() <= kMaxMetadataBytes) return metadata;
  AnyMap fields;
  if (!json::Unmarshal(metadata, fields)) return "";
  fields.erase("versions");
  auto out = json::Marshal(fields);
  if (!out || out->size() > kMaxMetadataBytes) return "";
  return *out;
}

std::vector<std::string> GetTagsList(const std::map<std::string, std::string>& tags) {
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (const auto& [k, v] : tags) out.push_back(k + ":" + v);
  return out;
}

std::vector<std::string> GetTagsList(const std::map<std::string, std::optional<std::string>>& tags) {
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (const auto& [k, v] : tags) out.push_back(k + ":" + v.value_or(""));
  return out;
}

}  // namespace morvelin::importer
