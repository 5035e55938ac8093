#include "importers/vault/vault.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/gofmt.h"
#include "core/json.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "infra/morvelin_api/voduv/migrations.h"
#include "remote/vault/vault.h"

namespace morvelin::importer::vault {
namespace {

using VaultClient = ::morvelin::vault::Client;

constexpr size_t kMaxVersions = 5;
constexpr size_t kMaxMetadata = 1024;

// Slash-joined and cleaned as a path ("" when every part is empty).
std::string join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return joined.empty() ? "" : urlx::PathClean(joined);
}

// The path of an address ("https://host:8200/v1/secret/" gives "/v1/secret/").
Result<std::string> addressPath(const std::string& address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7f) return Fail("parse {}: net/url: invalid control character in URL", Q(address));
  }
  auto scheme = address.find("://");
  if (scheme == std::string::npos) return std::string();
  auto slash = address.find_first_of("/?#", scheme + 3);
  if (slash == std::string::npos || address[slash] != '/') return std::string();
  return address.substr(slash, address.find_first_of("?#", slash) - slash);
}

std::string textOf(const Any& v) {
  if (const auto* s = v.As<std::string>()) return *s;
  return gofmt::FormatV(v);
}

std::string indented(const AnyMap& values) {
  auto out = json::MarshalIndent(values, "", "  ");
  if (!out || out->empty()) return gofmt::FormatV(Any::Of(values));
  return *out;
}

const AnyMap* member(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.As<AnyMap>();
}

struct storage {
  std::string name;
  std::string version;
};

struct vaultSecretJob {
  std::string secretName;
  std::string ns;
  std::string storageEngineName;
  std::string storageEngineVersion;
  std::shared_ptr<VaultClient> client;
};

class Job {
 public:
  Job(vaultFetcher& f, FetcherInput& in, std::string address, std::string path)
      : f_(f), in_(in), address_(std::move(address)), path_(std::move(path)), jobs_(1000) {}

  Result<void> Run(VaultClient& root) {
    auto namespaces = listNamespaces(root);
    // As many workers as the system grants; with none, the jobs would
    // wait for ever, and the fetch fails.
    std::vector<std::jthread> workers;
    for (int i = 0; i < 10; ++i) {
      auto t = StartThread<std::jthread>([this] {
        for (auto r = jobs_.Receive(); r.value; r = jobs_.Receive()) dispatch(*r.value);
      });
      if (!t) {
        if (workers.empty()) return Fail(Error(t.error()));
        break;
      }
      workers.push_back(std::move(*t));
    }
    {
      // A namespace that gets no thread of its own is read here.
      std::vector<std::jthread> tasks;
      for (const auto& ns : namespaces) {
        auto read = [this, ns] { getNamespaceSecrets(ns); };
        if (auto t = StartThread<std::jthread>(read)) tasks.push_back(std::move(*t));
        else read();
      }
    }
    jobs_.Close();
    workers.clear();
    if (auto err = in_.Ctx.Err()) return Fail(*err);
    if (!namespaces.empty() && readable_ == 0) {
      return Fail("can't list the storage engines of any namespace under '{}'", fmt::join(f_.Namespaces, ","));
    }
    return {};
  }

 private:
  void info(const std::string& line) { in_.Logger->Infof(line); }
  void error(const std::string& line) { in_.Logger->Errorf(line); }

  std::vector<std::string> listNamespaces(VaultClient& root) {
    std::vector<std::string> requested = f_.Namespaces;
    if (requested.empty()) requested.emplace_back();
    const std::string own = ::morvelin::vault::GetTokenNamespacePath(root);
    info(fmt::format("listing namespaces under '{}'", gofmt::FormatV(Any::Of(requested))));
    std::set<std::string> seen;
    for (auto ns : requested) {
      if (ns == "/") ns.clear();
      if (ns.empty() && !own.empty()) ns = own;
      if (seen.contains(ns)) continue;
      seen.insert(ns);
      if (auto t = traverse(root, ns, seen); !t) {
        error(fmt::format("can't list namespaces under requested namespace '{}': {}", ns, t.error().Message()));
      }
    }
    std::vector<std::string> out(seen.begin(), seen.end());
    info(fmt::format("found namespaces: '{}'", gofmt::FormatV(Any::Of(out))));
    return out;
  }

  Result<void> traverse(VaultClient& root, const std::string& ns, std::set<std::string>& seen) {
    info(fmt::format("/sys/namespaces using '{}' namespace", ns));
    root.SetNamespace(ns);
    auto listed = root.List("/sys/namespaces");
    if (!listed) return Fail(Wrapf(listed.error(), "can't list namespaces under '{}': {}", ns));
    if (!listed->has_value()) return {};
    auto keys = (*listed)->find("keys");
    if (keys == (*listed)->end()) return {};
    const auto* names = keys->second.As<AnyList>();
    if (names == nullptr) return {};
    for (const auto& key : *names) {
      std::string child = join({ns, textOf(key)});
      if (child == ".") child.clear();
      if (seen.contains(child)) continue;
      seen.insert(child);
      if (auto t = traverse(root, child, seen); !t) {
        error(fmt::format("failed to list namespaces under '{}': {}", child, t.error().Message()));
      }
    }
    return {};
  }

