#include "client/helpers/kubeconfig/kubeconfig.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/json.h"
#include "core/testing/thread_count.h"
#include "core/url.h"
#include "core/urlx.h"

namespace morvelin::kubeconfig {
namespace {

std::string accessJson(const std::string& cluster, const std::string& endpoint = "https://10.0.0.1:6443") {
  return R"({"apiversion":"client.authentication.k8s.io/v1","interactiveMode":"Never","kind":"ExecCredential",)"
         R"("status":{"token":"tok-)" +
         cluster + R"("},"clusterEndpoint":")" + endpoint + R"(","clusterCACertificate":"Q0EtREFUQQ==",)"
         R"("clusterName":")" + cluster + R"(","clusterUsername":"u","id":"1"})";
}

// Values by name; a name without one fails; pages of item names by token.
class FakeGetter : public KubeconfigGetter {
 public:
  std::map<std::string, Result<types::GetDynamicSecretValueOutput>> values;
  std::map<std::string, Result<types::ListItemsOutput>> pages;  // by pagination token
  // Where set, the reads are held while no more than so many run at once
  // and a reader may still come (for a minute at most): until one more
  // comes, or until, with so many in flight, the thread `caller` waits on
  // a futex (the join of its readers) and the process runs no thread but
  // those it ran before the call (`threadsBefore`) and the readers held;
  // then every read goes on.
  int holdWhileAtMost = 0;
  pid_t caller = 0;
  size_t threadsBefore = 0;
  std::vector<types::ListItemsInput> listed;
  int inFlight = 0, maxInFlight = 0;
  std::mutex mu;
  std::condition_variable changed;
  bool opened = false;

  Result<types::GetDynamicSecretValueOutput> GetDynamicSecretValue(
      const types::GetDynamicSecretValueInput& in) override {
    std::unique_lock lock(mu);
    maxInFlight = std::max(maxInFlight, ++inFlight);
    if (holdWhileAtMost > 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!opened && std::chrono::steady_clock::now() < until) {
        if (inFlight > holdWhileAtMost ||
            (inFlight == holdWhileAtMost && callerJoins() &&
             test_env::ThreadCount() == threadsBefore + static_cast<size_t>(holdWhileAtMost))) {
          opened = true;
        } else {
          (void)changed.wait_for(lock, std::chrono::milliseconds(2));
        }
      }
      opened = true;
      changed.notify_all();
    }
    --inFlight;
    EXPECT_TRUE(in.TargetName.empty() && in.Host.empty() && in.Arguments.empty() && in.Timeout.ns == 0);
    auto it = values.find(in.Name);
    if (it == values.end()) return Fail("no value for {}", in.Name);
    return it->second;
  }
  // Whether `caller` is blocked in a futex wait, as the call it made waits
  // for its readers to end (its first word in /proc: the system call).
  bool callerJoins() const {
    std::ifstream in("/proc/self/task/" + std::to_string(caller) + "/syscall");
    std::string number;
    in >> number;
    return number == std::to_string(SYS_futex);
  }
  Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) override {
    std::lock_guard lock(mu);
    listed.push_back(in);
    return pages.at(in.PaginationToken);
  }
  void set(const std::string& name, const std::string& value) {
    values.emplace(name, types::GetDynamicSecretValueOutput{.Value = value});
  }
};

KubectlAccessResponse access(const std::string& cluster) {
  KubectlAccessResponse r;
  EXPECT_TRUE(json::Unmarshal(accessJson(cluster), r).has_value());
  return r;
}

TEST(Kubeconfig, ReadsValuesAndCollectsErrors) {
  FakeGetter g;
  g.set("/ok", accessJson("c1"));
  g.values.emplace("/producer-error", types::GetDynamicSecretValueOutput{.Error = "producer down"});
  g.set("/not-json", "plain text");
  auto got = GetDsValuesAndNames(g, {"/ok", "/missing", "/producer-error", "/not-json"});
  ASSERT_EQ(got.Secrets.size(), 1u);
  EXPECT_EQ(got.Names, std::vector<std::string>{"/ok"});
  // Keys are matched without regard to case.
  EXPECT_EQ(got.Secrets[0].APIVersion, "client.authentication.k8s.io/v1");
  EXPECT_EQ(got.Secrets[0].ClusterName, "c1");
  std::sort(got.Errors.begin(), got.Errors.end());
  ASSERT_EQ(got.Errors.size(), 3u);
  EXPECT_EQ(got.Errors[0], "failed to get dynamic secret value for item /missing: no value for /missing");
  EXPECT_EQ(got.Errors[1], "failed to get dynamic secret value for item /producer-error: producer down");
  // A value that is not an access document: the parser's error, without the name.
  EXPECT_EQ(got.Errors[2].find("/not-json"), std::string::npos) << got.Errors[2];
}

