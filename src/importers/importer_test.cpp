#include "importers/importer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>

namespace morvelin::importer {
namespace {

TEST(ImporterRegistry, HoldsTheElevenImportersWithTheirDisplayNames) {
  RegisterImporters();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"active_directory", "Active Directory"}, {"certificate", "Certificate Scanning"},
      {"conjur", "Conjur"},                     {"gcp_secret_manager", "GCP Secrets Manager"},
      {"k8s", "Kubernetes"},                    {"keyvault", "Azure Key Vault"},
      {"mock", "mock"},                         {"one_password", "1Password"},
      {"secretsmanager", "AWS Secrets Manager"}, {"server_inventory", "Server Inventory"},
      {"vault", "Hashicorp Vault"},
  };
  std::vector<std::string> names;
  for (const auto& [name, type] : want) {
    names.push_back(name);
    auto f = NewFetcher(name);
    ASSERT_TRUE(f) << name;
    EXPECT_EQ((*f)->GetFetcherType(), type) << name;
  }
  auto registered = RegisteredNames();
  std::erase(registered, "replace-me");  // another test's
  EXPECT_EQ(registered, names);
  auto missing = NewFetcher("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "no importer registered under \"nope\"");
}

class Named final : public Fetcher {
 public:
  explicit Named(std::string t) : t_(std::move(t)) {}
  Result<void> Fetch(FetcherInput) override { return {}; }
  std::string GetFetcherType() override { return t_; }

 private:
  std::string t_;
};

TEST(ImporterRegistry, ALaterRegistrationReplacesTheEarlierOne) {
  Register("replace-me", [] { return std::make_unique<Named>("first"); });
  Register("replace-me", [] { return std::make_unique<Named>("second"); });
  auto f = NewFetcher("replace-me");
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)->GetFetcherType(), "second");
}

TEST(GetTagsList, WritesKeyColonValueForPlainAndOptionalValues) {
  EXPECT_EQ(GetTagsList(std::map<std::string, std::string>{{"env", "prod"}}),
            std::vector<std::string>{"env:prod"});
  EXPECT_TRUE(GetTagsList(std::map<std::string, std::string>{}).empty());
  EXPECT_TRUE(GetTagsList(std::map<std::string, std::optional<std::string>>{}).empty());
  std::map<std::string, std::string> plain = {{"env", "prod"}, {"team", "a:b"}};
  std::map<std::string, std::optional<std::string>> optional = {{"env", "prod"}, {"team", "a:b"}};
  EXPECT_EQ(GetTagsList(plain), GetTagsList(optional));
  EXPECT_EQ(GetTagsList(std::map<std::string, std::optional<std::string>>{{"gone", std::nullopt}}),
            std::vector<std::string>{"gone:"});
}

TEST(TruncateMetadata, KeepsWhatFitsAndShrinksJsonObjects) {
  const std::string fill(990, 'x');
  const std::string withVersions =
      R"({"zeta":"<a&b>","alpha":1.5e3,"versions":")" + std::string(1000, 'v') + R"(","mid":[1,2]})";
  const std::string compactNoVersions = R"({"a":")" + std::string(1500, 'a') + R"("})";
  std::string indented = "{\n";
  indented += std::string(1400, ' ') + "\"k\": \"v\",\n  \"b\": {\"y\": 2, \"x\": 1}\n}";
  const std::string exactly1024(1024, '{');
  struct Case {
    std::string name, in, want;
  } cases[] = {
      {"short text unchanged", "not json", "not json"},
      {"exactly 1024 bytes unchanged even when not JSON", exactly1024, exactly1024},
      {"versions dropped, keys sorted, html escaped", withVersions,
       R"({"alpha":1500,"mid":[1,2],"zeta":"\u003ca\u0026b\u003e"})"},
      {"compact object too long without versions", compactNoVersions, ""},
      {"long text that is not an object", std::string(1500, 'n'), ""},
      {"a JSON list is not an object", "[" + std::string(1500, ' ') + "1]", ""},
      {"indented object written compactly", indented, R"({"b":{"x":1,"y":2},"k":"v"})"},
      {"1025 bytes that fit once compact", "{\"a\":\"" + fill + "\"," + std::string(25, ' ') + "\"b\":1}",
       "{\"a\":\"" + fill + "\",\"b\":1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateMetadata(c.in), c.want) << c.name;
  EXPECT_EQ(withVersions.size() > 1024, true);
}

// Sends one secret, then one target; ends with the send's failure.
class TwoQueues final : public Fetcher {
 public:
  Result<void> Fetch(FetcherInput in) override {
    if (!in.Secrets->Send(Secret{.Name = "/s"}, in.Ctx)) return Fail("secret not sent");
    if (!in.TargetsChan->Send(Target{.Name = "t"}, in.Ctx)) return Fail("target not sent: context canceled");
    return {};
  }
  std::string GetFetcherType() override { return "two"; }
};

TEST(FetcherQueues, ARunnerReadingOneQueueStopsTheImportUntilTheContextEnds) {
  std::stop_source stop;
  auto in = NewFetcherInput(http_ex::CancelContext::Background().WithStop(stop.get_token()), nullptr, nullptr, 0);
  TwoQueues fetcher;
  auto run = std::async(std::launch::async, [&] { return fetcher.Fetch(in); });
  auto got = in.Secrets->Receive();
  ASSERT_EQ(got.status, Queue<Secret>::Status::kValue);
  EXPECT_EQ(got.value->Name, "/s");
  // Nobody reads the targets: the import waits there.
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  stop.request_stop();
  auto res = run.get();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "target not sent: context canceled");
}

TEST(FetcherQueues, FourConsumersDrainARunAndTheRunnerClosesTheQueues) {
  auto in = NewFetcherInput(http_ex::CancelContext::Background(), nullptr, nullptr, 0);
  std::vector<std::string> secrets, targets;
  auto drainSecrets = std::async(std::launch::async, [&] {
    for (auto r = in.Secrets->Receive(); r.value; r = in.Secrets->Receive()) secrets.push_back(r.value->Name);
  });
  auto drainTargets = std::async(std::launch::async, [&] {
    for (auto r = in.TargetsChan->Receive(); r.value; r = in.TargetsChan->Receive()) targets.push_back(r.value->Name);
  });
  TwoQueues fetcher;
  EXPECT_TRUE(fetcher.Fetch(in));
  CloseQueues(in);
  drainSecrets.get();
  drainTargets.get();
  EXPECT_EQ(secrets, std::vector<std::string>{"/s"});
  EXPECT_EQ(targets, std::vector<std::string>{"t"});
}

}  // namespace
}  // namespace morvelin::importer