  void getNamespaceSecrets(const std::string& ns) {
    if (in_.Ctx.Done()) return;
    auto client = ::morvelin::vault::GetClient(f_.Token, address_, ns);
    if (!client) {
      error(fmt::format("failed to get client '{}': {}", ns, client.error().Message()));
      return;
    }
    info(fmt::format("looking for vault secrets in namespace '{}'", ns));
    auto mounts = (*client)->Read("sys/internal/ui/mounts");
    if (!mounts) {
      error(fmt::format("failed to list storage engines of namespaces '{}': {}", ns, mounts.error().Message()));
      return;
    }
    ++readable_;
    std::vector<storage> storages;
    if (mounts->has_value()) {
      if (const auto* secret = member(**mounts, "secret")) {
        for (const auto& [name, desc] : *secret) {
          const auto* d = desc.As<AnyMap>();
          if (d == nullptr) continue;
          auto type = d->find("type");
          if (type == d->end() || textOf(type->second) != "kv") continue;
          std::string version = "1";
          if (const auto* options = member(*d, "options")) {
            if (auto v = options->find("version"); v != options->end()) version = textOf(v->second);
          }
          storages.push_back({name, version});
        }
      }
    }
    info(fmt::format("found {} storage engine(s) under namespace '{}'", storages.size(), ns));
    std::vector<std::jthread> tasks;
    for (const auto& s : storages) {
      auto read = [this, s, ns, c = *client] {
        if (auto r = getStorageSecrets(c, ns, s); !r) {
          error(fmt::format("failed to get secrets of storage engine '{}' in namespace '{}': {}", s.name, ns,
                            r.error().Message()));
        }
      };
      // A storage engine that gets no thread of its own is read here.
      if (auto t = StartThread<std::jthread>(read)) tasks.push_back(std::move(*t));
      else read();
    }
  }

  Result<void> getStorageSecrets(const std::shared_ptr<VaultClient>& c, const std::string& ns, const storage& s) {
    info(fmt::format("searching secrets under '{{{} {}}}' storage engine", s.name, s.version));
    std::string start = "/";
    std::string filter;
    if (!path_.empty()) {
      std::string p = path_;
      if (p.size() >= 4 && p.starts_with("/v1/")) p = p.substr(4);
      std::vector<std::string> segs;
      for (size_t b = 0;;) {
        size_t e = p.find('/', b);
        segs.push_back(p.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) break;
        b = e + 1;
      }
      if (!segs[0].empty()) filter = segs.size() >= 2 && segs[1] == "data" ? segs[0] + "/" + segs[1] : segs[0];
      start = !filter.empty() && p.starts_with(filter) ? p.substr(filter.size()) : p;
      if (!filter.empty() && s.name != filter + "/") return {};
    }
    std::vector<std::string> found;
    if (s.version != "1" && s.version != "2") {
      info(fmt::format("unsupported storage version: engine '{}', version '{}'", s.name, s.version));
      return {};
    }
    MORVELIN_TRY_VOID(listRecursive(*c, s, start, found));
    info(fmt::format("found {} secret(s) to import", found.size()));
    for (auto& name : found) {
      if (!jobs_.Send({name, ns, s.name, s.version, c}, in_.Ctx)) break;
    }
    return {};
  }

  Result<void> listRecursive(VaultClient& c, const storage& s, const std::string& path, std::vector<std::string>& out) {
    if (auto err = in_.Ctx.Err()) return Fail(*err);
    const std::string listPath = s.version == "1" ? join({s.name, path}) : join({s.name, "metadata", path});
    MORVELIN_TRY(listed, c.List(listPath));
    if (!listed.has_value()) return {};
    auto keys = listed->find("keys");
    if (keys == listed->end()) return {};
    const auto* names = keys->second.As<AnyList>();
    if (names == nullptr) return {};
    for (const auto& key : *names) {
      const std::string text = textOf(key);
      std::string child = join({path, text});
      if (text.ends_with('/')) {
        MORVELIN_TRY_VOID(listRecursive(c, s, child, out));
      } else {
        out.push_back(child);
      }
    }
    return {};
  }