// The reads run at most the readers asked for at a time, and that many at
// once: the first reads are held until the call has started every reader
// it will and each of them is held (the call waits for them to end, and
// the process runs no other new thread) or one read more than the limit
// came, so that a limit not kept is seen whatever order the threads run in.
TEST(Kubeconfig, AtMostTheReadersAskedForReadAtATime) {
  for (const int readers : {1, 3, kReaders}) {
    SCOPED_TRACE(std::to_string(readers) + " readers");
    FakeGetter g;
    g.holdWhileAtMost = readers;
    g.caller = static_cast<pid_t>(::syscall(SYS_gettid));
    ASSERT_TRUE(std::ifstream("/proc/self/task/" + std::to_string(g.caller) + "/syscall").good())
        << "no /proc to see the calling thread wait in";
    std::vector<std::string> names;
    for (int i = 0; i < 3 * readers + 2; i++) {
      names.push_back("/ds" + std::to_string(i));
      g.set(names.back(), accessJson("c" + std::to_string(i)));
    }
    g.threadsBefore = test_env::ThreadCount();
    auto got = GetDsValuesAndNames(g, names, readers);
    EXPECT_EQ(got.Secrets.size(), names.size());
    EXPECT_TRUE(got.Errors.empty());
    EXPECT_EQ(g.maxInFlight, readers);
  }
}

TEST(Kubeconfig, ByTagKeepsEarlierPagesWhenALaterOneFails) {
  FakeGetter g;
  g.set("/a", accessJson("ca"));
  g.set("/b", accessJson("cb"));
  types::ListItemsOutput p1, p2;
  p1.Items = {types::Item{.ItemName = "/a"}};
  p1.NextPage = "t2";
  p2.Items = {types::Item{.ItemName = "/b"}};
  p2.NextPage = "t3";
  g.pages.emplace("", p1);
  g.pages.emplace("t2", p2);
  g.pages.emplace("t3", Result<types::ListItemsOutput>(Fail("listing refused")));
  auto got = GetDsValuesAndNamesByTag(g, "k8s");
  EXPECT_EQ(got.Names, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(got.Errors, std::vector<std::string>{"listing refused"});
  ASSERT_EQ(g.listed.size(), 3u);
  for (const auto& in : g.listed) {
    EXPECT_EQ(in.Tag, "k8s");
    EXPECT_TRUE(in.BasicData);
    EXPECT_EQ(in.ItemTypes, std::vector<types::ItemType>{types::ItemType("DYNAMIC_SECRET")});
  }
  EXPECT_EQ(g.listed[2].PaginationToken, "t3");

  FakeGetter first;
  first.pages.emplace("", Result<types::ListItemsOutput>(Fail("no access")));
  auto none = GetDsValuesAndNamesByTag(first, "k8s");
  EXPECT_TRUE(none.Secrets.empty());
  EXPECT_EQ(none.Errors, std::vector<std::string>{"no access"});
}

TEST(Kubeconfig, MergeOneEntryPerCluster) {
  auto merged = CreateMergedKubeConfig({access("c1"), access("c2"), access("c1"), access("c1")},
                                       {"ds1", "/ds2", "/ds3", "/ds4"}, "work", "");
  ASSERT_TRUE(merged.has_value()) << merged.error().Message();
  ASSERT_TRUE(merged->Document.has_value());
  const auto& doc = *merged->Document;
  EXPECT_EQ(merged->ConflictedClustersNames, (std::vector<std::string>{"c1", "c1"}));
  ASSERT_EQ(doc.Clusters.size(), 2u);
  ASSERT_EQ(doc.Users.size(), 2u);
  ASSERT_EQ(doc.Contexts.size(), 2u);
  EXPECT_EQ(doc.CurrentContext, "c1");
  EXPECT_EQ(doc.Clusters[0].Cluster.CertificateAuthorityData, "Q0EtREFUQQ==");
  EXPECT_EQ(doc.Users[0].User.Exec.Args,
            (std::vector<std::string>{"get-dynamic-secret-value", "--name", "/ds1", "--profile", "work",
                                      "--args=namespace=default"}));
  EXPECT_EQ(doc.Users[1].User.Exec.Args[2], "/ds2");
  EXPECT_EQ(doc.Users[0].User.Exec.Command, "morvelin");
  EXPECT_EQ(doc.Users[0].User.Exec.InteractiveMode, "Never");
}

TEST(Kubeconfig, MergeRefusesTokensAndMismatchedLists) {
  struct Case {
    std::string name, profile, uid;
  };
  for (const auto& tc : std::vector<Case>{{"access token", "t-abc", ""},
                                          {"uid token as profile", "u-abc-Kw8Jd3Rt6Y", ""},
                                          {"uid token alone", "", "u-abc-Kw8Jd3Rt6Y"},
                                          {"nothing", "", ""}}) {
    SCOPED_TRACE(tc.name);
    auto merged = CreateMergedKubeConfig({access("c1")}, {"/ds1"}, tc.profile, tc.uid);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().Message(),
              "a profile name is required to generate a kubeconfig: its exec entries run morvelin with "
              "--profile, and a token is never written into them");
  }
  // A profile name with a UID token beside it: the entries name the profile.
  auto withUid = CreateMergedKubeConfig({access("c1")}, {"/ds1"}, "work", "u-abc-Kw8Jd3Rt6Y");
  ASSERT_TRUE(withUid.has_value());
  EXPECT_EQ(json::Marshal(*withUid->Document).value().find("u-abc-Kw8Jd3Rt6Y"), std::string::npos);

  auto mismatch = CreateMergedKubeConfig({access("c1")}, {}, "work", "");
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().Message(), "secrets and names length mismatch");
  auto empty = CreateMergedKubeConfig({}, {}, "work", "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->Document.has_value());
}

