#include "gateway/kvt/subtool_catalogue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"

namespace morvelin::kvt {
namespace {

std::vector<std::string> keysOf(const Any& schema, const std::string& member) {
  std::vector<std::string> out;
  const AnyMap* m = schema.As<AnyMap>();
  if (m == nullptr || !m->contains(member)) return out;
  if (const AnyMap* props = m->at(member).As<AnyMap>()) {
    for (const auto& [k, v] : *props) out.push_back(k);
  } else if (const AnyList* list = m->at(member).As<AnyList>()) {
    for (const Any& v : *list) out.push_back(*v.As<std::string>());
  }
  return out;
}

std::string text(const Any& v) {
  auto s = json::Marshal(v);
  return s ? *s : "";
}

const ListSubToolsTool* find(const std::vector<ListSubToolsTool>& tools, const std::string& name) {
  for (const auto& t : tools) {
    if (t.Name == name) return &t;
  }
  return nullptr;
}

std::string propertyDescription(const ListSubToolsTool& tool, const std::string& property) {
  const AnyMap& props = *tool.InputSchema.As<AnyMap>()->at("properties").As<AnyMap>();
  return *props.at(property).As<AnyMap>()->at("description").As<std::string>();
}

TEST(RemoteSubTools, SSHWindowsAndLdap) {
  EXPECT_FALSE(RemoteSubTools("mysql", false).has_value());

  auto ssh = RemoteSubTools("ssh", false);
  ASSERT_TRUE(ssh.has_value());
  ASSERT_EQ(ssh->size(), 3u);
  EXPECT_EQ((*ssh)[0].Name, "run");
  EXPECT_EQ((*ssh)[1].Name, "upload");
  EXPECT_EQ((*ssh)[2].Name, "download");
  EXPECT_EQ(text((*ssh)[0].InputSchema.As<AnyMap>()->at("type")), R"("object")");
  EXPECT_EQ(keysOf((*ssh)[0].InputSchema, "properties"),
            (std::vector<std::string>{"command", "cwd", "host", "host_key_fingerprint"}));
  EXPECT_EQ(keysOf((*ssh)[0].InputSchema, "required"), (std::vector<std::string>{"command"}));
  EXPECT_EQ((*ssh)[0].Description,
            "Run a command on the host. Returns stdout, stderr, exit_code, truncated and, when cwd is given, cwd. "
            "Send it as the service-execute payload {\"tool\":\"run\",\"arguments\":{...}}.");
  EXPECT_EQ(propertyDescription((*ssh)[0], "command"), "The command to run.");
  EXPECT_EQ(propertyDescription((*ssh)[0], "host"),
            "The host, host or host:port. Needed only when the item has more than one host; the error then lists them.");
  EXPECT_EQ(propertyDescription((*ssh)[0], "cwd"),
            "Absolute working directory to start in; the result then has the cwd the command ended in, pass it back "
            "to keep it.");
  // Without a fingerprint the host key is checked against the gateway's known hosts.
  EXPECT_EQ(propertyDescription((*ssh)[0], "host_key_fingerprint").find("not checked"), std::string::npos);
  EXPECT_NE(propertyDescription((*ssh)[0], "host_key_fingerprint").find("SHA256:<base64>"), std::string::npos);
  EXPECT_NE(propertyDescription((*ssh)[0], "host_key_fingerprint").find("known_hosts"), std::string::npos);

  EXPECT_EQ(keysOf((*ssh)[1].InputSchema, "properties"), (std::vector<std::string>{"content", "host", "remote_path"}));
  EXPECT_EQ(keysOf((*ssh)[1].InputSchema, "required"), (std::vector<std::string>{"remote_path", "content"}));
  EXPECT_EQ((*ssh)[1].Description,
            "Write a file on the host (at most 512 KB). Send it as the service-execute payload "
            "{\"tool\":\"upload\",\"arguments\":{...}}.");
  EXPECT_EQ(propertyDescription((*ssh)[1], "content"), "File content, standard base64.");
  EXPECT_EQ(propertyDescription((*ssh)[1], "remote_path"), "Absolute path of the file on the host.");
  EXPECT_EQ(keysOf((*ssh)[2].InputSchema, "properties"), (std::vector<std::string>{"host", "remote_path"}));
  EXPECT_EQ(keysOf((*ssh)[2].InputSchema, "required"), (std::vector<std::string>{"remote_path"}));
  EXPECT_EQ((*ssh)[2].Description,
            "Read a file from the host (at most 512 KB). Text is returned in content, anything else in "
            "content_base64. Send it as the service-execute payload {\"tool\":\"download\",\"arguments\":{...}}.");

  for (const char* type : {"windows", "ldap"}) {
    auto tools = RemoteSubTools(type, false);
    ASSERT_TRUE(tools.has_value()) << type;
    EXPECT_EQ(keysOf((*tools)[0].InputSchema, "properties"), (std::vector<std::string>{"command", "cwd", "host", "shell"}));
    const AnyMap& shell = *(*tools)[0].InputSchema.As<AnyMap>()->at("properties").As<AnyMap>()->at("shell").As<AnyMap>();
    EXPECT_EQ(text(shell.at("enum")), R"(["powershell","cmd"])");
    EXPECT_EQ(text(shell.at("type")), R"("string")");
    EXPECT_EQ(*shell.at("description").As<std::string>(), "Shell to run the command in; powershell by default.");
  }
}

TEST(RemoteSubTools, NoWorkingDirectoryAndExtraProperties) {
  auto tools = RemoteSubTools("ssh", true);
  ASSERT_TRUE(tools.has_value());
  EXPECT_EQ(keysOf((*tools)[0].InputSchema, "properties"), (std::vector<std::string>{"command", "host", "host_key_fingerprint"}));
  EXPECT_EQ((*tools)[0].Description,
            "Run a command on the host. Returns stdout, stderr, exit_code and truncated. Send it as the "
            "service-execute payload {\"tool\":\"run\",\"arguments\":{...}}.");

  AnyMap extra{{"remote_user", Any::Of(AnyMap{{"type", Any::Of(std::string("string"))}})}};
  auto issuer = remoteSubTools("ssh", false, extra);
  ASSERT_EQ(issuer.size(), 3u);
  EXPECT_EQ(keysOf(issuer[0].InputSchema, "properties"),
            (std::vector<std::string>{"command", "cwd", "host", "host_key_fingerprint", "remote_user"}));
  EXPECT_EQ(keysOf(issuer[1].InputSchema, "properties"), (std::vector<std::string>{"content", "host", "remote_path", "remote_user"}));
  EXPECT_EQ(keysOf(issuer[2].InputSchema, "properties"), (std::vector<std::string>{"host", "remote_path", "remote_user"}));
}

// Tool, properties in order, required in order ("(none)": no "required").
const char* kSchemaTable = R"(
| aws call_aws | cli_command, max_results | cli_command |
| aws suggest_aws_commands | query | query |
| k8s api_resources_list | kind | kind |
| k8s configuration_view | minified | (none) |
| k8s events_list | continue, fieldSelector, limit, namespace | (none) |
| k8s namespaces_list | continue, fieldSelector, limit | (none) |
| k8s nodes_log | name, query, tailLines | name, query |
| k8s nodes_stats_summary | name | name |
| k8s nodes_top | continue, label_selector, limit, name | (none) |
| k8s pods_delete | name, namespace | name |
| k8s pods_exec | command, container, name, namespace | name, command |
| k8s pods_get | name, namespace | name |
| k8s pods_list | continue, fieldSelector, labelSelector, limit | (none) |
| k8s pods_list_in_namespace | continue, fieldSelector, labelSelector, limit, namespace | namespace |
| k8s pods_log | container, name, namespace, previous, tail | name |
| k8s pods_run | image, name, namespace, port | image |
| k8s pods_top | all_namespaces, continue, label_selector, limit, name, namespace | (none) |
| k8s projects_list | continue, limit | (none) |
| k8s resources_create_or_update | resource | resource |
| k8s resources_delete | apiVersion, gracePeriodSeconds, kind, name, namespace | apiVersion, kind, name |
| k8s resources_get | apiVersion, kind, name, namespace | apiVersion, kind, name |
| k8s resources_list | apiVersion, continue, fieldSelector, kind, labelSelector, limit, namespace | apiVersion, kind |
| k8s resources_scale | apiVersion, kind, name, namespace, scale | apiVersion, kind, name |
| github add_issue_comment | body, issue_number, owner, repo | owner, repo, issue_number, body |
| github create_branch | branch, from_branch, owner, repo | owner, repo, branch |
| github create_issue | assignees, body, labels, milestone, owner, repo, title | owner, repo, title |
| github create_or_update_file | branch, content, message, owner, path, repo, sha | owner, repo, path, content, message, branch |
| github create_pull_request | base, body, draft, head, maintainer_can_modify, owner, repo, title | owner, repo, title, head, base |
| github create_pull_request_review | body, comments, commit_id, event, owner, pull_number, repo | owner, repo, pull_number, body, event |
| github create_repository | autoInit, description, name, private | name |
| github fork_repository | organization, owner, repo | owner, repo |
| github get_file_contents | branch, owner, path, repo | owner, repo, path |
| github get_issue | issue_number, owner, repo | owner, repo, issue_number |
| github list_commits | owner, page, perPage, repo, sha | owner, repo |
| github list_issues | direction, labels, owner, page, per_page, repo, since, sort, state | owner, repo |
| github list_pull_requests | base, direction, head, owner, page, per_page, repo, sort, state | owner, repo |
| github merge_pull_request | commit_message, commit_title, merge_method, owner, pull_number, repo | owner, repo, pull_number |
| github push_files | branch, files, message, owner, repo | owner, repo, branch, files, message |
| github search_code | order, page, per_page, q | q |
| github search_issues | order, page, per_page, q, sort | q |
| github search_repositories | page, perPage, query | query |
| github search_users | order, page, per_page, q, sort | q |
| github update_issue | assignees, body, issue_number, labels, milestone, owner, repo, state, title | owner, repo, issue_number |
| github update_pull_request_branch | expected_head_sha, owner, pull_number, repo | owner, repo, pull_number |
| azure extension_cli_generate | cli-type, intent | intent, cli-type |
| azure extension_cli_install | cli-type | cli-type |
| azure group_list | subscription, tenant | (none) |
| azure group_resource_list | resource-group, subscription, tenant | resource-group |
| azure subscription_list | tenant | (none) |
| gcp cancel_job | jobId, location, projectId | projectId, jobId, location |
| gcp execute_sql | dryRun, jobTimeoutMs, labels, projectId, query, timeoutMs | projectId, query |
| gcp execute_sql_readonly | dryRun, jobTimeoutMs, labels, projectId, query, timeoutMs | projectId, query |
| gcp get_dataset_info | datasetId, projectId | projectId, datasetId |
| gcp get_job | jobId, location, projectId | projectId, jobId, location |
| gcp get_query_results | jobId, location, maxResults, pageToken, projectId, startIndex, timeoutMs | projectId, jobId, location |
| gcp get_table_info | datasetId, projectId, tableId | projectId, datasetId, tableId |
| gcp list_dataset_ids | pageSize, pageToken, projectId | projectId |
| gcp list_table_ids | datasetId, pageSize, pageToken, projectId | projectId, datasetId |
| gcp run_gcloud_command | args | args |
)";

std::vector<std::string> splitList(std::string s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    out.push_back(item);
  }
  return out;
}

