/*
 * Checks the settings shared by auth method commands at two levels. The first tests call the
 * parsing and validating functions directly with tables of input, wanted value and wanted error
 * text. The later ones run the create and update commands through a registry against fake account
 * and authentication services, since flag handling and outgoing requests only show there. The
 * commands leave their outcome in a probe owned by the fixture, and the fakes record the requests,
 * so a test compares the error, the probe and the recorded traffic. In the tables an empty error
 * text stands for success.
 */
#include "client/auth_method_params.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/cmd.h"
#include "client/runner.h"
#include "client/test_support.h"
#include "sdk/internal/auth_forward_testing.h"

namespace morvelin::client {
namespace {

using testing::RunLine;

std::string ErrText(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(AuthMethodParams, JwtTtlRange) {
  // 0 passes although it lies outside the range, and both ends are inclusive: 5 and 720 pass,
  // while 4, 721 and -1 are refused.
  for (const auto& [ttl, err] :
       std::vector<std::pair<int64_t, std::string>>{{0, ""},
                                                    {5, ""},
                                                    {720, ""},
                                                    {4, "jwtTtl range is 5 to 720 minutes"},
                                                    {721, "jwtTtl range is 5 to 720 minutes"},
                                                    {-1, "jwtTtl range is 5 to 720 minutes"}}) {
    EXPECT_EQ(ErrText(validateJwtTtlInputParam(ttl)), err) << ttl;
  }
}

TEST(AuthMethodParams, OwnerStates) {
  struct Case {
    std::string raw;
    std::optional<std::string> want;
    std::string err;
  };
  // raw holds JSON text. Empty text means no owner was given and yields nullopt, while null yields
  // an engaged empty string, so leaving the owner alone and emptying it stay distinct. Text that
  // does not parse, such as a lone brace, gets the same error as a value of another type.
  for (const auto& c : std::vector<Case>{{"", std::nullopt, ""},
                                         {"null", std::string(), ""},
                                         {R"("team a")", std::string("team a"), ""},
                                         {"12", std::nullopt, "owner must be a string"},
                                         {R"({"a":1})", std::nullopt, "owner must be a string"},
                                         {"{", std::nullopt, "owner must be a string"}}) {
    OptionalString o;
    o.raw = c.raw;
    auto r = authMethodOwnerUpdate(o);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.has_value()) << c.raw;
      EXPECT_EQ(r.error().Message(), c.err);
    } else {
      ASSERT_TRUE(r.has_value()) << c.raw;
      // Compares optional with optional, so nullopt and an engaged empty string do not count as
      // equal.
      EXPECT_EQ(*r, c.want) << c.raw;
    }
  }
}

TEST(AuthMethodParams, ProductTypes) {
  struct Case {
    std::vector<std::string> in;
    std::set<std::string> want;
    std::string err;
  };
  // Empty entries are dropped, case is folded and repeats are merged: "sm", "", "kvt", "sm" leaves
  // two types. One unknown name fails the whole list, and the error quotes it as typed, so "Bogus"
  // keeps its capital.
  for (const auto& c : std::vector<Case>{{{}, {}, ""},
                                         {{""}, {}, ""},
                                         {{"TVX", "tvx"}, {"tvx"}, ""},
                                         {{"sm", "", "kvt", "sm"}, {"sm", "kvt"}, ""},
                                         {{"ai"}, {}, "invalid product type: ai"},
                                         {{"sm", "Bogus"}, {}, "invalid product type: Bogus"}}) {
    auto r = validateProductTypesInputParam(c.in);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    // Going through a set makes the comparison independent of the order in which the types come
    // back.
    std::set<std::string> got(r->begin(), r->end());
    EXPECT_EQ(got, c.want);
    // The set would hide repeats in the result: "tvx" returned twice gives a set of 1 but a size
    // of 2, which fails here.
    EXPECT_EQ(got.size(), r->size());
  }
}

TEST(AuthMethodParams, ExpirationDays) {
  struct Case {
    std::vector<std::string> in;
    std::vector<int64_t> seconds;
    std::string err;
  };
  // Days become seconds at 86400 each, so 2 gives 172800, and a negative count is kept. At the
  // upper limit, 106751 days are 9223286400 seconds, under the roughly 9223372036 seconds that fit
  // as nanoseconds, while 106752 days are 9223372800 and do not fit.
  for (const auto& c : std::vector<Case>{
           {{"2"}, {172800}, ""},
           {{"0", "-1"}, {0, -86400}, ""},  // no range check
           {{"x"}, {}, "x is not a valid amount of days"},
           {{"1", "1.5"}, {}, "1.5 is not a valid amount of days"},
           // The largest count whose nanoseconds fit a signed 64-bit number, and the next.
           {{"106751"}, {int64_t{106751} * 86400}, ""},
           {{"106752"}, {}, "106752 is not a valid amount of days"},
           {{"100000000000000000000"}, {}, "100000000000000000000 is not a valid amount of days"},
       }) {
    auto r = parseExpirationEvents(c.in);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    std::vector<int64_t> got;
    for (const auto& e : *r) got.push_back(e.SecondsBefore);
    EXPECT_EQ(got, c.seconds);
  }
  // The first argument is the expiration time, with 0 meaning none. Events need a non-zero one,
  // but an empty event list passes even with 0.
  EXPECT_EQ(ErrText(validateAuthNotificationEvent(0, {"3"})),
            "expiration events can't be set without setting expiration time");
  EXPECT_EQ(ErrText(validateAuthNotificationEvent(1700000000, {"3"})), "");
  EXPECT_EQ(ErrText(validateAuthNotificationEvent(0, {})), "");
}

TEST(AuthMethodParams, UidThresholds) {
  struct Case {
    std::vector<std::string> in;
    std::vector<int64_t> want;
    std::string err;
  };
  // The limits are two thresholds, each from 1 to 99, with no repeats. The repeated 80 stays
  // within the count limit, so it reaches the duplicate error and not the one about too many
  // thresholds.
  for (const auto& c : std::vector<Case>{
           {{}, {}, ""},
           {{"50", "80"}, {50, 80}, ""},
           {{"10", "20", "30"}, {}, "uid expiration events support at most 2 thresholds"},
           {{"80", "80"}, {}, "duplicate percent value 80"},
           {{"100"}, {}, "percent 100 must be between 1 and 99"},
           {{"0"}, {}, "percent 0 must be between 1 and 99"},
           {{"x"}, {}, R"("x" is not a valid percent value)"},
       }) {
    auto r = parseUidExpirationEvents(c.in);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(r.has_value());
    std::vector<int64_t> got;
    for (const auto& e : *r) got.push_back(e.PercentPassed);
    EXPECT_EQ(got, c.want);
  }
}

// Commands that embed the block, run through the framework against the fake
// account and authentication services.
struct amProbe {
  // Borrowed from the fixture, which sets it before any command runs; the probe never frees it.
  sdk::Client* client = nullptr;
  std::string accessType = "api_key";
  // Written only when validation succeeds. A failed run leaves the value of an earlier successful
  // one in place, so check the run's error before reading it.
  std::optional<types::CreateAuthMethodCommonInput> created;
  int runs = 0;
};

struct amCreateCmd : Command<amCreateCmd>, RunnerCommand, Cmd {
  AuthMethodParams Params;
  amProbe* probe = nullptr;
  // Binds the flags to this object's own base and Params, so the parsed values land in the members
  // that Run reads.
  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", static_cast<Cmd&>(*this));
    f.Embed("AuthMethodParams", Params);
  }
  std::string Name() const override { return "am-create"; }
  std::string Desc() const override { return ""; }
  std::string Text() const override { return ""; }
  RunResult Run(const RunContext&, sdk::Client*, bool) override {
    probe->runs++;
    auto in = validateCreateAuthMethodCommonParams(*probe->client, probe->accessType, Params);
    // Passed on without a prefix, unlike in the update command, so the create tests expect the
    // bare validation message.
    if (!in) return in.error();
    probe->created = *in;
    return RunResult();
  }
};