// The client configuration rules a Kubernetes client holds a kubeconfig
// document to, checked on the written text (two-space JSON) by its keys: a
// "v1" "Config"; clusters, users and contexts are lists of entries with
// unique non-empty names; a cluster names an https server and carries its
// authority as base64 data (never beside a file of it); a user's exec
// credential plugin names a command, a client.authentication.k8s.io API
// version and, for v1, an interactive mode of "Never", "IfAvailable" or
// "Always", with its arguments as strings; a context names a cluster and a
// user of the document, and the current context is one of its contexts.
// Returns the rules the text breaks.
std::vector<std::string> kubeconfigRuleBreaks(const std::string& text) {
  std::vector<std::string> broken;
  auto doc = json::ParseAny(text);
  if (!doc) return {"not JSON: " + doc.error().Message()};
  const auto* top = doc->As<AnyMap>();
  if (top == nullptr) return {"the document is not an object"};
  auto text_of = [](const AnyMap& m, const std::string& key) -> std::optional<std::string> {
    auto it = m.find(key);
    if (it == m.end() || it->second.As<std::string>() == nullptr) return std::nullopt;
    return *it->second.As<std::string>();
  };
  auto object_of = [](const AnyMap& m, const std::string& key) -> const AnyMap* {
    auto it = m.find(key);
    return it == m.end() ? nullptr : it->second.As<AnyMap>();
  };
  if (text_of(*top, "apiVersion") != "v1") broken.push_back("apiVersion is not v1");
  if (text_of(*top, "kind") != "Config") broken.push_back("kind is not Config");
  static const std::set<std::string> kKnown = {"apiVersion", "kind",           "clusters",   "users",
                                               "contexts",   "current-context", "preferences", "extensions"};
  for (const auto& [key, _] : *top) {
    if (!kKnown.count(key)) broken.push_back("unknown top-level key " + key);
  }
  // The entries of a named list, by name; each entry's inner object under `inner`.
  auto named = [&](const std::string& list, const std::string& inner) {
    std::map<std::string, const AnyMap*> out;
    auto it = top->find(list);
    const auto* entries = it == top->end() ? nullptr : it->second.As<AnyList>();
    if (entries == nullptr) {
      broken.push_back(list + " is not a list");
      return out;
    }
    for (const auto& e : *entries) {
      const auto* m = e.As<AnyMap>();
      auto name = m == nullptr ? std::nullopt : text_of(*m, "name");
      if (!name || name->empty()) {
        broken.push_back("an entry of " + list + " has no name");
        continue;
      }
      const auto* body = object_of(*m, inner);
      if (body == nullptr) broken.push_back(list + " " + *name + " has no " + inner);
      if (!out.emplace(*name, body).second) broken.push_back(list + " name " + *name + " is not unique");
    }
    return out;
  };
  const auto clusters = named("clusters", "cluster");
  const auto users = named("users", "user");
  const auto contexts = named("contexts", "context");

  for (const auto& [name, c] : clusters) {
    if (c == nullptr) continue;
    auto server = text_of(*c, "server");
    auto u = server ? URL::Parse(*server) : Result<URL>(Fail("no server"));
    if (!u || u->Scheme != "https" || u->Host.empty()) broken.push_back("cluster " + name + " names no https server");
    auto ca = text_of(*c, "certificate-authority-data");
    if (!ca || ca->empty() || !urlx::Base64StdDecode(*ca)) broken.push_back("cluster " + name + ": no base64 authority data");
    if (c->count("certificate-authority"))
      broken.push_back("cluster " + name + ": authority data and an authority file both given");
  }
  for (const auto& [name, u] : users) {
    if (u == nullptr) continue;
    const auto* exec = object_of(*u, "exec");
    if (exec == nullptr) {
      broken.push_back("user " + name + " has no exec credential plugin");
      continue;
    }
    if (u->count("token") || u->count("tokenFile")) broken.push_back("user " + name + ": a token beside the plugin");
    if (text_of(*exec, "command").value_or("").empty()) broken.push_back("user " + name + ": exec names no command");
    const std::string api = text_of(*exec, "apiVersion").value_or("");
    if (!api.starts_with("client.authentication.k8s.io/"))
      broken.push_back("user " + name + ": exec apiVersion " + api + " is not a client authentication version");
    static const std::set<std::string> kModes = {"Never", "IfAvailable", "Always"};
    auto mode = text_of(*exec, "interactiveMode");
    if (mode ? !kModes.count(*mode) : api == "client.authentication.k8s.io/v1")
      broken.push_back("user " + name + ": interactiveMode \"" + mode.value_or("") + "\" is not allowed");
    if (auto a = exec->find("args"); a != exec->end()) {
      const auto* args = a->second.As<AnyList>();
      bool strings = args != nullptr;
      for (size_t i = 0; strings && i < args->size(); ++i) strings = (*args)[i].As<std::string>() != nullptr;
      if (!strings) broken.push_back("user " + name + ": exec args are not a list of strings");
    }
  }
  for (const auto& [name, c] : contexts) {
    if (c == nullptr) continue;
    auto cluster = text_of(*c, "cluster").value_or("");
    auto user = text_of(*c, "user").value_or("");
    if (!clusters.count(cluster)) broken.push_back("context " + name + " names cluster \"" + cluster + "\", not in the document");
    if (!users.count(user)) broken.push_back("context " + name + " names user \"" + user + "\", not in the document");
  }
  auto current = text_of(*top, "current-context");
  if (!current || !contexts.count(*current))
    broken.push_back("current-context \"" + current.value_or("") + "\" is not a context of the document");
  return broken;
}