  void dispatch(const vaultSecretJob& job) {
    if (in_.Ctx.Done()) return;
    Result<void> r;
    if (job.storageEngineVersion == "1") {
      r = getSecretDataV1(job);
    } else if (job.storageEngineVersion == "2") {
      r = getSecretDataV2(job);
    } else {
      return;
    }
    if (!r) {
      error(fmt::format("can't get secret '{}' (namespace '{}', storage '{}') value: {}", job.secretName, job.ns,
                        job.storageEngineName, r.error().Message()));
    }
  }

  // A send waits while the queue is full; nothing goes out once the run is
  // cancelled.
  bool send(Secret s) { return !in_.Ctx.Done() && in_.Secrets->Send(std::move(s), in_.Ctx); }

  Result<void> getSecretDataV1(const vaultSecretJob& job) {
    auto read = job.client->Read(join({job.storageEngineName, job.secretName}));
    if (!read) return Fail(Wrapf(read.error(), "can't get secret '{}' value: {}", job.secretName));
    AnyMap values = read->value_or(AnyMap{});
    info(fmt::format("found {} value(s) under '{}'", values.size(), job.secretName));
    if (f_.ImportAsJson) {
      Secret s;
      s.Name = join({job.ns, job.storageEngineName, job.secretName});
      s.Versions.push_back(SecretVersion{indented(values), "1"});
      s.RemoteNamespace = job.ns;
      s.RemoteSecretName = join({job.storageEngineName, job.secretName});
      send(std::move(s));
      return {};
    }
    for (const auto& [key, value] : values) {
      Secret s;
      s.Name = join({job.ns, job.storageEngineName, job.secretName, key});
      s.Versions.push_back(SecretVersion{textOf(value), "1"});
      s.RemoteNamespace = job.ns;
      if (!send(std::move(s))) break;
    }
    return {};
  }

  static bool isDeleted(const AnyMap& metadata, int64_t v) {
    const auto* versions = member(metadata, "versions");
    if (versions == nullptr) return false;
    const auto* entry = member(*versions, std::to_string(v).c_str());
    if (entry == nullptr) return false;
    if (auto d = entry->find("destroyed"); d != entry->end()) {
      if (const auto* b = d->second.As<bool>(); b != nullptr && *b) return true;
    }
    if (auto d = entry->find("deletion_time"); d != entry->end()) {
      if (const auto* text = d->second.As<std::string>(); text != nullptr && !text->empty()) {
        auto t = ParseRFC3339(*text);
        if (t && !t->After(Time::Now())) return true;
      }
    }
    return false;
  }

  Result<std::string> metadataText(const vaultSecretJob& job, const AnyMap& metadata,
                                   const std::vector<int64_t>& kept) {
    std::optional<AnyMap> doc;
    if (f_.MetadataMode == "none") {
    } else if (f_.MetadataMode == "minimal") {
      if (auto cm = metadata.find("custom_metadata"); cm != metadata.end() && !cm->second.IsNil()) {
        doc = AnyMap{{"custom_metadata", cm->second}};
      }
    } else {
      doc = metadata;
      if (const auto* versions = member(metadata, "versions")) {
        AnyMap trimmed;
        for (auto v : kept) {
          if (auto e = versions->find(std::to_string(v)); e != versions->end()) trimmed[e->first] = e->second;
        }
        (*doc)["versions"] = Any::Of(std::move(trimmed));
      }
    }
    if (!doc) return std::string();
    MORVELIN_TRY(text, json::Marshal(*doc));
    if (text.size() > kMaxMetadata) {
      info(fmt::format("[migration] warning: Vault KV v2 metadata for secret '{}' (mode={}) exceeded {} bytes after "
                       "keeping the newest {} versions; truncating metadata",
                       job.secretName, f_.MetadataMode, kMaxMetadata, kMaxVersions));
      text = TruncateMetadata(text);
    }
    return text;
  }

  // The "data" object of one version, or the error of its read.
  Result<AnyMap> readVersion(const vaultSecretJob& job, const std::string& dataPath, int64_t v) {
    auto read = job.client->Read(dataPath, "version=" + std::to_string(v));
    if (!read) return Fail(Wrapf(read.error(), "can't get secret '{}' from HashiCorp Error: {}", job.secretName));
    const AnyMap* data = read->has_value() ? member(**read, "data") : nullptr;
    if (data == nullptr) {
      Any value;
      if (read->has_value()) {
        if (auto d = (*read)->find("data"); d != (*read)->end()) value = d->second;
      }
      return Fail("can't get secret '{}' from HashiCorp value: {}", job.secretName, ReceivedV(value));
    }
    return *data;
  }

