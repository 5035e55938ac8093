/*
 * Runs the fragment client against three fake servers and checks both sides of a call: the
 * per-host entries the caller gets back and the requests the servers recorded. The fixture keeps
 * servers and hosts in step, so index i names the same fragment host in both. Tests slow down or
 * misconfigure chosen servers through that index and expect the other hosts' entries to stay good.
 * The final test needs no server: it compares result types with fixed JSON text and reads two of
 * them back.
 */
#include "infra/morvelin_api/kfm/kfm.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "core/json.h"
#include "fake/kfm/fake_kfm.h"
#include "infra/http_ex/context.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::kfm {
namespace {

using Query = std::map<std::string, std::vector<std::string>>;

class Kfm : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      servers.push_back(fake::FakeKfmServer::Start("secret-" + std::to_string(i)));
      ASSERT_TRUE(servers.back());
      hosts.push_back(servers.back()->BaseUrl());
    }
  }
  // servers[i] listens at hosts[i]; the tests depend on this pairing, so both vectors must grow
  // together.
  std::vector<std::unique_ptr<fake::FakeKfmServer>> servers;
  std::vector<std::string> hosts;
};

// Turns an entry's error into a comparable number. 999 stands for both no error and an error that
// is not an ApiError, so a wrong outcome shows up as a code mismatch instead of a null
// dereference.
uint32_t Code(const std::optional<Error>& err) {
  const auto* api = err ? As<common::ApiError>(*err) : nullptr;
  return api ? api->ErrorCode : 999;
}

TEST_F(Kfm, DeriveFansOutUnderOneDeadline) {
  servers[1]->SetDelay(std::chrono::milliseconds(5000));  // slower than the deadline
  // 1.5 s leaves the two undelayed servers time to answer and ends well before the 5 s reply of
  // servers[1].
  auto api = NewAPI({WithTimeout(Milliseconds(1500))});
  std::vector<KFMsDerivationParams> params;
  for (auto& h : hosts) params.push_back({h, "dd-1"});
  auto res = api->DeriveFragments(params, "op", "acc", true).DerivedFragmentsMap;
  // The size is checked before res is indexed, because operator[] on a map adds an empty entry for
  // a missing key and would hide its absence.
  ASSERT_EQ(res.size(), 3u);
  for (int i : {0, 2}) {
    ASSERT_TRUE(res[hosts[i]].Record) << res[hosts[i]].Err->Message();
    EXPECT_EQ(res[hosts[i]].Record->DerivedFragment, servers[i]->Derive("dd-1", true));
    EXPECT_FALSE(res[hosts[i]].Err);
  }
  ASSERT_TRUE(res[hosts[1]].Err);
  EXPECT_FALSE(res[hosts[1]].Record);
  EXPECT_EQ(res[hosts[1]].Err->Message(),
            "KFM " + hosts[1] + " request timed out: context deadline exceeded");
  for (auto& s : servers) {
    // One request each, the timed-out host included: running out of time does not lead to a second
    // attempt.
    ASSERT_EQ(s->Server().RequestCount(), 1u);
    auto r = s->Server().Requests()[0];
    EXPECT_EQ(r.Header("morvelinkfm-operationcreds"), "op");
    EXPECT_EQ(r.Header("morvelinkfm-accesscreds"), "acc");
    EXPECT_EQ(r.query, (Query{{"derivation_data", {"dd-1"}}, {"double_derivation", {"true"}}}));
  }
}

TEST_F(Kfm, HostsAreAskedInParallel) {
  // Sequential requests would need 3 s, past the 2.5 s deadline.
  for (auto& s : servers) s->SetDelay(std::chrono::milliseconds(1000));
  auto res = NewAPI({WithTimeout(Milliseconds(2500))})->GetFragmentsDetails(hosts, "op").FragmentsDetailsMap;
  for (auto& h : hosts) {
    ASSERT_TRUE(res[h].Record) << res[h].Err->Message();
    // The reply's keys match the field names in any letter case.
    EXPECT_EQ(res[h].Record->FragmentId, "f-1");
    EXPECT_EQ(res[h].Record->AccountId, "acc-1");
    EXPECT_EQ(res[h].Record->Type, "aes");
  }
}