struct amUpdateCmd : Command<amUpdateCmd>, RunnerCommand, PreRunner, Cmd {
  AuthMethodParams Params;
  std::string NewName;
  amProbe* probe = nullptr;
  void Reflect(reflect::Fields& f) {
    f.Embed("Cmd", static_cast<Cmd&>(*this));
    f("NewName", NewName, R"(cli:"new-name" usage:"Auth Method new name" json:"new-name")");
    f.Embed("AuthMethodParams", Params);
  }
  std::string Name() const override { return "am-update"; }
  std::string Desc() const override { return ""; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const RunContext&, cli::Context& fctx, bool) override {
    // Records which flags the line carried. An explicit empty value, as in --description "", must
    // still name its update mode, while an absent flag names none, and the parsed values alone
    // cannot tell the two apart.
    Params.NoteGivenFlags(fctx);
    return {};
  }
  RunResult Run(const RunContext&, sdk::Client*, bool) override {
    probe->runs++;
    auto r = commonUpdateAuthMethod(*probe->client, std::nullopt, NewName, probe->accessType, Params);
    // Adds the prefix that every error text expected of the update command starts with.
    if (!r) return Wrapf(r.error(), "failed to update auth method: {}");
    return RunResult();
  }
};

class AuthMethodCommands : public sdk::internal::forwardtest::AuthForwardTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because client_ is read on the next line.
    AuthForwardTest::SetUp();
    probe_.client = client_.get();
    RunnerHooks h;
    h.gatewayURL = [] { return std::string(); };
    h.isCurlContext = [] { return false; };
    SetRunnerHooks(h);
    // The factory hands out a new command on each call and points it at probe_, through which a
    // test sees the outcome without holding the command itself.
    reg_.Register("am-create", [this] {
      auto c = std::make_unique<amCreateCmd>();
      c->probe = &probe_;
      return c;
    });
    reg_.Register("am-update", [this] {
      auto c = std::make_unique<amUpdateCmd>();
      c->probe = &probe_;
      return c;
    });
  }
  // The hooks are set through a free function and not on the fixture, so they are reset here to
  // keep them from reaching later tests.
  void TearDown() override { ResetRunnerHooks(); }

  static nlohmann::json Body(const fake::RecordedRequest& r) {
    // Parses without exceptions: a malformed body gives a discarded value, which the next line
    // reports together with the raw text.
    auto v = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_FALSE(v.is_discarded()) << r.body;
    return v;
  }
  // Runs an update; the update modes the authentication service was asked
  // to cover (none: no set-credentials request at all) and its rules.
  std::pair<std::vector<std::string>, nlohmann::json> Update(const std::vector<std::string>& args) {
    // Both logs are emptied first so that the counts below cover this run alone, as a test may
    // call Update many times.
    duz_->Server().ClearRequests();
    auth_->ClearRequests();
    auth_->Enqueue(fake::Reply::Json(200, R"({"credential":"set-creds"})"));
    duz_->Server().Enqueue(fake::Reply::Json(202, ""));
    std::vector<std::string> line = {"am-update", "-n", "/am"};
    line.insert(line.end(), args.begin(), args.end());
    auto r = RunLine(reg_, line);
    EXPECT_FALSE(r.err) << r.err->Message();
    // One request to the account service is expected whether or not the authentication service was
    // asked for credentials.
    EXPECT_EQ(duz_->Server().Requests().size(), 1u);
    auto authReqs = auth_->Requests();
    // No credentials request means that no common setting was named; the rules are then null.
    if (authReqs.empty()) return {{}, nullptr};
    auto body = Body(authReqs.at(0));
    std::vector<std::string> modes;
    for (const auto& m : body["update_modes"]) modes.push_back(m.get<std::string>());
    return {modes, body["rules"]};
  }

  amProbe probe_;
  Registry reg_;
};

