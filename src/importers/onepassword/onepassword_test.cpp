#include "importers/onepassword/onepassword.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>

#include "core/json.h"
#include "fake/op/fake_op.h"
#include "importers/testing/runner_testing.h"

namespace morvelin::importer::onepassword {
namespace {

using testing::Drained;
using testing::RecordingLog;
using testing::RunAndDrain;

std::string loginItem(const std::string& id, const std::string& title, const std::string& user,
                      const std::string& password) {
  return R"({"id":")" + id + R"(","title":")" + title + R"(","category":"LOGIN","fields":[{"id":"username","value":")" +
         user + R"("},{"id":"password","type":"CONCEALED","value":")" + password + R"("}]})";
}

// One account: a personal vault and two shared ones, "Ops" of which cannot
// be listed; "Team" holds two items of one title, one with emoji in its
// title, a document, an item that cannot be read and a secure note.
class OnePasswordImport : public ::testing::Test {
 protected:
  OnePasswordImport() {
    op_.Write("vaults.json",
              R"([{"id":"vp","name":"Mine","type":"PERSONAL"},{"id":"vs1","name":"Team","type":"USER_CREATED"},)"
              R"({"id":"vs2","name":"Ops","type":"USER_CREATED"}])");
    op_.Write("vault-Mine.json", R"({"id":"vp","name":"Mine","type":"PERSONAL"})");
    op_.Write("vault-Team.json", R"({"id":"vs1","name":"Team","type":"USER_CREATED"})");
    op_.Write("vault-Ops.json", R"({"id":"vs2","name":"Ops","type":"USER_CREATED"})");
    op_.Write("items-vs1.json",
              R"([{"id":"i1","title":"Db","category":"LOGIN"},{"id":"i2","title":"Db","category":"PASSWORD"},)"
              R"({"id":"i3","title":"Key 🔑 card","category":"LOGIN"},{"id":"i4","title":"Scan","category":"DOCUMENT"},)"
              R"({"id":"i5","title":"Broken","category":"LOGIN"},{"id":"i6","title":"Note","category":"SECURE_NOTE"}])");
    op_.Write("items-vp.json", R"([{"id":"i7","title":"Own","category":"LOGIN"}])");
    op_.Write("item-i1.json", loginItem("i1", "Db", "dba", "pw-one-secret"));
    op_.Write("item-i2.json", loginItem("i2", "Db", "dbb", "pw-two-secret"));
    op_.Write("item-i3.json", loginItem("i3", "Key 🔑 card", "u🔑ser", "pw-three-secret"));
    op_.Write("item-i6.json", R"({"id":"i6","title":"Note","category":"SECURE_NOTE","fields":[{"id":"notesPlain","value":"n"}]})");
    op_.Write("item-i7.json", loginItem("i7", "Own", "me", "pw-own-secret"));
  }
  Drained run(const std::string& settings,
              http_ex::CancelContext ctx = http_ex::CancelContext::Background()) {
    OnePasswordFetcher f;
    auto ok = json::Unmarshal(settings, f);
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().Message());
    return RunAndDrain(f, NewFetcherInput(ctx, &log_, nullptr, 1));
  }
  static std::vector<std::pair<std::string, bool>> named(const Drained& d) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& s : d.secrets) out.emplace_back(s.Name, s.IsDupName);
    std::sort(out.begin(), out.end());
    return out;
  }
  bool listed(const std::string& vaultId) {
    auto args = op_.Args();
    return std::ranges::count(args, "item list --vault " + vaultId + " --format=json") > 0;
  }

  static constexpr const char* kAccount =
      R"({"url":"acme.example.com","email":"a@example.com","password":"pass word!","secret_key":"A3-KEY-XYZ-Wn5Tc8Hq2R")";
  fake::FakeOp op_;
  RecordingLog log_;
};

TEST_F(OnePasswordImport, SharedVaultsGiveOneSecretPerItemWithDuplicateTitlesMarked) {
  auto d = run(std::string(kAccount) + "}");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(named(d), (std::vector<std::pair<std::string, bool>>{
                          {"Team/Db", true}, {"Team/Db", true}, {"Team/Key  card", false}, {"Team/Note", false}}));
  EXPECT_FALSE(listed("vp"));
  EXPECT_TRUE(listed("vs1"));
  EXPECT_TRUE(listed("vs2"));
  // The emoji leave the name only; the item keeps its own fields.
  for (const auto& s : d.secrets) {
    if (s.Name == "Team/Key  card") { EXPECT_EQ(s.ItemAttributes->StaticSecretInfo->Username, "u🔑ser"); }
    EXPECT_EQ(s.ItemAccessibility, types::ItemAccessibility(0));
  }
  // The document is ignored without a line; the unreadable item and the
  // unlistable vault are logged and the rest goes on.
  auto lines = log_.Lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "ERROR [1Password-migration] Error: [1Password-migration] unable to get item details, 1Password "
                "itemId=i5, error=command run failed, stdErr=[ERROR] item i5 isn't an item\n, error=exit status 1",
                "ERROR [1Password-migration] unable to get items from vault, name=Ops, error=command run failed, "
                "stdErr=[ERROR] vault vs2 cannot be listed\n, error=exit status 1"}))
      << log_.Joined();
}

TEST_F(OnePasswordImport, PersonalReadsOnlyThePersonalVault) {
  auto d = run(std::string(kAccount) + R"(,"is_personal":true})");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(named(d), (std::vector<std::pair<std::string, bool>>{{"Mine/Own", false}}));
  EXPECT_EQ(d.secrets[0].ItemAccessibility, types::ItemAccessibility(1));
  EXPECT_FALSE(listed("vs1"));
}