// The fan-out's requests run on threads of their own, yet the caller's call
// scope ends them: a fragment server that never answers holds the caller
// until the scope's deadline or stop, not for the fan-out's own bound.
TEST_F(Kfm, AFanOutEndsWithTheCallersScope) {
  servers[1]->SetDelay(std::chrono::hours(24));  // cut short when the server stops
  // This bound is far above the 20 s limit checked below, so an earlier return has to come from
  // the caller's scope.
  auto api = NewAPI({WithTimeout(Seconds(120))});
  std::vector<KFMsDerivationParams> params;
  for (auto& h : hosts) params.push_back({h, "dd"});
  struct Case {
    const char* name;
    bool byStop;
    std::string want;
  } cases[] = {
      {"deadline", false, "KFM " + hosts[1] + " request timed out: context deadline exceeded"},
      {"stop", true, "context canceled"},
  };
  for (const auto& c : cases) {
    // Created anew for each case, since a stop_source cannot be reset once a stop was requested.
    // In the deadline case the token is attached but never fires.
    std::stop_source stop;
    auto scoped = http_ex::CancelContext::Background().WithStop(stop.get_token());
    // The healthy hosts get ample time to answer (an instrumented build on
    // a loaded machine is slow): the deadline is 2 s, and the stop comes
    // 2 s after every host has its request.
    if (!c.byStop) scoped = scoped.WithTimeout(Milliseconds(2000));
    std::jthread stopper;
    // The servers keep counting across both cases, so arrivals are judged against these counts and
    // not against zero.
    std::vector<size_t> before;
    for (auto& s : servers) before.push_back(s->Server().RequestCount());
    if (c.byStop) stopper = std::jthread([&] {
      // True once every server has at least one request more than in the snapshot. The slow server
      // counts too, so the stop meets a request that is still waiting for its reply.
      auto asked = [&] {
        for (size_t i = 0; i < servers.size(); ++i)
          if (servers[i]->Server().RequestCount() == before[i]) return false;
        return true;
      };
      // The wait is capped at 2000 rounds of 10 ms, about 20 s, so the stop is still requested and
      // the thread still ends if a request never arrives.
      for (int i = 0; i < 2000 && !asked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      stop.request_stop();
    });
    const auto t0 = std::chrono::steady_clock::now();
    DerivedFragmentsResults res;
    {
      http_ex::ThreadCallScope scope(scoped);
      res = api->DeriveFragments(params, "op", "acc", true);
    }
    // Each case should take little more than 2 s; 20 s allows for a slow machine yet stays far
    // under the client's 120 s and the server's 24 h.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << c.name;
    auto& m = res.DerivedFragmentsMap;
    ASSERT_EQ(m.size(), 3u) << c.name;
    for (int i : {0, 2}) EXPECT_TRUE(m[hosts[i]].Record) << c.name;
    ASSERT_TRUE(m[hosts[1]].Err) << c.name;
    EXPECT_FALSE(m[hosts[1]].Record) << c.name;
    EXPECT_TRUE(m[hosts[1]].Err->Message().ends_with(c.want)) << c.name << ": " << m[hosts[1]].Err->Message();
  }
}

TEST_F(Kfm, FailuresStayWithTheirHost) {
  // The four hosts cover four outcomes: hosts[2] answers with status 500, hosts[0] answers 200
  // with a body that is not JSON, hosts[1] is healthy, and the fourth has a URL that cannot be
  // used.
  servers[2]->SetStatus(500);
  // Only the derive route is replaced, so hosts[0] still passes its health check further down.
  servers[0]->Server().Route("GET", "/derive-fragment", fake::Reply::Json(200, "not json"));
  auto api = NewAPI();
  std::vector<KFMsDerivationParams> params;
  for (auto& h : hosts) params.push_back({h, "dd"});
  params.push_back({"::bad url", "dd"});
  auto res = api->DeriveFragments(params, "op", "acc", false).DerivedFragmentsMap;
  ASSERT_EQ(res.size(), 4u);
  EXPECT_EQ(Code(res[hosts[0]].Err), common::ErrCodeUnmarshal);
  EXPECT_TRUE(res[hosts[0]].Err->Message().starts_with(
      "Desc: Failed to unmarshal fragment derivation reply, Error: "));
  ASSERT_TRUE(res[hosts[1]].Record);
  EXPECT_EQ(res[hosts[1]].Record->DerivedFragment, servers[1]->Derive("dd", false));
  EXPECT_EQ(Code(res[hosts[2]].Err), common::ErrCodeUnexpectedStatus);
  EXPECT_EQ(
      res[hosts[2]].Err->Message(),
      "Desc: Failed to derive fragment. Status 500 Internal Server Error, Error: Failure. Message: fragment "
      "server failure");
  EXPECT_TRUE(res["::bad url"].Err);

  // Health reports the first failing host in list order.
  auto health = api->Health({hosts[1], hosts[2], hosts[0]});
  // The failing host stands in the middle, so a healthy last host must not cover up its error.
  ASSERT_FALSE(health);
  EXPECT_EQ(Code(health.error()), common::ErrCodeUnexpectedStatus);
  EXPECT_EQ(*api->Health({hosts[0], hosts[1]}), "healthy");
  EXPECT_EQ(*api->Health({}), "");
  EXPECT_TRUE(api->DeleteKeyFragments({}, "op").Results.empty());
}

// The wire form of every operation, from one table.
TEST_F(Kfm, EveryOperationsWireForm) {
  // One row per operation: the request each server must see, the single status counted as success,
  // and the words that follow "Failed to" in the error when another status arrives.
  struct Op {
    std::string name, method, path;
    Query query;
    bool accessCreds;
    int accepted;
    std::string description;
    // Runs the operation over the hosts; the error of each host's entry.
    std::function<std::map<std::string, std::optional<Error>>(API&, const std::vector<std::string>&)> call;
  };
  // Reduces a map of HostResult to the host and error pairs that call returns, dropping the
  // records. Operations whose Results already have that shape are returned as they are.
  auto errs = [](const auto& m) {
    std::map<std::string, std::optional<Error>> out;
    for (const auto& [h, r] : m) out[h] = r.Err;
    return out;
  };
  std::vector<Op> table{
      {"generate",
       "POST",
       "/generate-aes-key-fragment",
       {{"fragment_size", {"32"}}},
       false,
       201,
       "generate fragment",
       [](API& a, auto& h) { return a.GenerateAESKeyFragments(h, 32, "op").Results; }},
      {"delete",
       "DELETE",
       "/delete-key-fragments",
       {},
       false,
       202,
       "delete fragment(s)",
       [](API& a, auto& h) { return a.DeleteKeyFragments(h, "op").Results; }},
      {"derive",
       "GET",
       "/derive-fragment",
       {{"derivation_data", {"d"}}, {"double_derivation", {"false"}}},
       true,
       200,
       "derive fragment",
       [&](API& a, auto& h) {
         std::vector<KFMsDerivationParams> p;
         for (auto& x : h) p.push_back({x, "d"});
         return errs(a.DeriveFragments(p, "op", "acc", false).DerivedFragmentsMap);
       }},
      {"upload",
       "POST",
       "/upload-rsa-fragment",
       {{"fragment_value", {"fv"}}, {"test_message", {"tm"}}},
       true,
       201,
       "upload RSA key fragment",
       [&](API& a, auto& h) {
         std::vector<KFMsUploadRSAFragmentParams> p;
         for (auto& x : h) p.push_back({x, "fv"});
         return errs(a.UploadRSAKeyFragments(p, "tm", "op", "acc").UploadRSAFragmentsResultsMap);
       }},
      {"decrypt",
       "GET",
       "/rsa-fragment-decrypt",
       {{"cipher", {"c"}}},
       true,
       200,
       "rsa fragment decrypt",
       [&](API& a, auto& h) {
         return errs(a.RSAFragmentsDecrypt(h, "op", "acc", "c").RSAFragmentsDecryptResultsMap);
       }},
      {"details",
       "GET",
       "/get-fragment-details",
       {},
       false,
       200,
       "get fragment details",
       [&](API& a, auto& h) { return errs(a.GetFragmentsDetails(h, "op").FragmentsDetailsMap); }},
      {"refresh",
       "POST",
       "/refresh-fragment",
       {{"refersh_data", {"r"}}},
       false,
       200,
       "refresh fragment",
       [&](API& a, auto& h) {
         std::vector<KFMsRefreshParams> p;
         for (auto& x : h) p.push_back({x, "r"});
         return errs(a.RefreshFragments(p, "op").RefreshFragmentsResultsMap);
       }},
      {"update",
       "POST",
       "/update-fragment-active-ephemerals",
       {},
       false,
       200,
       "update fragment active ephemerals",
       [](API& a, auto& h) { return a.UpdateFragments(h, "op").Results; }},
  };
  auto api = NewAPI();
  for (const auto& op : table) {
    SCOPED_TRACE(op.name);
    // Drops what earlier rows left behind, including their refused second call, so the count of
    // one below belongs to this operation alone.
    for (auto& s : servers) s->Server().ClearRequests();
    // The accepted case runs first because the route of servers[0] is replaced afterwards. Later
    // rows are not affected, as every row has its own path.
    auto ok = op.call(*api, hosts);
    ASSERT_EQ(ok.size(), 3u);
    for (auto& [h, e] : ok) EXPECT_FALSE(e) << h << ": " << e->Message();
    for (auto& s : servers) {
      auto reqs = s->Server().Requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].method, op.method);
      EXPECT_EQ(reqs[0].path, op.path);
      EXPECT_EQ(reqs[0].query, op.query);
      EXPECT_EQ(reqs[0].body, "");
      EXPECT_EQ(reqs[0].Header("morvelinkfm-operationcreds"), "op");
      EXPECT_EQ(reqs[0].HasHeader("morvelinkfm-accesscreds"), op.accessCreds);
    }
    // Any other status is that host's failure, named by the description.
    servers[0]->Server().Route(op.method, op.path, fake::Reply::Json(op.accepted == 200 ? 201 : 200, "{}"));
    // The replaced reply is itself a 2xx: delete expects 202 and gets 200, derive expects 200 and
    // gets 201. Success therefore means the exact status, not the class.
    auto refused = op.call(*api, hosts);
    ASSERT_TRUE(refused[hosts[0]]);
    EXPECT_TRUE(refused[hosts[0]]->Message().starts_with("Desc: Failed to " + op.description + ". Status "))
        << refused[hosts[0]]->Message();
    EXPECT_FALSE(refused[hosts[1]]);
  }
}

