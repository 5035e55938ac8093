// create-qjn, create-esm and the esm group through the real binary against
// the fake platform and a fake gateway: the checks before any request, the
// bodies sent and the replies shown.
#include <gtest/gtest.h>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

// Each test runs the program through Gw and compares three things: the exit code, the text
// printed, and the requests that the fake gateway behind gw_ recorded. That record grows over the
// runs of a test, so a count covers every run so far unless ClearRequests came in between. Tests
// that need a bad reply set it with Server().Route, which holds for the runs that follow, so those
// steps come after the ones that rely on the default replies.
class SecretSyncConnectors : public GatewayConfig {
 protected:
  // Counts by prefix and whatever the method, so "/api/item/external-secrets" also takes in
  // "/api/item/external-secrets/secret" and the list path below it. A result of 0 therefore rules
  // out the whole family of requests.
  size_t Sent(const std::string& path) {
    size_t n = 0;
    for (const auto& r : gw_->Requests()) n += r.path.starts_with(path) ? 1 : 0;
    return n;
  }
  // A key that is missing and a key with no values both give "<absent>". Of a repeated key only
  // the first value is returned, so a second value goes unnoticed here.
  static std::string Q(const fake::RecordedRequest& r, const std::string& key) {
    auto it = r.query.find(key);
    return it == r.query.end() || it->second.empty() ? "<absent>" : it->second.front();
  }
};