TEST(Kubeconfig, TheDocumentFollowsTheClientConfigurationRules) {
  auto merged = CreateMergedKubeConfig({access("c1"), access("c2"), access("c1")}, {"/ds1", "ds2", "/ds3"}, "work", "");
  ASSERT_TRUE(merged.has_value()) << merged.error().Message();
  ASSERT_TRUE(merged->Document.has_value());
  auto text = json::MarshalIndent(*merged->Document, "", "  ");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(kubeconfigRuleBreaks(*text), std::vector<std::string>{}) << *text;

  // The rules find what they are meant to find.
  auto doc = *merged->Document;
  doc.Kind = "Configuration";
  doc.Clusters[1].Cluster.Server = "10.0.0.1:6443";
  doc.Clusters[0].Cluster.CertificateAuthorityData = "not base64!";
  doc.Users[0].User.Exec.InteractiveMode = "";
  doc.Users[1].User.Exec.Command = "";
  doc.Contexts[1].Context.User = "nobody";
  doc.CurrentContext = "c3";
  doc.Users.push_back(doc.Users[0]);
  EXPECT_EQ(kubeconfigRuleBreaks(json::MarshalIndent(doc, "", "  ").value()),
            (std::vector<std::string>{
                "kind is not Config",
                "users name c1 is not unique",
                "cluster c1: no base64 authority data",
                "cluster c2 names no https server",
                "user c1: interactiveMode \"\" is not allowed",
                "user c2: exec names no command",
                "context c2 names user \"nobody\", not in the document",
                "current-context \"c3\" is not a context of the document",
            }));
}

}  // namespace
}  // namespace morvelin::kubeconfig