TEST_F(AuthMethodCommands, RenameAloneNamesNoCommonSetting) {
  auto [modes, rules] = Update({"--new-name", "/am2"});
  EXPECT_TRUE(modes.empty()) << nlohmann::json(modes).dump();
  EXPECT_TRUE(auth_->Requests().empty());
  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The new name travels in the query, not in the body.
  EXPECT_EQ(reqs[0].query.at("new_auth_method_name"), std::vector<std::string>{"/am2"});
  EXPECT_FALSE(Body(reqs[0]).contains("set_auth_method_creds"));
}

TEST_F(AuthMethodCommands, EachGivenSettingNamesItsMode) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> modes;
  };
  // Modes are compared in order. The last row gives --description first, yet update_description
  // comes third, so the order is fixed and does not follow the command line. A zero, as in
  // --access-expires 0 or --jwt-ttl 0, names its mode too.
  for (const auto& c : std::vector<Case>{
           {{"--bound-ips", "10.0.0.0/8"}, {"update_cidr"}},
           {{"--bound-ips", ""}, {"update_cidr"}},  // an explicit empty value clears
           {{"--gw-bound-ips", "10.1.0.0/16"}, {"update_gw_cidr"}},
           {{"--access-expires", "0"}, {"update_exp"}},
           {{"--force-sub-claims"}, {"update_force_sub_claims"}},
           {{"--jwt-ttl", "60"}, {"update_jwt_ttl"}},
           {{"--audit-logs-claims", "email"}, {"audit_logs_claims"}},
           {{"--description", ""}, {"update_description"}},
           {{"--allowed-client-type", "cli"}, {"update_allowed_client_type"}},
           {{"--product-type", ""}, {"update_product_types"}},
           {{"--description", "d", "--bound-ips", "10.0.0.0/8", "--jwt-ttl", "0", "--allowed-client-type",
             "cli"},
            {"update_cidr", "update_jwt_ttl", "update_description", "update_allowed_client_type"}},
       }) {
    auto [modes, rules] = Update(c.args);
    EXPECT_EQ(modes, c.modes) << nlohmann::json(c.args).dump();
  }
  // A repeated flag adds to the list, and the rules carry the entries joined by a comma without a
  // space.
  auto [modes, rules] = Update({"--bound-ips", "10.0.0.0/8", "--bound-ips", "192.168.0.0/16"});
  EXPECT_EQ(rules["cidr_whitelist"].get<std::string>(), "10.0.0.0/8,192.168.0.0/16") << rules.dump();
}