TEST(KfmResults, JsonKeys) {
  DerivedFragmentsResults derived;
  derived.DerivedFragmentsMap["https://k1"].Record = DerivedFragmentReplyObj{"frag", "dd"};
  derived.DerivedFragmentsMap["https://k2"].Err = Error("KFM https://k2 request timed out: context deadline exceeded");
  const std::string text =
      R"({"derived_fragments":{"https://k1":{"derived_fragment":"frag","derivation_data":"dd","error":null},)"
      R"("https://k2":{"error":"KFM https://k2 request timed out: context deadline exceeded"}}})";
  EXPECT_EQ(json::Marshal(derived).value(), text);

  // Reading the text back must leave Record empty for k2, where only error is present, and must
  // not yield a record of blank strings.
  DerivedFragmentsResults back;
  ASSERT_TRUE(json::Unmarshal(text, back));
  ASSERT_TRUE(back.DerivedFragmentsMap.at("https://k1").Record);
  EXPECT_EQ(back.DerivedFragmentsMap.at("https://k1").Record->DerivedFragment, "frag");
  EXPECT_FALSE(back.DerivedFragmentsMap.at("https://k1").Err);
  EXPECT_FALSE(back.DerivedFragmentsMap.at("https://k2").Record);
  EXPECT_EQ(back.DerivedFragmentsMap.at("https://k2").Err->Message(),
            "KFM https://k2 request timed out: context deadline exceeded");

  struct Case {
    std::string got, want;
  };
  UploadRSAFragmentsResults up;
  up.UploadRSAFragmentsResultsMap["h"].Record = UploadRSAFragmentReplyObj{"sig"};
  RSAFragmentsDecryptResults dec;
  dec.RSAFragmentsDecryptResultsMap["h"].Record = RSAFragmentDecryptReplyObj{"res"};
  FragmentsDetailsResults det;
  det.FragmentsDetailsMap["h"].Record = GetFragmentDetailsReplyObj{"f", "a", "t"};
  RefreshFragmentsResults ref;
  ref.RefreshFragmentsResultsMap["h"].Record = RefreshFragmentReplyObj{"p", "q"};
  GenerateFragmentsResults gen;
  gen.Results["h1"] = std::nullopt;
  gen.Results["h2"] = Error("down");
  // The last two rows show that a result with no hosts at all writes null for its map and not an
  // empty object.
  const std::vector<Case> cases = {
      {json::Marshal(up).value(), R"({"upload_rsa_frg_res":{"h":{"test_signature":"sig","error":null}}})"},
      {json::Marshal(dec).value(), R"({"rsa_fragments_decrypt_res":{"h":{"decrypt_res":"res","error":null}}})"},
      {json::Marshal(det).value(),
       R"({"fragments_details_res":{"h":{"FragmentId":"f","AccountId":"a","Type":"t","error":null}}})"},
      {json::Marshal(ref).value(),
       R"({"refresh_fragments_res":{"h":{"pre_refresh_res":"p","after_refresh_res":"q","error":null}}})"},
      {json::Marshal(gen).value(), R"({"generate_fragments_res":{"h1":null,"h2":"down"}})"},
      {json::Marshal(DeleteKeyFragmentsResponse{}).value(), R"({"delete_fragments_res":null})"},
      {json::Marshal(UpdateFragmentsResults{}).value(), R"({"update_fragments_res":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  GenerateFragmentsResults genBack;
  ASSERT_TRUE(json::Unmarshal(R"({"generate_fragments_res":{"h1":null,"h2":"down"}})", genBack));
  // at() throws if the host is missing, so this checks both that h1 was kept and that null was
  // read as no error.
  EXPECT_FALSE(genBack.Results.at("h1"));
  EXPECT_EQ(genBack.Results.at("h2")->Message(), "down");
}

}  // namespace
}  // namespace morvelin::kfm
