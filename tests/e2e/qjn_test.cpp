// The qjn group run through the binary: the requests it sends to the fake
// gateway's remote-secret routes, the GCP scope check against the fake
// platform's QJN items, the date checks and which sub-commands a relay
// gateway runs.
#include <memory>
#include <string>
#include <vector>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Seeds the fake platform with four QJN items that differ in target type and scope, and gives the
// tests views of what reached the two fakes: LastBody and LastQuery read the gateway's record,
// Describes the platform's. A test runs a command with Gw, then compares the recorded request with
// the whole body or query it expects.
class Qjn : public GatewayConfig {
 protected:
  Qjn() {
    // Each QJN item is associated with an AWS target first, then with its
    // own target holding the scope.
    auto item = [](const std::string& name, const std::string& target, const std::string& scope) {
      // One call yields three JSON objects joined by commas: the item, its link to t-aws, then its
      // link to `target` with the scope. For "/q-aws" both links name t-aws, and the second
      // carries the scope "folder" on a target of type "aws", so a check that looked at the scope
      // without the target type would wrongly refuse that item.
      return R"({"kind":"item","name":")" + name + R"(","item_type":"USC"},)" +
             R"({"kind":"target_item","target_name":"t-aws","associated_name":")" + name + R"("},)" +
             R"({"kind":"target_item","target_name":")" + target + R"(","target_type":")" +
             (target == "t-gcp" ? "gcp" : "aws") + R"(","associated_name":")" + name +
             R"(","attributes":{"gcp_scope":")" + scope + R"("}})";
    };
    // Filled in the constructor, which GoogleTest runs before SetUp. The two targets stand ahead
    // of the items whose links name them.
    seed_ = R"([{"kind":"target","name":"t-aws","target_type":"aws"},)"
            R"({"kind":"target","name":"t-gcp","target_type":"gcp"},)" +
            item("/q-folder", "t-gcp", "folder") + "," + item("/q-org", "t-gcp", "organization") + "," +
            item("/q-project", "t-gcp", "project") + "," + item("/q-aws", "t-aws", "folder") + "]";
  }
  std::string LastBody(const std::string& method) {
    auto reqs = gw_->Requests(method, "/api/item/external-secrets/secret");
    return reqs.empty() ? "<none>" : reqs.back().body;
  }
  // A name maps to a list of values, so a parameter sent twice would show as two entries and fail
  // an exact comparison. With no request recorded the map is empty.
  std::map<std::string, std::vector<std::string>> LastQuery(const std::string& path) {
    auto reqs = gw_->Requests("GET", path);
    return reqs.empty() ? std::map<std::string, std::vector<std::string>>{} : reqs.back().query;
  }
  // Counts the platform's GET /item requests since the fixture started, not since the last
  // command, so a test compares the count before and after its runs.
  size_t Describes() {
    size_t n = 0;
    for (const auto& r : platform_->Account().Server().Requests()) n += r.method == "GET" && r.path == "/item";
    return n;
  }
};

using Query = std::map<std::string, std::vector<std::string>>;

