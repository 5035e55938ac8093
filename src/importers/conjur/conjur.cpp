#include "importers/conjur/conjur.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <thread>

#include "core/gofmt.h"
#include "core/thread_start.h"
#include "remote/conjur/client.h"

namespace morvelin::importer::conjur {
namespace {

using remote::conjur::Client;

struct variableMeta {
  std::string ID;
  int64_t Version = 0;
  std::vector<int64_t> RecentVersions;
};

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

Result<std::unique_ptr<Client>> loggedIn(const Fetcher& f, const http_ex::CancelContext& ctx) {
  MORVELIN_TRY(built, remote::conjur::GetClient(f.ConjurAccount, f.ConjurURL, f.ConjurUsername, f.ConjurApiKey));
  if (auto l = built.client->Login(ctx, built.login, built.apiKey); !l) {
    return Fail(Wrapf(l.error(), "failed to create conjur client: {}"));
  }
  return std::move(built.client);
}

Result<std::vector<variableMeta>> listAllVariables(const http_ex::CancelContext& ctx, Client& client) {
  std::vector<variableMeta> out;
  for (int offset = 0;; offset += 100) {
    if (auto err = ctx.Err()) return Fail(*err);
    auto page = client.Resources(ctx, "variable", 100, offset);
    if (!page) return Fail(Wrapf(page.error(), "failed to list conjur variables: {}"));
    if (page->empty()) break;
    for (const auto& r : *page) {
      const auto* res = r.As<AnyMap>();
      if (res == nullptr) continue;
      auto id = res->find("id");
      const auto* text = id == res->end() ? nullptr : id->second.As<std::string>();
      if (text == nullptr || blank(*text)) continue;
      auto [recent, latest] = extractConjurRecentSecretVersions(*res);
      out.push_back({*text, latest, std::move(recent)});
    }
    if (page->size() < 100) break;
  }
  return out;
}

class Batches {
 public:
  Batches(FetcherInput& in, ExternalLog& log, std::map<std::string, variableMeta>& metas)
      : in_(in), log_(log), metas_(metas) {}

  // One batch on one worker's client.
  Result<void> readAndEmit(Client& c, const std::vector<std::string>& ids) {
    auto batch = c.RetrieveBatchSecrets(in_.Ctx, ids);
    if (!batch) {
      log_.Infof(fmt::format("[conjur] warning: batch retrieve failed; falling back to per-variable reads "
                             "(batchSize={}): {}",
                             ids.size(), batch.error().Message()));
    }
    for (const auto& id : ids) {
      if (auto err = in_.Ctx.Err()) return Fail(*err);
      std::optional<std::string> value;
      if (batch) {
        if (auto it = batch->find(id); it != batch->end()) {
          value = it->second;
        } else {
          log_.Errorf(fmt::format("[conjur] batch missing value for {} (will fetch latest per-variable)", Q(id)));
        }
      }
      const auto& meta = metas_.at(id);
      if (auto s = build(c, meta, value)) in_.Secrets->Send(std::move(*s));
    }
    return {};
  }

 private:
  std::optional<Secret> build(Client& c, const variableMeta& m, const std::optional<std::string>& batchValue) {
    std::vector<SecretVersion> values;
    if (!m.RecentVersions.empty()) {
      const int64_t latest = m.Version >= 1 ? m.Version : m.RecentVersions.back();
      for (const int64_t v : m.RecentVersions) {
        if (in_.Ctx.Done()) return std::nullopt;
        if (v < 1) continue;
        if (batchValue && v == latest) {
          values.push_back(SecretVersion{*batchValue, ""});
          continue;
        }
        auto read = c.RetrieveSecret(in_.Ctx, m.ID, static_cast<int>(v));
        if (!read) {
          log_.Errorf(fmt::format("[conjur] failed reading {} version {}: {}", Q(m.ID), v, read.error().Message()));
          continue;
        }
        values.push_back(SecretVersion{*read, ""});
      }
    } else {
      if (in_.Ctx.Done()) return std::nullopt;
      if (batchValue) {
        values.push_back(SecretVersion{*batchValue, ""});
      } else if (auto read = c.RetrieveSecret(in_.Ctx, m.ID)) {
        values.push_back(SecretVersion{*read, ""});
      } else {
        log_.Errorf(fmt::format("[conjur] failed reading latest {}: {}", Q(m.ID), read.error().Message()));
      }
    }
    if (values.empty()) return std::nullopt;
    Secret s;
    s.Name = normalizeConjurVarID(m.ID);
    s.Versions = std::move(values);
    s.Metadata = m.ID;
    s.LastUpdated = Time::Now();
    return s;
  }