TEST_F(AuthMethodCommands, UpdateChecksFailBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Flag values are refused with nothing sent to either service. An unreadable --delete-protection
  // is an error here, whereas create leaves it out.
  for (const auto& c : std::vector<Case>{
           {{"--jwt-ttl", "4"},
            "failed to update auth method: failed to validate input: jwtTtl range is 5 to 720 minutes"},
           {{"--delete-protection", "yes"},
            "failed to update auth method: failed to validate parameter: strconv.ParseBool: parsing \"yes\": "
            "invalid "
            "syntax"},
           {{"--expiration-event-in", "3"},
            "failed to update auth method: expiration events can't be set without setting expiration time"},
           {{"--product-type", "nope"},
            "failed to update auth method: failed to validate input: invalid product type: nope"},
       }) {
    duz_->Server().ClearRequests();
    auth_->ClearRequests();
    std::vector<std::string> line = {"am-update", "-n", "/am"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    auto r = RunLine(reg_, line);
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_TRUE(duz_->Server().Requests().empty());
    EXPECT_TRUE(auth_->Requests().empty());
  }
}

TEST_F(AuthMethodCommands, CreateTakesTheAccountAllowListsWhenNoneIsGiven) {
  duz_->SetReply("GetAccountDetails",
                 fake::Reply::Json(200, R"({"general_settings":{"allowed_clients_ips":{"cidr_whitelist":)"
                                        R"("10.0.0.0/8, 192.168.0.0/16"},"allowed_gateways_ips":{}}})"));
  auto r = RunLine(reg_, {"am-create", "-n", "/am", "--delete-protection", "yes", "--owner", ""});
  ASSERT_FALSE(r.err) << r.err->Message();
  ASSERT_TRUE(probe_.created.has_value());
  // The account's list is split at the commas only, so the second entry keeps its leading space.
  EXPECT_EQ(probe_.created->CIDRWhitelist, (std::vector<std::string>{"10.0.0.0/8", " 192.168.0.0/16"}));
  // The gateway object in the reply has no cidr_whitelist, which gives an empty list and no error.
  EXPECT_TRUE(probe_.created->GWCIDRWhitelist.empty());
  EXPECT_FALSE(probe_.created->DeleteProtection.has_value());  // unreadable: left out, no error
  EXPECT_EQ(probe_.created->Owner, "");
  EXPECT_TRUE(probe_.created->SetEvents);

  // Given lists are kept; the account is still read for the other one.
  r = RunLine(reg_, {"am-create", "-n", "/am", "--bound-ips", "1.2.3.4/32", "--delete-protection", "true"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(probe_.created->CIDRWhitelist, std::vector<std::string>{"1.2.3.4/32"});
  EXPECT_EQ(probe_.created->DeleteProtection, std::optional<bool>(true));

  duz_->SetReply("GetAccountDetails", fake::Reply::Json(500, R"({"error":"boom"})"));
  r = RunLine(reg_, {"am-create", "-n", "/am"});
  ASSERT_TRUE(r.err.has_value());
  // Tests only how the message starts; the service's own error text after the prefix is left open.
  EXPECT_EQ(r.err->Message().rfind("failed to get account details with the error: ", 0), 0u)
      << r.err->Message();
}

TEST_F(AuthMethodCommands, CreateChecksInOrder) {
  probe_.accessType = "aws_iam";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Rows with two bad values show which check comes first: the TTL before the product types, and
  // those before the event days. "abc" without an expiration time reports the bad day count, so
  // parsing precedes the expiration rule. The client type is lowercased before it is checked,
  // hence "ui" in the message.
  for (const auto& c : std::vector<Case>{
           {{"--jwt-ttl", "721", "--product-type", "x"},
            "failed to validate input: jwtTtl range is 5 to 720 minutes"},
           {{"--product-type", "x", "--expiration-event-in", "y"},
            "failed to validate input: invalid product type: x"},
           {{"--expiration-event-in", "abc"}, "failed to validate input: abc is not a valid amount of days"},
           {{"--expiration-event-in", "3"}, "expiration events can't be set without setting expiration time"},
           {{"--allowed-client-type", "UI"}, "failed to validate input: not allowed client type: ui"},
       }) {
    std::vector<std::string> line = {"am-create", "-n", "/am"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    auto r = RunLine(reg_, line);
    ASSERT_TRUE(r.err.has_value());
    EXPECT_EQ(r.err->Message(), c.err);
  }
  // The log is not cleared between rows, so this one check covers them all: each failed before the
  // account details were read.
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

}  // namespace
}  // namespace morvelin::client