TEST(StaticSubTools, SchemasOfTheListedTools) {
  std::stringstream rows(kSchemaTable);
  std::string line;
  while (std::getline(rows, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream cellsIn(line.substr(1));
    std::string cell;
    while (std::getline(cellsIn, cell, '|')) cells.push_back(cell);
    ASSERT_GE(cells.size(), 3u) << line;
    std::stringstream toolIn(cells[0]);
    std::string type, name;
    toolIn >> type >> name;
    const std::vector<std::string> props = splitList(cells[1]);
    std::vector<std::string> required = splitList(cells[2]);
    if (required == std::vector<std::string>{"(none)"}) required.clear();

    const auto* tools = StaticSubTools(type);
    ASSERT_NE(tools, nullptr) << type;
    const ListSubToolsTool* t = find(*tools, name);
    ASSERT_NE(t, nullptr) << type << " " << name;
    EXPECT_EQ(keysOf(t->InputSchema, "properties"), props) << type << " " << name;
    EXPECT_EQ(keysOf(t->InputSchema, "required"), required) << type << " " << name;
    EXPECT_EQ(t->InputSchema.As<AnyMap>()->contains("required"), !required.empty()) << type << " " << name;
    EXPECT_FALSE(t->InputSchema.As<AnyMap>()->contains("type")) << type << " " << name;
  }
}

TEST(StaticSubTools, DefaultsSharedListsAndQuotedDescriptions) {
  const auto* github = StaticSubTools("github");
  ASSERT_NE(github, nullptr);
  const ListSubToolsTool* status = find(*github, "get_pull_request_status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(text(status->InputSchema),
            R"j({"properties":{"owner":{"description":"Repository owner (username or organization)"},)j"
            R"j("pull_number":{"description":"Pull request number"},"repo":{"description":"Repository name"}},)j"
            R"j("required":["owner","repo","pull_number"]})j");
  EXPECT_EQ(find(*github, "merge_pull_request")->Description, "Merge a pull request");

  const auto* azure = StaticSubTools("azure");
  ASSERT_NE(azure, nullptr);
  const ListSubToolsTool* aks = find(*azure, "aks");
  ASSERT_NE(aks, nullptr);
  EXPECT_EQ(text(aks->InputSchema),
            R"({"properties":{"command":{"description":"The command to execute against the specified tool."},)"
            R"("intent":{"description":"The intent of the operation to perform."},)"
            R"("learn":{"description":"To learn about the tool and its supported child tools and parameters."},)"
            R"("parameters":{"description":"The parameters to pass to the tool command."}},"required":["intent"]})");

  const auto* k8s = StaticSubTools("k8s");
  ASSERT_NE(k8s, nullptr);
  EXPECT_EQ(find(*k8s, "configuration_view")->Description,
            "Get the current Kubernetes configuration content as a kubeconfig YAML");
  for (const char* type : {"eks", "gke"}) {
    const auto* same = StaticSubTools(type);
    ASSERT_NE(same, nullptr) << type;
    ASSERT_EQ(same->size(), k8s->size()) << type;
    for (size_t i = 0; i < k8s->size(); ++i) {
      EXPECT_EQ((*same)[i].Name, (*k8s)[i].Name);
      EXPECT_EQ((*same)[i].Description, (*k8s)[i].Description);
      EXPECT_EQ(text((*same)[i].InputSchema), text((*k8s)[i].InputSchema));
    }
  }

  const auto* gcp = StaticSubTools("gcp");
  ASSERT_NE(gcp, nullptr);
  EXPECT_EQ(find(*gcp, "get_table_info")->Description, "Get metadata information about a BigQuery table or BigLake table.");

  const auto* aws = StaticSubTools("aws");
  ASSERT_NE(aws, nullptr);
  for (const auto& t : *aws) EXPECT_FALSE(t.InputSchema.IsNil()) << t.Name;
  EXPECT_EQ(StaticSubTools("ssh"), nullptr);
}

TEST(StaticSubTools, ToolNamesInListOrder) {
  auto names = [](const char* type) {
    std::vector<std::string> out;
    for (const auto& t : *StaticSubTools(type)) out.push_back(t.Name);
    return out;
  };
  EXPECT_EQ(names("aws"), (std::vector<std::string>{"call_aws", "suggest_aws_commands"}));
  EXPECT_EQ(names("gcp"), (std::vector<std::string>{"cancel_job", "execute_sql", "execute_sql_readonly",
                                                    "get_dataset_info", "get_job", "get_query_results",
                                                    "get_table_info", "list_dataset_ids", "list_table_ids",
                                                    "run_gcloud_command"}));
  EXPECT_EQ(names("k8s"),
            (std::vector<std::string>{"api_resources_list", "configuration_view", "events_list", "namespaces_list",
                                      "nodes_log", "nodes_stats_summary", "nodes_top", "pods_delete", "pods_exec",
                                      "pods_get", "pods_list", "pods_list_in_namespace", "pods_log", "pods_run",
                                      "pods_top", "projects_list", "resources_create_or_update", "resources_delete",
                                      "resources_get", "resources_list", "resources_scale"}));
  EXPECT_EQ(names("github"),
            (std::vector<std::string>{"add_issue_comment", "create_branch", "create_issue", "create_or_update_file",
                                      "create_pull_request", "create_pull_request_review", "create_repository",
                                      "fork_repository", "get_file_contents", "get_issue", "get_pull_request",
                                      "get_pull_request_comments", "get_pull_request_files",
                                      "get_pull_request_reviews", "get_pull_request_status", "list_commits",
                                      "list_issues", "list_pull_requests", "merge_pull_request", "push_files",
                                      "search_code", "search_issues", "search_repositories", "search_users",
                                      "update_issue", "update_pull_request_branch"}));
  EXPECT_EQ(names("azure"),
            (std::vector<std::string>{
                "acr", "advisor", "aks", "appconfig", "applens", "applicationinsights", "appservice", "arm", "azd",
                "azurebackup", "azuremigrate", "azureterraform", "azureterraformbestpractices", "bicepschema",
                "cloudarchitect", "communication", "compute", "confidentialledger", "containerapps", "cosmos",
                "datadog", "deploy", "deviceregistry", "documentation", "eventgrid", "eventhubs",
                "extension_cli_generate", "extension_cli_install", "fileshares", "foundry", "foundryextensions",
                "functionapp", "functions", "get_azure_bestpractices", "grafana", "group_list", "group_resource_list",
                "insights", "iothub", "iotoperations", "keyvault", "kusto", "loadtesting", "managedlustre",
                "marketplace", "monitor", "mysql", "optimization", "policy", "postgres", "pricing", "quota", "redis",
                "resiliency", "resourcehealth", "role", "search", "servicebus", "servicefabric", "signalr", "speech",
                "sql", "sreagent", "storage", "storagesync", "subscription_list", "virtualdesktop",
                "wellarchitectedframework", "workbooks"}));
}

}  // namespace
}  // namespace morvelin::kvt