TEST_F(OnePasswordImport, NamedVaultsAreTheOnlyOnesRead) {
  auto d = run(std::string(kAccount) + R"(,"vaults":["Team","Gone"]})");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(d.secrets.size(), 4u);
  EXPECT_FALSE(listed("vs2"));
  EXPECT_NE(log_.Joined().find("ERROR [1Password-migration] vault was not migrated, vault name=Gone, error="),
            std::string::npos)
      << log_.Joined();
  EXPECT_EQ(std::ranges::count(op_.Args(), "vault list --format=json"), 0);
}

TEST_F(OnePasswordImport, SecretsStayOffTheCommandLineAndOutOfTheLog) {
  auto d = run(std::string(kAccount) + "}");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  auto calls = op_.Calls();
  ASSERT_FALSE(calls.empty());
  for (auto& call : calls) {
    for (const char* secret : {"sess-token-9", "A3-KEY-XYZ-Wn5Tc8Hq2R", "pass word!"}) {
      EXPECT_EQ(call["ARGS"].find(secret), std::string::npos) << call["ARGS"];
    }
    if (call["ARGS"].starts_with("item ") || call["ARGS"].starts_with("vault ")) {
      EXPECT_EQ(call["SESSION"], "sess-token-9") << call["ARGS"];
    }
  }
  for (const char* secret : {"sess-token-9", "A3-KEY-XYZ-Wn5Tc8Hq2R", "pass word!", "pw-one-secret", "pw-three-secret"}) {
    EXPECT_EQ(log_.Joined().find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(op_.Args().back(), "account forget --all");
}

TEST_F(OnePasswordImport, SetUpFailures) {
  struct Case {
    const char* mode;
    const char* error;
    const char* log;
  } cases[] = {
      {"notoken", "[1Password-migration] unable to get 1Password token, error=unable to get 1Password token", ""},
      {"none", "no vaults were found", "INFO [1Password-migration] Error: no vaults were found\n"},
  };
  for (const auto& c : cases) {
    const std::string before = log_.Joined();
    op_.Mode(c.mode);
    auto d = run(std::string(kAccount) + "}");
    ASSERT_FALSE(d.result) << c.mode;
    EXPECT_EQ(d.result.error().Message(), c.error);
    EXPECT_EQ(log_.Joined().substr(before.size()), c.log);
    EXPECT_TRUE(d.secrets.empty());
  }
  // The failed vault listing still signs out.
  EXPECT_EQ(op_.Args().back(), "account forget --all");
}

TEST_F(OnePasswordImport, AFailedSignOutIsLoggedAndTheImportStands) {
  op_.Mode("signoutfail");
  auto d = run(std::string(kAccount) + "}");
  ASSERT_TRUE(d.result) << d.result.error().Message();
  EXPECT_EQ(d.secrets.size(), 4u);
  auto lines = log_.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("ERROR 1Password] get error when try to log out, error=")) << lines.back();
}

TEST_F(OnePasswordImport, ACancelledRunSendsNothingAndSaysSo) {
  std::stop_source stop;
  stop.request_stop();
  auto d = run(std::string(kAccount) + "}", http_ex::CancelContext::Background().WithStop(stop.get_token()));
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "context canceled");
  EXPECT_TRUE(d.secrets.empty());
}

class MockImport : public ::testing::Test {
 protected:
  MockImport() : saved_(op::MockItemCount) { op::MockItemCount = 3; }
  ~MockImport() override { op::MockItemCount = saved_; }
  Drained run(const std::string& settings) {
    MockFetcher f;
    EXPECT_TRUE(json::Unmarshal(settings, f));
    return RunAndDrain(f, NewFetcherInput(http_ex::CancelContext::Background(), &log_, nullptr, 1));
  }
  int64_t saved_;
  RecordingLog log_;
};

TEST_F(MockImport, ImportsTheGeneratedItemsOfEachVault) {
  struct Case {
    const char* settings;
    std::vector<std::string> names;
  } cases[] = {
      {"{}", {"v_mock/id0", "v_mock/id1", "v_mock/id2"}},
      {R"({"vaults":["",""]})", {"v_mock/id0", "v_mock/id1", "v_mock/id2"}},
      {R"({"vaults":["a","b"]})", {"a/id0", "a/id1", "a/id2", "b/id0", "b/id1", "b/id2"}},
  };
  for (const auto& c : cases) {
    auto d = run(c.settings);
    ASSERT_TRUE(d.result) << c.settings;
    std::vector<std::string> names;
    for (const auto& s : d.secrets) names.push_back(s.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.settings;
  }
  EXPECT_EQ(log_.Joined(), "");
}

TEST_F(MockImport, AFailVaultAnywhereFailsAtOnce) {
  auto d = run(R"({"vaults":["a","v_fail","b"]})");
  ASSERT_FALSE(d.result);
  EXPECT_EQ(d.result.error().Message(), "mock fetcher: forced failure for vault v_fail");
  EXPECT_TRUE(d.secrets.empty());
}

TEST(OnePasswordRegistry, RegisterImportersAddsBoth) {
  RegisterImporters();
  for (const auto& [name, type] : {std::pair{"one_password", "1Password"}, std::pair{"mock", "mock"}}) {
    auto f = NewFetcher(name);
    ASSERT_TRUE(f) << name;
    EXPECT_EQ((*f)->GetFetcherType(), type);
  }
  auto mock = NewFetcher("mock");
  ASSERT_TRUE(mock);
  EXPECT_NE(dynamic_cast<MockFetcher*>(mock->get()), nullptr);
  auto onePassword = NewFetcher("one_password");
  ASSERT_TRUE(onePassword);
  EXPECT_NE(dynamic_cast<OnePasswordFetcher*>(onePassword->get()), nullptr);
  {
  }
}

}  // namespace
}  // namespace morvelin::importer::onepassword
