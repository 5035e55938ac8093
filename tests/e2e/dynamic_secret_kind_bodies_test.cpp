// One small fixture per kind and access mode: the
// fields of the sent definition that hold more than their zero value.
#include <algorithm>

#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

class KindBodies : public DynamicSecretRoad {
 protected:
  // "", false, 0, null, [] or an object of such values.
  static bool IsZero(const Any& v) {
    if (const auto* m = v.As<AnyMap>()) {
      return std::all_of(m->begin(), m->end(), [](const auto& kv) { return IsZero(kv.second); });
    }
    const std::string text = json::Marshal(v).value_or("");
    return text == "\"\"" || text == "false" || text == "0" || text == "null" || text == "[]";
  }
  // The body without its zero-valued fields.
  std::string NonZero(const AnyMap& body) {
    AnyMap out;
    for (const auto& [k, v] : body) {
      if (!IsZero(v)) out[k] = v;
    }
    return json::Marshal(out).value_or("?");
  }
};

TEST_F(KindBodies, EachKindAndModeSendsItsFields) {
  struct Case {
    std::string kind;
    std::vector<std::string> flags;
    std::string fields;
  };
  const std::string common = R"("dynamic_secret_name":"/b/ds",)";
  const std::string target = R"("item_targets_assoc":[{"target_name":"t"}],)";
  // The connection fields and pool constants of the SQL kinds.
  auto db = [](const std::string& port) {
    return R"({"db_host_name":"127.0.0.1","db_isolation_level":"0","db_max_idle_conns":"-1",)"
           R"("db_max_open_conns":"-1","db_port":")" + port + "\",";
  };
  const std::string sqlTail = R"("preserve_existing_password_settings":true,"user_ttl":"60m"})";
  const std::vector<Case> cases{
      {"aws", {},
       R"({"aws_access_mode":"iam_user","aws_region":"us-east-2","aws_user_programmatic_access":true,)" + common +
           R"("dynamic_secret_type":"aws",)" + target + R"("preserve_existing_password_settings":true,"user_ttl":"60m"})"},
      {"aws", {"--aws-access-mode", "assume_role", "--aws-role-arns", "arn:r", "--aws-external-id", "x"},
       R"({"aws_access_mode":"assume_role","aws_external_id":"x","aws_region":"us-east-2","aws_role_arns":"arn:r",)"
       R"("aws_user_programmatic_access":true,)" + common + R"("dynamic_secret_type":"aws",)" + target +
           R"("preserve_existing_password_settings":true,"user_ttl":"60m"})"},
      {"azure", {"--azure-user-programmatic-access", "--azure-app-obj-id", "app"},
       R"({"azure_app_object_id":"app","azure_user_programmatic_access":true,)" + common +
           R"("dynamic_secret_type":"azuread",)" + target + R"("preserve_existing_password_settings":true,"user_ttl":"60m"})"},
      {"gcp", {"--gcp-sa-email", "sa@p", "--gcp-token-scopes", "s1"},
       "{" + common + R"("dynamic_secret_type":"gcp","gcp_access_type":"sa","gcp_fixed_user_claim_keyname":"ext_email",)"
           R"("gcp_service_account_email":"sa@p","gcp_service_account_type":"gcp_fixed_service_account",)"
           R"("gcp_token_scope":"s1","gcp_token_type":"token",)" + target + R"("user_ttl":"60m"})"},
      {"alicloud", {},
       R"({"alicloud_access_mode":"ram_user","alicloud_site":"international","alicloud_user_programmatic_access":true,)" +
           common + R"("dynamic_secret_type":"alicloud",)" + target +
           R"("preserve_existing_password_settings":true,"user_ttl":"60m"})"},
      {"google-workspace", {"-a", "group", "--admin-email", "a@c", "--group-email", "g@c", "--group-role", "MEMBER"},
       "{" + common + R"("dynamic_secret_type":"google_workspace","google_workspace_access_mode":"group",)"
           R"("google_workspace_admin_name":"a@c","google_workspace_fixed_user_name_sub_claim_key":"ext_email",)"
           R"("google_workspace_group_name":"g@c","google_workspace_group_role":"MEMBER",)"
           R"("google_workspace_role_scope":"CUSTOMER",)" + target + R"("user_ttl":"60m"})"},
      {"k8s", {},
       "{" + common + R"("dynamic_secret_type":"k8s",)" + target + R"("k8s_namespace":"default","user_ttl":"60m"})"},
      {"k8s", {"--k8s-service-account-type", "dynamic", "--k8s-predefined-role-name", "view",
               "--k8s-predefined-role-type", "Role"},
       "{" + common + R"("dynamic_secret_type":"k8s",)" + target +
           R"("k8s_allowed_namespaces":"*","k8s_dynamic_mode":true,"k8s_namespace":"default",)"
           R"("k8s_role_name":"view","k8s_role_type":"k8s_role","user_ttl":"60m"})"},
      {"eks", {"--eks-assume-role", "arn:role"},
       "{" + common + R"("dynamic_secret_type":"eks","eks_assume_role":"arn:role","eks_region":"us-east-2",)" + target +
           R"("user_ttl":"15m"})"},
      {"gke", {"--gke-cluster-name", "c1"},
       "{" + common + R"("dynamic_secret_type":"gke","gke_cluster_name":"c1",)" + target + R"("user_ttl":"60m"})"},
      {"postgresql", {},
       db("5432") + common + R"("dynamic_secret_type":"postgres",)" + target +
           R"("postgres_creation_statements":"CREATE USER \"{{name}}\" WITH PASSWORD '{{password}}';)"
           R"(GRANT SELECT ON ALL TABLES IN SCHEMA public TO \"{{name}}\";GRANT CONNECT ON DATABASE postgres TO )"
           R"(\"{{name}}\";GRANT USAGE ON SCHEMA public TO \"{{name}}\";",)"
           R"("postgres_revocation_statements":"REASSIGN OWNED BY \"{{name}}\" TO {{userHost}}; DROP OWNED BY )"
           R"(\"{{name}}\"; select pg_terminate_backend(pid) from pg_stat_activity where usename = '{{name}}'; )"
           R"(DROP USER \"{{name}}\";",)" + sqlTail},
      {"redshift", {},
       db("5439") + common + R"("dynamic_secret_type":"redshift",)" + target +
           R"("preserve_existing_password_settings":true,"redshift_creation_statements":)"
           R"("CREATE USER \"{{username}}\" WITH PASSWORD '{{password}}'; GRANT SELECT ON ALL TABLES IN SCHEMA )"
           R"(public TO \"{{username}}\";","user_ttl":"60m"})"},
      {"mssql", {"--mssql-allowed-db-names", "*"},
       db("1433") + common + R"("dynamic_secret_type":"mssql",)" + target +
           R"("mssql_allowed_db_names":"*","mssql_creation_statements":"CREATE LOGIN [{{name}}] WITH PASSWORD = )"
           R"('{{password}}';","mssql_revocation_statements":"DROP LOGIN [{{name}}];",)" + sqlTail},
      {"hanadb", {},
       db("443") + common + R"("dynamic_secret_type":"hana",)"
           R"("hanadb_creation_statements":"CREATE USER {{name}} PASSWORD \"{{password}}\"; GRANT \"MONITOR ADMIN\" )"
           R"(TO {{name}};","hanadb_revocation_statements":"DROP USER {{name}};",)" + target + sqlTail},
      {"oracledb", {},
       db("1521") + common + R"("dynamic_secret_type":"oracle",)" + target +
           R"("oracle_creation_statements":"CREATE USER {{username}} IDENTIFIED BY \"{{password}}\"; )"
           R"(GRANT CONNECT TO {{username}}; GRANT CREATE SESSION TO {{username}};",)" + sqlTail},
      {"cassandra", {"--ssl", "--ssl-certificate", "Y2E="},
       R"({"cassandra_creation_statements":"CREATE ROLE '{{username}}' WITH PASSWORD = '{{password}}' AND )"
       R"(LOGIN = true; GRANT SELECT ON ALL KEYSPACES TO '{{username}}';","db_port":"9042",)" + common +
           R"("dynamic_secret_type":"cassandra",)" + target +
           R"("preserve_existing_password_settings":true,"ssl_connection_certificate":"Y2E=",)"
           R"("ssl_connection_mode":true,"user_ttl":"60m"})"},
      {"redis", {},
       R"({"acl_rules":["~*","+@read"],"db_host_name":"127.0.0.1","db_port":"6379",)" + common +
           R"("dynamic_secret_type":"redis",)" + target + sqlTail},
      {"snowflake", {"--role", "r"},
       "{" + common + R"("dynamic_secret_type":"snowflake",)" + target +
           R"("preserve_existing_password_settings":true,"sf_auth_mode":"password","sf_key_algo":"RSA2048",)"
           R"("sf_user_role":"r","user_ttl":"24h"})"},
      {"mongodb", {"--mongodb-name", "app"},
       "{" + common + R"("dynamic_secret_type":"mongodb",)" + target +
           R"("mongodb_db_name":"app","mongodb_roles":"[]","preserve_existing_password_settings":true,)"
           R"("user_ttl":"60m"})"},
  };
  for (const auto& c : cases) {
    auto r = Run(Cmd({"dynamic-secret", "create", c.kind, "--name", "/b/ds", "--target-name", "t"}, c.flags));
    ASSERT_EQ(r.exitCode, 0) << c.kind << ": " << r.err;
    EXPECT_EQ(NonZero(Body(gw_->Requests("POST", "/config/ds_producer").back())), c.fields) << c.kind;
  }
}

}  // namespace
}  // namespace morvelin::e2e