// Each of the first four cases breaks two neighbouring settings at once, and the message shows
// which check ran first: thirteen regions together with scope "x" must report the regions, and
// scope "x" together with GitHub scope "bad" must report the GCP scope. Moving one of those checks
// in the program fails a case here. The later cases each look at a single refusal.
TEST_F(SecretSyncConnectors, CreateQjnChecksItsSettingsInOrderBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> more;
    std::string message;
  };
  // One region more than the limit of 12; the next test sends exactly twelve and succeeds.
  const std::string thirteen = "r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,r13";
  for (const Case& c : std::vector<Case>{
           // The prefix filter comes first, then the tags filter.
           {{"--use-prefix-as-filter", "yes", "--use-tags-as-filter", "--qjn-tags", ", ,"},
            "failed to parse --use-prefix-as-filter"},
           {{"--use-tags-as-filter", "--qjn-tags", ", ,", "--gcp-sm-regions", thirteen},
            "qjn-tags is required when use-tags-as-filter is true"},
           {{"--gcp-sm-regions", thirteen, "--gcp-scope", "x"}, "gcp-sm-regions: maximum 12 regions allowed, got 13"},
           {{"--gcp-scope", "x", "--github-scope", "bad"}, "gcp_scope: must be one of [project, folder, organization]"},
           {{"--gcp-scope", "folder", "--gcp-folder-id", "f"}, "gcp_organization_id is required when gcp_scope is folder"},
           {{"--gcp-project-id", "p1, p2"},
            "gcp_project_id accepts a single project for project scope; use folder or organization scope to manage "
            "multiple projects"},
           {{"--github-scope", "Repository"},
            "invalid github-scope value 'Repository', must be one of: repository, organization, "
            "repository-environment"},
           {{"--repository-names", "r"}, "--organization-name is required for all GitHub scopes"},
           {{"--organization-name", "o"}, "--repository-names is required when --github-scope=repository"},
           {{"--organization-name", "o", "--repository-names", "r1, own/r2"},
            "invalid repository name format 'own/r2': repository names should not include owner prefix (use "
            "--organization-name instead)"},
           {{"--github-scope", "organization", "--organization-name", "o", "--repository-access", "Public"},
            "invalid repository-access value 'Public', must be one of: public, private, selected"},
           {{"--github-scope", "repository-environment", "--organization-name", "o"},
            "--environment-names is required when --github-scope=repository-environment"},
           {{"--github-scope", "repository-environment", "--organization-name", "o", "--environment-names",
             "r/e, r/e/x"},
            "invalid environment name format 'r/e/x': must be in repo-name/environment-name format"},
           {{"--github-scope", "repository-environment", "--organization-name", "o", "--environment-names", "re"},
            "invalid environment name format 're': must be in repo-name/environment-name format"},
           {{"-t", "x"}, "create-qjn does not send --tag"},
           {{"--delete-protection", "yes"}, "invalid delete-protection. Valid options [true, false]"},
       }) {
    // The name and target given here are enough for create-qjn to succeed, as the end of the next
    // test relies on, so a refusal comes from the flags the case appends.
    std::vector<std::string> args{"create-qjn", "-n", "/c", "-a", "/t"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    auto r = Gw(args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\ngot: " << r.err;
  }
  // Checked once after the loop because the record spans all cases: one request from any of them
  // makes the count nonzero, though the failure does not say which case sent it.
  EXPECT_EQ(Sent("/api/item/external-secrets"), 0u);
}

TEST_F(SecretSyncConnectors, CreateQjnSendsTheConnectorAndReportsTheTrimmedName) {
  // The input is untidy on purpose of the checks below: "x, ,y" must become two tags, the empty
  // entries after r12 must not push the list of regions over its limit, and TRUE in capitals must
  // count as true.
  auto r = Gw({"create-qjn", "-n", " /a / b ", "-a", "/t", "--description", "d", "--qjn-tags", "x, ,y",
               "--use-prefix-as-filter", "TRUE", "--qjn-prefix", "p-", "--gcp-sm-regions",
               "r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,,", "--github-scope", "organization", "--organization-name",
               "o"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The plain line repeats the name as typed, outer spaces included, hence the double spaces; the
  // body and the JSON output carry "/a/b", with the inner spaces removed too.
  EXPECT_EQ(r.out, "Pellowin  /a / b  successfully created\n");
  auto posts = gw_->Requests("POST", "/api/item/external-secrets");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(posts[0].Header("Authorization").starts_with("Bearer "));
  // The whole body is compared, so an extra member fails as well as a missing one. It pins what is
  // sent for settings not given: delete_protection is null, the gcp and aws groups are empty
  // objects, and the repository access becomes "public" for the organization scope.
  EXPECT_EQ(Canon(posts[0].body),
            Canon(R"({"item_name":"/a/b","item_metadata":"d","qjn_tags":["x","y"],"target_to_associate":"/t",
                      "delete_protection":null,"qjn_prefix":"p-","use_prefix_as_filter":true,"gcp_params":{},
                      "gcp_sm_regions":["r1","r2","r3","r4","r5","r6","r7","r8","r9","r10","r11","r12"],
                      "aws_params":{},"github_params":{"github_scope":"organization",
                      "github_organization_name":"o","github_repository_access":"public"}})"));

  // Here --use-tags-as-filter stands without --qjn-tags and is accepted, whereas the first test
  // has it refused when the tags are given but blank (", ,"). The body then has no qjn_tags at
  // all.
  auto json = Gw({"create-qjn", "-n", " /a / b ", "-a", "/t", "--delete-protection", "true", "--use-tags-as-filter",
                  "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out, "{\n  \"pellowin_name\": \"/a/b\",\n  \"pellowin_id\": 71\n}\n");
  // The record still holds the first run's POST, so this run's body is the last one, not the
  // first.
  auto body = Obj(gw_->Requests("POST", "/api/item/external-secrets").back().body);
  EXPECT_EQ(Str(body, "delete_protection"), "true");
  EXPECT_EQ(Str(body, "use_tags_as_filter"), "true");
  EXPECT_EQ(Str(body, "qjn_tags"), "<absent>");

  // Status 200 is not enough for success: an empty object in reply must still fail the command.
  gw_->Server().Route("POST", "/api/item/external-secrets", fake::Reply::Json(200, "{}"));
  auto refused = Gw({"create-qjn", "-n", "/c", "-a", "/t"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("failed to create Pellowin: "), std::string::npos) << refused.err;
}

TEST_F(SecretSyncConnectors, CreateEsmSendsTheItemAndRefusesTags) {
  // The short flags differ between commands: for create-esm, -v is the vault and -s the namespace,
  // while for esm create below -s is the secret's name and -v its value.
  auto r = Gw({"create-esm", "-n", " /e ", "-a", "/t", "-v", "vault", "-s", "ns", "--gcp-project-id", "p"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "External Secrets Manager  /e  successfully created\n");
  auto posts = gw_->Requests("POST", "/api/item/external-secrets");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Canon(posts[0].body),
            Canon(R"({"item_name":"/e","target_to_associate":"/t","delete_protection":null,"azure_vault":"vault",
                      "k8s_namespace":"ns","gcp_params":{"gcp_project_id":"p"},"aws_params":{},
                      "github_params":{}})"));
  auto json = Gw({"create-esm", "-n", " /e ", "-a", "/t", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out, "{\n  \"external_secret_manager_name\": \"/e\",\n  \"external_secret_manager_id\": 71\n}\n");

  // Both refusals happen before sending; the first flag of each set selects the message expected
  // from it.
  for (const auto& more : std::vector<std::vector<std::string>>{{"-t", "x"}, {"--delete-protection", "maybe"}}) {
    std::vector<std::string> args{"create-esm", "-n", "/e", "-a", "/t"};
    args.insert(args.end(), more.begin(), more.end());
    auto bad = Gw(args);
    EXPECT_EQ(bad.exitCode, 1) << more[0];
    EXPECT_NE(bad.err.find(more[0] == "-t" ? "create-esm does not send --tag"
                                           : "invalid delete-protection. Valid options [true, false]"),
              std::string::npos)
        << bad.err;
  }
  // Two POSTs come from the two successful runs above, so the refused runs added none.
  EXPECT_EQ(gw_->Requests("POST", "/api/item/external-secrets").size(), 2u);
}

// The table drives one run per esm command. Queries are matched in full, but bodies only on the
// members listed, so a new body member passes unnoticed until it is added to its case. Note that
// delete carries its item and secret in the body, while list and get put theirs in the query.
TEST_F(SecretSyncConnectors, EsmCommandsAreOneRequestEach) {
  struct Case {
    std::vector<std::string> args;
    std::string method, path;
    std::map<std::string, std::string> query;  // expected query values
    std::map<std::string, std::string> body;   // expected body members
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {{"esm", "create", "-n", "/e", "-s", "s1", "-v", "val", "-b", "--tags", "a=1"},
            "POST",
            "/api/item/external-secrets/secret",
            {},
            {{"item_name", "/e"}, {"name", "s1"}, {"value", "val"}, {"binary_value", "true"},
             {"tags", R"({"a":"1"})"}, {"description", ""}, {"namespace", ""}},
            "{\n  \"secret_id\": \"sid-1\",\n  \"version_id\": \"v1\"\n}\n"},
           {{"esm", "update", "-n", "/e", "-s", "sid-1", "-v", "val2"},
            "PUT",
            "/api/item/external-secrets/secret",
            {},
            {{"secret_id", "sid-1"}, {"value", "val2"}, {"binary_value", "false"}},
            "{\n  \"secret_id\": \"sid-1\",\n  \"version_id\": \"v2\"\n}\n"},
           {{"esm", "list", "-n", "/e"},
            "GET",
            "/api/item/external-secrets/secret/list",
            {{"item_name", "/e"}},
            {},
            "{\n  \"secrets_list\": [\n    {\n      \"secret_id\": \"sid-1\",\n      \"name\": \"s1\",\n"
            "      \"status\": null\n    }\n  ]\n}\n"},
           {{"esm", "get", "-n", "/e", "-s", "sid-1"},
            "GET",
            "/api/item/external-secrets/secret",
            {{"item_name", "/e"}, {"secret_id", "sid-1"}},
            {},
            "{\n  \"value\": \"remote-value\",\n  \"name\": \"s1\",\n  \"id\": \"sid-1\"\n}\n"},
           {{"esm", "delete", "-n", "/e", "-s", "sid-1"},
            "DELETE",
            "/api/item/external-secrets/secret",
            {},
            {{"item_name", "/e"}, {"secret_id", "sid-1"}, {"force_delete", "false"}},
            "{\n  \"name\": \"s1\"\n}\n"},
       }) {
    // Without this the size check below would count the requests of earlier cases too. It looks at
    // every path, so a stray extra call to the gateway also fails the case.
    gw_->Server().ClearRequests();
    auto r = Gw(c.args);
    ASSERT_EQ(r.exitCode, 0) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
    auto sent = gw_->Requests();
    ASSERT_EQ(sent.size(), 1u) << c.args[1];
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].path, c.path);
    // Comparing the number of keys catches unexpected ones, which the loop after it cannot see;
    // for create, update and delete it demands an empty query.
    EXPECT_EQ(sent[0].query.size(), c.query.size()) << c.args[1];
    for (const auto& [k, v] : c.query) EXPECT_EQ(Q(sent[0], k), v) << c.args[1] << " " << k;
    // A case that lists no body members, as list and get do, requires that nothing was sent as a
    // body.
    if (c.body.empty()) {
      EXPECT_TRUE(sent[0].body.empty()) << sent[0].body;
    }
    auto body = Obj(sent[0].body);
    for (const auto& [k, v] : c.body) EXPECT_EQ(Str(body, k), v) << c.args[1] << " " << k;
  }

  gw_->Server().Route("GET", "/api/item/external-secrets/secret/list", fake::Reply::Json(500, "{}"));
  auto failed = Gw({"esm", "list", "-n", "/e"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("failed to list external secrets: "), std::string::npos) << failed.err;
  // The reply is valid JSON but an array where an object is needed, so the failure comes from
  // reading the reply and not from the status.
  gw_->Server().Route("GET", "/api/item/external-secrets/secret", fake::Reply::Json(200, "[1]"));
  auto unreadable = Gw({"esm", "get", "-n", "/e", "-s", "x"});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_NE(unreadable.err.find("failed to unmarshal get external secret response: "), std::string::npos)
      << unreadable.err;
}

// A reply that says part of the work failed fails the command: the reply is
// printed, the line on standard error names the secret and its targets.
TEST_F(SecretSyncConnectors, EsmCreateWithAPartialFailureFails) {
  // Status 201 reports success, so only partial_failure in the body can make this run fail.
  gw_->Server().Route("POST", "/api/item/external-secrets/secret",
                      fake::Reply::Json(201, R"({"secret_id":"sid-Pf4q","version_id":"v1","partial_failure":true,)"
                                             R"("selected_repositories":["repo-a","repo-b"]})"));
  auto r = Gw({"esm", "create", "-n", "/e", "-s", "s1", "-v", "val"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Canon(r.out), Canon(R"({"secret_id":"sid-Pf4q","version_id":"v1","partial_failure":true,)"
                                R"("selected_repositories":["repo-a","repo-b"]})"));
  // The reply holds no name, so "s1" must come from the command line, while the id and the
  // repositories, joined with a comma and a space, come from the reply.
  EXPECT_NE(r.err.find(R"(the secret "s1" (id "sid-Pf4q") was created only in part: the gateway reports a partial )"
                       R"(failure; selected repositories: repo-a, repo-b)"),
            std::string::npos)
      << r.err;
  // A partial failure leads to no retry, and to no clean-up request under this path either.
  EXPECT_EQ(Sent("/api/item/external-secrets/secret"), 1u);
}

}  // namespace
}  // namespace morvelin::e2e