TEST_F(Qjn, CreateSendsItsBodyInOrderWithNullTagsAndNoEmptyPlaces) {
  auto r = Gw({"qjn", "create", "-n", "/q-aws", "-s", "sec", "-v", "val"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Compared as raw text, so the order of the keys counts, and so does `"tags":null` as against a
  // missing key. Places such as region, project and account_id, sent by the second run below, must
  // be absent here.
  EXPECT_EQ(LastBody("POST"),
            R"({"item_name":"/q-aws","name":"sec","value":"val","binary_value":false,"description":"","tags":null,)"
            R"("external_protection_key":"","namespace":"","object_type":"secret","password":"","encryption_key":""})");
  EXPECT_EQ(Canon(r.out), Canon(R"({"secret_id":"sid-1","version_id":"v1"})"));
  EXPECT_TRUE(gw_->Requests("POST", "/api/item/external-secrets/secret")[0].Header("Authorization").starts_with(
      "Bearer "));

  // Expiry and activation are the same instant on purpose: equal dates are allowed, and only a
  // later activation is refused.
  r = Gw({"qjn", "create", "-n", "/q-aws", "-s", "sec", "-v", "val", "--tags", "a=1", "--region", "us-east-1",
          "--gcp-project-id", "p", "--aws-account-id", "42", "--qjn-encryption-key", "k", "--object-type",
          "certificate", "--remote-secret-expires", "2030-01-01T00:00:00Z", "--remote-secret-activation-date",
          "2030-01-01T00:00:00Z", "--selected-repositories", "r1,r2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = Obj(LastBody("POST"));
  // The flag's a=1 becomes an object whose value is the string "1", not a number.
  EXPECT_EQ(Str(body, "tags"), R"({"a":"1"})");
  EXPECT_EQ(Str(body, "region"), "us-east-1");
  // The body calls the GCP project "project", while the query of a get calls it "project_id".
  EXPECT_EQ(Str(body, "project"), "p");
  EXPECT_EQ(Str(body, "account_id"), "42");
  EXPECT_EQ(Str(body, "encryption_key"), "k");
  EXPECT_EQ(Str(body, "object_type"), "certificate");
  EXPECT_EQ(Str(body, "remote_secret_expires"), "2030-01-01T00:00:00Z");
  // The activation date travels under a name unlike its flag's: remote_secret_not_before.
  EXPECT_EQ(Str(body, "remote_secret_not_before"), "2030-01-01T00:00:00Z");
  // The list goes as the one string it was typed as, not split into an array.
  EXPECT_EQ(Str(body, "selected_repositories"), "r1,r2");
}

TEST_F(Qjn, BadDatesFailBeforeAnyRequest) {
  // The first case puts activation one second after expiry, the smallest step past the equal dates
  // that create accepts. The other two fail on the format: a word, and a date without its time.
  struct Case {
    std::vector<std::string> flags;
    const char* message;
  } cases[] = {
      {{"--remote-secret-expires", "2030-01-01T00:00:00Z", "--remote-secret-activation-date", "2030-01-01T00:00:01Z"},
       "--remote-secret-activation-date must be earlier than or equal to --remote-secret-expires"},
      {{"--remote-secret-expires", "tomorrow"}, "invalid --remote-secret-expires format, expected YYYY-MM-DDTHH:MM:SSZ: "},
      {{"--remote-secret-activation-date", "2030-01-01"},
       "invalid --remote-secret-activation-date format, expected YYYY-MM-DDTHH:MM:SSZ: "},
  };
  for (const auto& c : cases) {
    // The first element spells out its type because the loop cannot deduce one from bare braces;
    // the second converts to it. `args` is a copy, so the flags appended below do not reach the
    // next round.
    for (std::vector<std::string> args : {std::vector<std::string>{"qjn", "create", "-n", "/q-aws", "-s", "s", "-v", "v"},
                                          {"qjn", "update", "-n", "/q-aws", "-s", "s", "-v", "v"}}) {
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      auto r = Gw(args);
      EXPECT_EQ(r.exitCode, 1) << args[1] << " " << c.message;
      EXPECT_EQ(r.out, "");
      // Searched for rather than compared whole, as the format messages end in ": " with a detail
      // after it that this test leaves open.
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
  // Looked at once after all six runs, three sets of flags by two commands.
  EXPECT_EQ(gw_->Requests("", "/api/item/external-secrets/secret").size(), 0u);
}

TEST_F(Qjn, TheGcpScopeCheck) {
  // The rows pair each refusal with its ways out: "/q-folder" fails a create without a project,
  // passes with --gcp-project-id p1, and passes a get whose secret name itself starts with
  // projects/p1/. Update and delete pass on an organization scope without a project. "/missing" is
  // not in the seed, so looking it up is what fails.
  struct Case {
    std::vector<std::string> args;
    const char* failure;  // "" passes
  } cases[] = {
      {{"qjn", "create", "-n", "/q-folder", "-s", "s", "-v", "v"}, "--gcp-project-id is required when the QJN gcp-scope is folder"},
      {{"qjn", "list", "-n", "/q-org"}, "--gcp-project-id is required when the QJN gcp-scope is organization"},
      {{"qjn", "get", "-n", "/q-folder", "-s", "plain"}, "--gcp-project-id is required when the QJN gcp-scope is folder"},
      {{"qjn", "get", "-n", "/q-folder", "-s", "projects/p1/secrets/s"}, ""},
      {{"qjn", "create", "-n", "/q-folder", "-s", "s", "-v", "v", "--gcp-project-id", "p1"}, ""},
      {{"qjn", "list", "-n", "/q-project"}, ""},
      {{"qjn", "list", "-n", "/q-aws"}, ""},
      {{"qjn", "update", "-n", "/q-org", "-s", "s", "-v", "v"}, ""},
      {{"qjn", "delete", "-n", "/q-org", "-s", "s"}, ""},
      {{"qjn", "list", "-n", "/missing"}, "failed to describe QJN item \"/missing\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    auto r = Gw(c.args);
    if (*c.failure == '\0') {
      EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.failure), std::string::npos) << r.err;
    }
  }
  // Neither the project-named get nor update nor delete described the item.
  const size_t before = Describes();
  // These two must succeed before the count means anything: a run that broke off early would
  // describe nothing either, and the equal count below would prove nothing.
  ASSERT_EQ(Gw({"qjn", "get", "-n", "/q-folder", "-s", "projects/p1/secrets/s"}).exitCode, 0);
  ASSERT_EQ(Gw({"qjn", "update", "-n", "/q-folder", "-s", "s", "-v", "v"}).exitCode, 0);
  EXPECT_EQ(Describes(), before);
}

TEST_F(Qjn, UpdateSendsTheEncryptionKeyItWasGiven) {
  auto r = Gw({"qjn", "update", "-n", "/q-aws", "-s", "sid-1", "-v", "new", "--qjn-encryption-key", "kms-key"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Update sends -s as secret_id, where create sends it as name, and its object_type comes last.
  // The raw comparison holds it to that order.
  EXPECT_EQ(LastBody("PUT"),
            R"({"item_name":"/q-aws","secret_id":"sid-1","value":"new","binary_value":false,"description":"",)"
            R"("tags":null,"external_protection_key":"","namespace":"","password":"","encryption_key":"kms-key",)"
            R"("object_type":"secret"})");
  ASSERT_EQ(Gw({"qjn", "update", "-n", "/q-aws", "-s", "sid-1", "-v", "new"}).exitCode, 0);
  // LastBody reads the latest PUT, so this is the second update, run without the flag: the key of
  // the first must not carry over.
  EXPECT_EQ(Str(Obj(LastBody("PUT")), "encryption_key"), "");
}

TEST_F(Qjn, GetAndListQueries) {
  ASSERT_EQ(Gw({"qjn", "get", "-n", "/q-aws", "-s", "sid-1"}).exitCode, 0);
  // The maps must match entirely, so an extra parameter fails too. Here get sends version_id and
  // namespace even when empty, and -s goes as secret_id.
  EXPECT_EQ(LastQuery("/api/item/external-secrets/secret"),
            (Query{{"item_name", {"/q-aws"}}, {"version_id", {""}}, {"namespace", {""}},
                   {"object_type", {"secret"}}, {"secret_id", {"sid-1"}}}));
  auto r = Gw({"qjn", "get", "-n", "/q-folder", "-s", "s1", "--gcp-project-id", "p1", "--version-id", "3",
               "--region", "eu", "--aws-account-id", "42", "--selected-repositories", "repo/env"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With a project given for the folder-scoped item, -s goes as secret_name and no secret_id is
  // sent.
  EXPECT_EQ(LastQuery("/api/item/external-secrets/secret"),
            (Query{{"item_name", {"/q-folder"}}, {"version_id", {"3"}}, {"namespace", {""}},
                   {"object_type", {"secret"}}, {"secret_name", {"s1"}}, {"project_id", {"p1"}},
                   {"account_id", {"42"}}, {"region", {"eu"}}, {"selected_repositories", {"repo/env"}}}));
  EXPECT_EQ(Str(Obj(r.out), "value"), "remote-value");

  const std::string list = "/api/item/external-secrets/secret/list";
  ASSERT_EQ(Gw({"qjn", "list", "-n", "/q-aws", "--page-token", "t1"}).exitCode, 0);
  // A page token without a page size is dropped, and so is one with page size 0 in the next run.
  // Unlike get, list leaves out what is empty, the namespace among it.
  EXPECT_EQ(LastQuery(list), (Query{{"item_name", {"/q-aws"}}, {"object_type", {"secret"}}}));
  ASSERT_EQ(Gw({"qjn", "list", "-n", "/q-aws", "--page-size", "0", "--page-token", "t1"}).exitCode, 0);
  EXPECT_EQ(LastQuery(list), (Query{{"item_name", {"/q-aws"}}, {"object_type", {"secret"}}}));
  ASSERT_EQ(Gw({"qjn", "list", "-n", "/q-aws", "--page-size", "5", "--page-token", "t1", "-s", "db", "--region", "eu"})
                .exitCode,
            0);
  // With the page size at 5 both paging parameters are sent, and -s becomes the search term.
  EXPECT_EQ(LastQuery(list), (Query{{"item_name", {"/q-aws"}},
                                    {"object_type", {"secret"}},
                                    {"search", {"db"}},
                                    {"region", {"eu"}},
                                    {"page_size", {"5"}},
                                    {"page_token", {"t1"}}}));
}

TEST_F(Qjn, DeletePrintsAnEmptyReplyAsAnEmptyObject) {
  gw_->Server().Route("DELETE", "/api/item/external-secrets/secret", fake::Reply::Json(200, "{}"));
  auto r = Gw({"qjn", "delete", "-n", "/q-aws", "-s", "sid-1", "--force-delete"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  // The --force-delete flag arrives as a JSON true, and the delete carries its arguments in a
  // body, not in the query.
  EXPECT_EQ(LastBody("DELETE"),
            R"({"item_name":"/q-aws","secret_id":"sid-1","namespace":"","force_delete":true,"object_type":"secret"})");
}

TEST_F(Qjn, FailuresNameTheOperation) {
  // Two different failures: the GET is refused by its status, while the POST has a success status
  // and can fail only when its body is parsed.
  gw_->Server().Route("GET", "/api/item/external-secrets/secret", fake::Reply::Json(500, R"({"error":"e","message":"m"})"));
  gw_->Server().Route("POST", "/api/item/external-secrets/secret", fake::Reply::Json(201, "not json"));
  auto r = Gw({"qjn", "get", "-n", "/q-aws", "-s", "s"});
  EXPECT_EQ(r.exitCode, 1);
  // The message has two layers, checked apart: the command's own words in lower case, then the
  // inner error that carries the status.
  EXPECT_NE(r.err.find("failed to get pellowin secrets: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to get pellowin secrets. Status 500"), std::string::npos) << r.err;
  r = Gw({"qjn", "create", "-n", "/q-aws", "-s", "s", "-v", "v"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to unmarshal create pellowin secrets response: "), std::string::npos) << r.err;
}

// Relayed through MORVELIN_GATEWAY_URL, list, get and delete run at the
// gateway.
TEST_F(Qjn, WithARelayListGetAndDeleteAreRelayed) {
  // Shared with the handler, which the fixture's gateway may hold longer than this test's locals
  // live; a captured reference could then dangle.
  auto cmds = std::make_shared<std::vector<std::string>>();
  gw_->SetRelay([cmds](const AnyMap& b) {
    const std::string cmd = Str(b, "cmd");
    // Only commands of the qjn group are recorded, so anything else sent through the relay does
    // not disturb the list compared at the end.
    if (cmd.starts_with("qjn")) cmds->push_back(cmd);
    // A read answers with the secret's value, as the gateway prints it.
    return fake::FakeGateway::Success({cmd == "qjn get" ? R"({"value":"remote-value"})" : "{}"});
  });
  for (std::vector<std::string> args : {std::vector<std::string>{"qjn", "list", "-n", "/q-aws"},
                                        {"qjn", "get", "-n", "/q-aws", "-s", "s"},
                                        {"qjn", "delete", "-n", "/q-aws", "-s", "s"}}) {
    auto r = Relayed(args);
    EXPECT_EQ(r.exitCode, 0) << args[1] << " " << r.err;
  }
  // No request may reach the remote-secret route directly: the relay handler alone answered all
  // three runs.
  EXPECT_EQ(gw_->Requests("", "/api/item/external-secrets/secret").size(), 0u);
  // The relayed cmd holds the group and sub-command without the flags, and the three must come in
  // the order they were run.
  EXPECT_EQ(*cmds, (std::vector<std::string>{"qjn list", "qjn get", "qjn delete"}));
}

// A reply that says part of the work failed fails the command, the reply
// printed.
TEST_F(Qjn, CreateWithAPartialFailureFails) {
  // The status is 201, so only the partial_failure field in the body can make this create fail.
  gw_->Server().Route("POST", "/api/item/external-secrets/secret",
                      fake::Reply::Json(201, R"({"secret_id":"sid-Qm7z","version_id":"v1","partial_failure":true,)"
                                             R"("selected_environments":["prod"]})"));
  auto r = Gw({"qjn", "create", "-n", "/q-aws", "-s", "sec", "-v", "val"});
  EXPECT_EQ(r.exitCode, 1);
  // The reply is still printed in full, which leaves the id of the half-made secret readable on
  // standard output.
  EXPECT_EQ(Canon(r.out), Canon(R"({"secret_id":"sid-Qm7z","version_id":"v1","partial_failure":true,)"
                                R"("selected_environments":["prod"]})"));
  // The name comes from -s, the id and the environments from the reply.
  EXPECT_NE(r.err.find(R"(the secret "sec" (id "sid-Qm7z") was created only in part: the gateway reports a )"
                       R"(partial failure; selected environments: prod)"),
            std::string::npos)
      << r.err;
  // Asking for JSON must not hide the failure: the exit status stays 1 and the reply is still
  // printed.
  r = Gw({"qjn", "create", "-n", "/q-aws", "-s", "sec", "-v", "val", "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Str(Obj(r.out), "partial_failure"), "true") << r.out;
}

// A secret read from the outside store prints its value; a reply without
// one (or with a null one) fails with the check's words and prints
// nothing, the same for the older esm get; an empty value is a value.
TEST_F(Qjn, ASecretReadWithoutItsValueFailsAndAnEmptyValueIsShown) {
  // Both groups read through the same gateway route, so one planted reply serves either.
  const std::vector<std::vector<std::string>> commands = {{"qjn", "get", "-n", "/q-aws", "-s", "sid-1"},
                                                          {"esm", "get", "-n", "/q-aws", "-s", "sid-1"}};
  struct Case {
    std::string reply;
    // Kept optional so that "no value" and "an empty value" stay distinct: nullopt expects exit
    // status 1, an empty string expects success.
    std::optional<std::string> value;  // none: the run fails
  };
  const std::vector<Case> cases = {
      {"{}", std::nullopt},
      {R"({"value":null,"name":"s1","id":"sid-1"})", std::nullopt},
      {R"({"name":"s1","id":"sid-1","version_id":"v3"})", std::nullopt},
      {R"({"value":"","name":"s1"})", ""},
      {R"({"value":"remote-Wq7Zk2","name":"s1"})", "remote-Wq7Zk2"},
  };
  for (const auto& args : commands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(args[0] + " get over " + c.reply);
      gw_->Server().Route("GET", "/api/item/external-secrets/secret", fake::Reply::Json(200, c.reply));
      const size_t before = gw_->Requests("GET", "/api/item/external-secrets/secret").size();
      auto r = Gw(args);
      // Exactly one more GET: a reply without its value is not asked for again.
      EXPECT_EQ(gw_->Requests("GET", "/api/item/external-secrets/secret").size(), before + 1);
      if (!c.value) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        // The whole of standard error is compared, so neither the secret's name nor any part of
        // the reply may be added to it.
        EXPECT_EQ(r.err, "the reply holds no value\n");
      } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Str(Obj(r.out), "value"), *c.value) << r.out;
      }
    }
  }
}

}  // namespace
}  // namespace morvelin::e2e