  Result<void> getSecretDataV2(const vaultSecretJob& job) {
    auto read = job.client->Read(join({job.storageEngineName, "metadata", job.secretName}));
    if (!read) return Fail(Wrapf(read.error(), "can't get secret '{}' metadata: {}", job.secretName));
    AnyMap metadata = read->value_or(AnyMap{});
    Any updatedAny;
    if (auto u = metadata.find("updated_time"); u != metadata.end()) updatedAny = u->second;
    auto updated = ParseRFC3339(textOf(updatedAny));
    if (!updated) return Fail(Wrapf(updated.error(), "can't parse secret '{}' update time: {}", job.secretName));
    const std::string dataPath = join({job.storageEngineName, "data", job.secretName});
    std::vector<int64_t> kept;
    if (const auto* versions = member(metadata, "versions")) {
      for (const auto& [key, _] : *versions) {
        auto n = strconv::ParseInt(key, 10, 64);
        if (!n) {
          info(fmt::format("failed to parse secret version {} to Int, Error: {}", key, n.error().Message()));
          continue;
        }
        kept.push_back(*n);
      }
    }
    std::sort(kept.begin(), kept.end());
    if (kept.size() > kMaxVersions) kept.erase(kept.begin(), kept.end() - kMaxVersions);
    MORVELIN_TRY(meta, metadataText(job, metadata, kept));

    if (f_.ImportAsJson) {
      Secret s;
      s.Name = join({job.ns, job.storageEngineName, job.secretName});
      s.LastUpdated = *updated;
      s.Metadata = meta;
      s.RemoteNamespace = job.ns;
      s.RemoteSecretName = join({job.storageEngineName, job.secretName});
      s.TrackSourceVersion = true;
      for (size_t i = 0; i < kept.size(); ++i) {
        const int64_t v = kept[i];
        auto data = readVersion(job, dataPath, v);
        if (!data) {
          error(fmt::format("Error while fetching vault secret: {}", data.error().Message()));
          if (isDeleted(metadata, v)) continue;
          s.SourceIncomplete = true;
          for (size_t j = i; j < kept.size(); ++j) {
            if (!isDeleted(metadata, kept[j])) s.SourceReadFailedVersions.push_back(kept[j]);
          }
          break;
        }
        info(fmt::format("found {} value(s) under '{}' version '{}'", data->size(), job.secretName, v));
        SecretVersion version{indented(*data), std::to_string(v)};
        version.SourceVersion = v;
        if (auto created = ::morvelin::vault::GetCreationDate(metadata, static_cast<int>(v))) {
          version.SourceCreatedTime = *created;
        }
        if (version.SourceCreatedTime.IsZero()) {
          info(fmt::format("[migration] Vault secret '{}' version {} has no valid created_time; re-sync treats it as "
                           "not newer than Morvelin",
                           job.secretName, v));
        }
        s.Versions.push_back(std::move(version));
      }
      if (!s.Versions.empty() || s.SourceIncomplete) send(std::move(s));
      return {};
    }

    std::vector<Secret> merged;
    std::map<std::string, size_t> byName;
    for (const int64_t v : kept) {
      auto data = readVersion(job, dataPath, v);
      if (!data) {
        error(fmt::format("Error while fetching vault secret: {}", data.error().Message()));
        continue;
      }
      info(fmt::format("found {} value(s) under '{}' version '{}'", data->size(), job.secretName, v));
      for (const auto& [key, value] : *data) {
        const std::string name = join({job.ns, job.storageEngineName, job.secretName, key});
        SecretVersion version{textOf(value), std::to_string(v)};
        if (auto it = byName.find(name); it != byName.end()) {
          merged[it->second].Versions.push_back(std::move(version));
          continue;
        }
        Secret s;
        s.Name = name;
        s.Versions.push_back(std::move(version));
        s.LastUpdated = *updated;
        s.Metadata = meta;
        s.RemoteNamespace = job.ns;
        byName[name] = merged.size();
        merged.push_back(std::move(s));
      }
    }
    for (auto& s : merged) {
      if (!send(std::move(s))) break;
    }
    return {};
  }

  vaultFetcher& f_;
  FetcherInput& in_;
  std::string address_, path_;
  Queue<vaultSecretJob> jobs_;
  std::atomic<int> readable_ = 0;
};

}  // namespace

Result<void> vaultFetcher::Fetch(FetcherInput in) {
  Logger = in.Logger;
  MORVELIN_TRY(mode, voduv::NormalizeHashiMetadataMode(MetadataMode));
  MetadataMode = mode.empty() ? "full" : mode;
  MORVELIN_TRY(path, addressPath(Address));
  std::string address = Address;
  if (!path.empty() && address.ends_with(path)) address.resize(address.size() - path.size());
  MORVELIN_TRY(root, ::morvelin::vault::GetClient(Token, address, ""));
  if (auto self = root->LookupSelf(); !self) return Fail(Wrapf(self.error(), "authentication error: {}"));
  Job job(*this, in, address, path);
  return job.Run(*root);
}

void Register() {
  importer::Register("vault", [] { return std::make_unique<vaultFetcher>(); });
}

}  // namespace morvelin::importer::vault
