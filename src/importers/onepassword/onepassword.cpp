#include "importers/onepassword/onepassword.h"

#include <fmt/format.h>

#include <exception>
#include <map>
#include <thread>

#include "core/thread_start.h"
#include "remote/op/emoji.h"

namespace morvelin::importer::onepassword {
namespace {

// One item to read.
struct getItemChan {
  std::string itemId;
  std::string vaultId;
  std::string vaultName;
};

bool imported(const std::string& category) {
  return category == "LOGIN" || category == "PASSWORD" || category == "SECURE_NOTE";
}

// Runs up to `workers` threads over the queue until it is closed and
// empty: as many as the system grants, and fails where it grants none.
template <class T, class F>
std::expected<std::vector<std::jthread>, std::string> startWorkers(int workers, Queue<T>& queue, F handle) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < workers; ++i) {
    auto t = StartThread<std::jthread>([&queue, handle] {
      for (auto r = queue.Receive(); r.value; r = queue.Receive()) handle(*r.value);
    });
    if (!t) {
      if (threads.empty()) return std::unexpected(std::move(t.error()));
      break;
    }
    threads.push_back(std::move(*t));
  }
  return threads;
}

Result<types::Secret> handle1PassItem(op::OnePassClient& client, const getItemChan& job, bool isPersonal) {
  try {
    auto item = client.GetItem(job.itemId, job.vaultId);
    if (!item) {
      return Fail("[1Password-migration] unable to get item details, 1Password itemId={}, error={}", job.itemId,
                  item.error().Message());
    }
    auto secret = item->ToImporterSecret(types::ItemAccessibility(isPersonal ? 1 : 0));
    if (!secret) {
      return Fail("[1Password-migration] failed to get item, vaultName={}, itemName={}, Category={}, error={}",
                  job.vaultName, item->Title, item->Category, secret.error().Message());
    }
    secret->Name = fmt::format("{}/{}", job.vaultName, op::EmojiRegexp().ReplaceAllString(item->Title, ""));
    return secret;
  } catch (const std::exception& e) {
    return Fail("Recovered. Error: {}", e.what());
  } catch (...) {
    return Fail("Recovered. Error: unknown fault");
  }
}

}  // namespace

Result<void> OnePasswordFetcher::Fetch(FetcherInput in) {
  auto client = op::GetClient(AccountUrl, Email, SecretKey, Password);
  if (!client) return Fail("[1Password-migration] unable to get 1Password token, error={}", client.error().Message());
  auto logOut = [&] {
    if (auto out = (*client)->LogOut(); !out) {
      in.Logger->Errorf(fmt::format("1Password] get error when try to log out, error={}", out.error().Message()));
    }
  };
  auto vaults = (*client)->GetListVaults(Vaults);
  if (!vaults) {
    in.Logger->Infof(fmt::format("[1Password-migration] Error: {}", vaults.error().Message()));
    logOut();
    return Fail(vaults.error());
  }
  Vaults = *vaults;

  op::OnePassClient& c = **client;
  const bool personal = IsPersonal;
  Queue<std::vector<getItemChan>> queue(1000);
  auto workers = startWorkers(5, queue, [&c, personal, &in](const std::vector<getItemChan>& group) {
    for (const auto& job : group) {
      if (in.Ctx.Done()) return;
      auto secret = handle1PassItem(c, job, personal);
      if (!secret) {
        in.Logger->Errorf(fmt::format("[1Password-migration] Error: {}", secret.error().Message()));
        continue;
      }
      secret->IsDupName = group.size() > 1;
      if (in.Ctx.Done() || !in.Secrets->Send(std::move(*secret), in.Ctx)) return;
    }
  });
  if (!workers) {
    logOut();
    return Fail(Error(workers.error()));
  }

  for (const auto& name : Vaults) {
    if (in.Ctx.Done()) break;
    auto vault = c.GetVault(name);
    if (!vault) {
      in.Logger->Errorf(fmt::format("[1Password-migration] vault was not migrated, vault name={}, error={}", name,
                                    vault.error().Message()));
      continue;
    }
    if ((vault->Type == "PERSONAL") != IsPersonal) continue;
    auto items = c.ListItems(vault->ID);
    if (!items) {
      in.Logger->Errorf(fmt::format("[1Password-migration] unable to get items from vault, name={}, error={}", name,
                                    items.error().Message()));
      continue;
    }
    std::map<std::string, std::vector<getItemChan>> byTitle;
    for (const auto& item : *items) {
      if (!imported(item.Category)) continue;
      byTitle[item.Title].push_back({item.ID, vault->ID, name});
    }
    for (auto& [title, group] : byTitle) {
      if (!queue.Send(std::move(group), in.Ctx)) break;
    }
  }
  queue.Close();
  workers->clear();
  logOut();
  if (auto err = in.Ctx.Err()) return Fail(*err);
  return {};
}

Result<void> MockFetcher::Fetch(FetcherInput in) {
  for (const auto& name : Vaults) {
    if (name == "v_fail") return Fail("mock fetcher: forced failure for vault {}", name);
  }
  op::OnePassCliClientMock client;
  Vaults = *client.GetListVaults(Vaults);

  Queue<getItemChan> queue(200);
  auto workers = startWorkers(20, queue, [&client, &in](const getItemChan& job) {
    if (in.Ctx.Done()) return;
    auto handle = [&]() -> Result<types::Secret> {
      auto item = client.GetItem(job.itemId, job.vaultId);
      if (!item) {
        return Fail("unable to get item details, 1Password itemId={}, error={}", job.itemId, item.error().Message());
      }
      auto secret = item->ToImporterSecret(types::ItemAccessibility(0));
      if (!secret) {
        return Fail("failed to get item, vaultName={}, itemName={}, Category={}, error={}", job.vaultName,
                    item->Title, item->Category, secret.error().Message());
      }
      secret->Name = fmt::format("{}/{}", job.vaultName, item->Title);
      return secret;
    };
    auto secret = handle();
    if (!secret) {
      in.Logger->Errorf(secret.error().Message());
      return;
    }
    in.Secrets->Send(std::move(*secret), in.Ctx);
  });
  if (!workers) return Fail(Error(workers.error()));

  for (const auto& name : Vaults) {
    if (in.Ctx.Done()) break;
    auto vault = client.GetVault(name);
    if (!vault) {
      in.Logger->Errorf(
          fmt::format("vault was not migrated, vault name={}, error={}", name, vault.error().Message()));
      continue;
    }
    if (vault->Type == "PERSONAL") continue;
    auto items = client.ListItems(vault->ID);
    if (!items) continue;
    for (const auto& item : *items) {
      if (!imported(item.Category)) continue;
      if (!queue.Send({item.ID, vault->ID, name}, in.Ctx)) break;
    }
  }
  queue.Close();
  workers->clear();
  if (auto err = in.Ctx.Err()) return Fail(*err);
  return {};
}

void Register() {
  importer::Register("one_password", [] { return std::make_unique<OnePasswordFetcher>(); });
  importer::Register("mock", [] { return std::make_unique<MockFetcher>(); });
}

}  // namespace morvelin::importer::onepassword
