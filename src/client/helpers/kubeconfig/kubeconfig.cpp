/*
 * Reads Kubernetes dynamic secrets through a KubeconfigGetter and merges them into one kubeconfig
 * document. GetDsValuesAndNames reads a list of names in parallel, and GetDsValuesAndNamesByTag
 * feeds it one listed page at a time. Failures are gathered as texts beside the values, so one bad
 * secret does not stop the others. CreateMergedKubeConfig takes the resulting secrets and names,
 * which must still match index by index.
 */
#include "client/helpers/kubeconfig/kubeconfig.h"

#include <atomic>
#include <set>
#include <thread>

#include "core/json.h"
#include "core/page_tokens.h"
#include "core/thread_start.h"
#include "sdk/client.h"

namespace morvelin::kubeconfig {

Result<types::GetDynamicSecretValueOutput> ClientGetter::GetDynamicSecretValue(
    const types::GetDynamicSecretValueInput& in) {
  return c_.GetDynamicSecretValue(in);
}
Result<types::ListItemsOutput> ClientGetter::ListItems(const types::ListItemsInput& in) {
  return c_.ListItems(in);
}

std::string getErrorWithItemName(const Error& e, const std::string& name) {
  return fmt::format("failed to get dynamic secret value for item {}: {}", name, e.Message());
}

namespace {

// Outcome of one name. Err decides: readOne fills Secret and Name only when it leaves Err empty.
struct Read {
  std::optional<KubectlAccessResponse> Secret;
  std::string Name;
  std::string Err;
};

Read readOne(KubeconfigGetter& g, const std::string& name) {
  types::GetDynamicSecretValueInput in;
  in.Name = name;
  auto out = g.GetDynamicSecretValue(in);
  if (!out) return {std::nullopt, "", getErrorWithItemName(out.error(), name)};
  // A call that succeeds can still carry an error text in its output; it is reported just like a
  // failed call.
  if (!out->Error.empty()) return {std::nullopt, "", getErrorWithItemName(Error(out->Error), name)};
  KubectlAccessResponse secret;
  if (auto ok = json::Unmarshal(out->Value, secret); !ok) return {std::nullopt, "", ok.error().Message()};
  return {std::move(secret), name, ""};
}

void append(DsValues& total, DsValues&& part) {
  for (auto& s : part.Secrets) total.Secrets.push_back(std::move(s));
  for (auto& n : part.Names) total.Names.push_back(std::move(n));
  for (auto& e : part.Errors) total.Errors.push_back(std::move(e));
}

}  // namespace

DsValues GetDsValuesAndNames(KubeconfigGetter& g, const std::vector<std::string>& names, int readers) {
  // Each read lands in its name's slot, so the lists follow the order of the
  // names whatever order the reads end in (the first name's cluster is then
  // always the current context).
  std::vector<Read> reads(names.size());
  // Hands out the indexes. Each fetch-and-increment gives an index to one reader only, so no two
  // threads write the same slot and reads needs no lock.
  std::atomic<size_t> next{0};
  {
    // The inner block matters: leaving it destroys the jthreads, which joins them, so every slot
    // is finished before the loop below looks at it.
    std::vector<std::jthread> pool;
    // No more threads than names: 10 readers for 3 names start 3, and a readers value of 0 or less
    // counts as 1. With no names nothing starts, and the direct call to work returns at once.
    const size_t workers = std::min<size_t>(static_cast<size_t>(std::max(readers, 1)), names.size());
    auto work = [&] {
      for (size_t i = next++; i < names.size(); i = next++) reads[i] = readOne(g, names[i]);
    };
    // The readers the system grants share the names; with none, this
    // thread reads them all.
    for (size_t w = 0; w < workers; w++) {
      auto t = StartThread<std::jthread>(work);
      if (!t) break;
      pool.push_back(std::move(*t));
    }
    if (pool.empty()) work();
  }
  DsValues out;
  for (auto& r : reads) {
    // A failed name leaves no gap. If "b" of "a", "b", "c" fails, Secrets and Names both hold a
    // and c, still pairwise, and Errors holds one text.
    if (!r.Err.empty()) {
      out.Errors.push_back(std::move(r.Err));
    } else {
      out.Secrets.push_back(std::move(*r.Secret));
      out.Names.push_back(std::move(r.Name));
    }
  }
  return out;
}

// Each page's values are read before the next page is asked for, so a listing that fails later
// keeps everything gathered so far.
DsValues GetDsValuesAndNamesByTag(KubeconfigGetter& g, const std::string& tag) {
  DsValues total;
  types::ListItemsInput in;
  in.ItemTypes = {types::ItemType("DYNAMIC_SECRET")};
  in.Tag = tag;
  in.BasicData = true;
  PageTokens seen;
  for (;;) {
    auto page = g.ListItems(in);
    if (!page) {
      total.Errors.push_back(page.error().Message());
      break;
    }
    std::vector<std::string> names;
    for (const auto& item : page->Items) names.push_back(item.ItemName);
    append(total, GetDsValuesAndNames(g, names));
    // An empty page ends the listing even when it comes with a token for another.
    if (page->Items.empty() || page->NextPage.empty()) break;
    // Must come before the token is used for the next request; an error here ends the paging in
    // the same way as a failed listing.
    if (auto again = seen.Next(page->NextPage, "list the dynamic secrets"); !again) {
      total.Errors.push_back(again.error().Message());
      break;
    }
    in.PaginationToken = page->NextPage;
  }
  return total;
}

Result<MergedKubeConfig> CreateMergedKubeConfig(const std::vector<KubectlAccessResponse>& secrets,
                                                const std::vector<std::string>& names,
                                                const std::string& profileValue, const std::string& uidToken) {
  if (secrets.size() != names.size()) return Fail("secrets and names length mismatch");
  MergedKubeConfig out;
  // Comes before the profile check, so having nothing to merge succeeds without a Document even
  // for a caller who has no profile.
  if (secrets.empty()) return out;
  // The exec plugin is run by kubectl long after this program ends, with its
  // arguments visible to every local user: it names a profile, never a token.
  const bool token = profileValue.starts_with("t-") || profileValue.starts_with("u-") ||
                     (profileValue.empty() && !uidToken.empty());
  if (profileValue.empty() || token)
    return Fail(
        "a profile name is required to generate a kubeconfig: its exec entries run morvelin with --profile, "
        "and a token is never written into them");

  KubeConfigValue doc;
  doc.APIVersion = "v1";
  doc.Kind = "Config";
  std::set<std::string> taken;
  for (size_t i = 0; i < secrets.size(); i++) {
    const auto& s = secrets[i];
    // The path in the exec arguments is always absolute: "k8s/prod" becomes "/k8s/prod".
    const std::string path = names[i].starts_with("/") ? names[i] : "/" + names[i];
    // insert reports false for a cluster name already taken. Three secrets for one cluster give
    // one entry in the document and list the name twice as a conflict.
    if (!taken.insert(s.ClusterName).second) {
      out.ConflictedClustersNames.push_back(s.ClusterName);
      continue;
    }
    doc.Clusters.push_back({s.ClusterName, {s.ClusterEndpoint, s.ClusterCACertificate, ""}});
    // Cluster, context and user share the cluster name, which is how the context's references find
    // their entries. The empty namespace is left out of the JSON.
    doc.Contexts.push_back({s.ClusterName, {s.ClusterName, "", s.ClusterName}});
    // The first secret can never be a repeat, so the current context always names an entry that is
    // in the document.
    if (i == 0) doc.CurrentContext = s.ClusterName;
    KubeconfigUser user;
    user.Name = s.ClusterName;
    user.User.Exec.APIVersion = s.APIVersion;
    user.User.Exec.InteractiveMode = s.InteractiveMode;
    user.User.Exec.Command = "morvelin";
    // Each element reaches the command as its own argument, without a shell, so a path containing
    // spaces needs no quoting.
    user.User.Exec.Args = {"get-dynamic-secret-value", "--name", path, "--profile", profileValue,
                           "--args=namespace=default"};
    doc.Users.push_back(std::move(user));
  }
  out.Document = std::move(doc);
  return out;
}

}  // namespace morvelin::kubeconfig

MORVELIN_CLIENT_KUBECONFIG_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