  FetcherInput& in_;
  ExternalLog& log_;
  std::map<std::string, variableMeta>& metas_;
};

}  // namespace

std::pair<std::vector<int64_t>, int64_t> extractConjurRecentSecretVersions(const AnyMap& resource) {
  std::vector<int64_t> versions;
  auto secrets = resource.find("secrets");
  if (secrets != resource.end()) {
    if (const auto* list = secrets->second.As<AnyList>()) {
      for (const auto& e : *list) {
        const auto* obj = e.As<AnyMap>();
        if (obj == nullptr) continue;
        auto v = obj->find("version");
        if (v == obj->end()) continue;
        double n = 0;
        if (const auto* d = v->second.As<double>()) {
          n = *d;
        } else if (const auto* i = v->second.As<int64_t>()) {
          n = static_cast<double>(*i);
        } else {
          continue;
        }
        if (n >= 1) versions.push_back(static_cast<int64_t>(n));
      }
    }
  }
  if (versions.empty()) return {{}, 0};
  if (versions.size() > 5) versions.erase(versions.begin(), versions.end() - 5);
  return {versions, versions.back()};
}

std::string normalizeConjurVarID(const std::string& id) {
  if (auto p = id.rfind(":variable:"); p != std::string::npos) return id.substr(p + 10);
  if (auto p = id.rfind(':'); p != std::string::npos) return id.substr(p + 1);
  return id;
}

Result<void> Fetcher::validate() const {
  if (blank(ConjurURL)) return Fail("missing required param - conjur_url");
  if (blank(ConjurAccount)) return Fail("missing required param - conjur_account");
  if (blank(ConjurUsername)) return Fail("missing required param - conjur_username");
  if (blank(ConjurApiKey)) return Fail("missing required param - conjur_api_key");
  return {};
}

Result<void> Fetcher::Fetch(FetcherInput in) {
  logger = in.Logger;
  MORVELIN_TRY_VOID(validate());
  MORVELIN_TRY(client, loggedIn(*this, in.Ctx));
  MORVELIN_TRY(vars, listAllVariables(in.Ctx, *client));
  logger->Infof(fmt::format("[conjur] discovered {} variables", vars.size()));

  std::map<std::string, variableMeta> metas;
  std::vector<std::string> ids;
  for (auto& v : vars) {
    ids.push_back(v.ID);
    metas[v.ID] = v;
  }
  Batches batches(in, *logger, metas);
  Queue<std::vector<std::string>> queue(4);
  std::optional<Error> startError;
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < 4; ++i) {
      auto c = loggedIn(*this, in.Ctx);
      if (!c) {
        startError = c.error();
        break;
      }
      auto t = StartThread<std::jthread>([&, c = std::shared_ptr<Client>(std::move(*c))] {
        while (true) {
          auto r = queue.Receive(in.Ctx);
          if (!r.value) return;
          if (auto b = batches.readAndEmit(*c, *r.value); !b) {
            logger->Errorf(fmt::format("[conjur] batch read failed: {}", b.error().Message()));
          }
        }
      });
      // The readers the system grants read the batches; with none, the
      // import fails.
      if (!t) {
        if (workers.empty()) startError = Error(t.error());
        break;
      }
      workers.push_back(std::move(*t));
    }
    if (!startError) {
      for (size_t b = 0; b < ids.size(); b += 100) {
        std::vector<std::string> batch(ids.begin() + b, ids.begin() + std::min(ids.size(), b + 100));
        if (!queue.Send(std::move(batch), in.Ctx)) break;
      }
    }
    queue.Close();
  }
  if (startError) return Fail(*startError);
  if (auto err = in.Ctx.Err()) return Fail(*err);
  return {};
}

void Register() {
  importer::Register("conjur", [] { return std::make_unique<Fetcher>(); });
}

}  // namespace morvelin::importer::conjur
