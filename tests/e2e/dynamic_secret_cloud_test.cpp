// The cloud dynamic-secret kinds (AWS, Azure AD, GCP, AliCloud, Google
// Workspace) through the real binary against the fake platform and a fake
// gateway: the definition each sends, the checks that stop a command before
// anything is sent, the prompts outside relay context and the key files.
#include <filesystem>

#include "core/urlx.h"
#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

class CloudKinds : public DynamicSecretRoad {
 protected:
  // `dynamic-secret create <kind> --name /cloud/ds` and the flags.
  std::vector<std::string> Kind(const std::string& kind, const std::vector<std::string>& flags,
                                const std::string& verb = "create") {
    return Cmd({"dynamic-secret", verb, kind, "--name", "/cloud/ds"}, flags);
  }
  AnyMap Last() { return Body(gw_->Requests("POST", "/config/ds_producer").back()); }
  struct Refusal {
    std::vector<std::string> flags;
    std::string message;
  };
  // Each case ends with exit 1 and the message, and nothing reaches the gateway.
  void ExpectRefused(const std::string& kind, const std::vector<Refusal>& cases) {
    for (const auto& c : cases) {
      auto r = Run(Kind(kind, c.flags));
      EXPECT_EQ(r.exitCode, 1) << kind << ": " << c.message << "\n" << r.out;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << kind << ": " << r.err;
    }
    EXPECT_EQ(Sent(), 0u) << kind;
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = home_.path() + "/" + name;
    std::ofstream(path) << content;
    return path;
  }
};

constexpr const char* kWarning = "[Warning] Using credentials on the command line interface can be insecure\n";

// ---- AWS ---------------------------------------------------------------------------

TEST_F(CloudKinds, AwsSendsItsDefinitionAndWarnsOnlyForAFlagSecret) {
  auto t = Run(Kind("aws", {"--target-name", "t"}));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(t.out, "Dynamic secret /cloud/ds successfully created\n- Dynamic secret ID: 42\n");
  auto body = Last();
  EXPECT_EQ(Text(body, "dynamic_secret_type"), "\"aws\"");
  EXPECT_EQ(Text(body, "aws_access_mode"), "\"iam_user\"");
  EXPECT_EQ(Text(body, "aws_region"), "\"us-east-2\"");
  EXPECT_EQ(Text(body, "aws_user_programmatic_access"), "true");
  EXPECT_EQ(Text(body, "aws_user_console_access"), "<absent>");
  EXPECT_EQ(Text(body, "user_ttl"), "\"60m\"");
  EXPECT_EQ(Text(body, "preserve_existing_password_settings"), "true");
  EXPECT_EQ(Text(body, "item_targets_assoc"), R"([{"target_name":"t"}])");

  auto flags = Run(Kind("aws", {"-i", "AKIAFLAG", "-s", "flag-secret-key", "--aws-access-mode", "assume_role",
                                "--aws-role-arns", "arn:aws:iam::1:role/r", "--session-tags", "k=v",
                                "--transitive-tag-keys", "k"}));
  ASSERT_EQ(flags.exitCode, 0) << flags.err;
  EXPECT_EQ(flags.out, std::string(kWarning) + "Dynamic secret /cloud/ds successfully created\n- Dynamic secret ID: 43\n");
  body = Last();
  EXPECT_EQ(Text(body, "aws_access_key_id"), "\"AKIAFLAG\"");
  EXPECT_EQ(Text(body, "aws_secret_access_key"), "\"flag-secret-key\"");
  EXPECT_EQ(Text(body, "aws_session_tags"), "\"k=v\"");
  EXPECT_EQ(Text(body, "aws_transitive_tag_keys"), "\"k\"");
  EXPECT_EQ(flags.err.find("flag-secret-key"), std::string::npos) << flags.err;

  auto remote = Run(Kind("aws", {"--target-name", "t", "--secure-access-enable", "true",
                                 "--secure-access-aws-account-id", "123", "--secure-access-bastion-issuer", "/iss"}));
  ASSERT_EQ(remote.exitCode, 0) << remote.err;
  EXPECT_EQ(Text(Last(), "trellant_details"),
            R"({"account_id":"123","bastion_issuer":"/iss","enable":true,"is_cli":true,"is_web":true,"region":"us-east-2"})");
}

TEST_F(CloudKinds, AwsRefusals) {
  ExpectRefused("aws", {
      {{"--target-name", "t", "--aws-role-arns", "a", "--session-tags", "k=v"},
       "incompatible parameters selected: --aws-role-arns can be only used with --aws-access-mode=assume_role"},
      {{"--target-name", "t", "--session-tags", "k=v", "--transitive-tag-keys", "k"},
       "incompatible parameters selected: --session-tags can be only used with --aws-access-mode=assume_role"},
      {{"--target-name", "t", "--transitive-tag-keys", "k"},
       "incompatible parameters selected: --transitive-tag-keys can be only used with --aws-access-mode=assume_role"},
      {{"--target-name", "t", "--aws-access-mode", "assume_role"},
       "required parameter --aws-role-arns missing. in case of assume_role, at least one role ARN is required"},
      {{"--target-name", "t", "--aws-access-mode", "IAM_USER"},
       "access mode is invalid. enable access modes - [iam_user/assume_role]"},
      {{"--target-name", "t", "--secure-access-enable", "true"},
       "missing required parameter - secure-access-aws-account-id"},
      {{"--no-creds-cleanup"}, "Missing required parameter - AWS access id"},
      {{"--no-creds-cleanup", "-i", "AKIA"}, "Missing required parameter - access key"},
      {{"--target-name", "t", "--user-ttl", "60"}, "invalid user ttl [60]. error: "},
      {{"--target-name", "t", "--password-length", "7"}, "invalid password length: "},
  });
}

TEST_F(CloudKinds, AwsAsksForTheKeysOnAConsole) {
  constexpr const char* kSecret = "prompted-Secret-key";
  auto c = RunOnTerminal(Kind("aws", {}), Options(),
                         {{"Access Key ID:", "AKIAPROMPT\n"}, {"Access Secret Key:", std::string(kSecret) + "\n"}});
  ASSERT_EQ(c.second, 0) << c.first;
  EXPECT_NE(c.first.find("AKIAPROMPT"), std::string::npos) << c.first;
  EXPECT_EQ(c.first.find(kSecret), std::string::npos) << "the secret was echoed: " << c.first;
  EXPECT_EQ(c.first.find("[Warning]"), std::string::npos) << c.first;
  EXPECT_EQ(Text(Last(), "aws_secret_access_key"), "\"" + std::string(kSecret) + "\"");
}

// ---- Azure -------------------------------------------------------------------------

TEST_F(CloudKinds, AzureChecksInTheirOrder) {
  ExpectRefused("azure", {
      {{"--target-name", "t"}, "missing azure-user-portal-access or azure-user-programmatic-access"},
      {{"--target-name", "t", "--azure-user-portal-access", "--azure-user-programmatic-access"},
       "when setting azure-user-portal-access, must not azure-user-programmatic-access"},
      {{"--target-name", "t", "--azure-user-programmatic-access", "--fixed-user-only"},
       "fixed-user-only is possible only with azure-user-portal-access"},
      {{"--target-name", "t", "--azure-user-portal-access", "--fixed-user-only"}, "Must provide fixed-user-claim-keyname"},
      {{"--target-name", "t", "--azure-user-portal-access", "--fixed-user-only", "--fixed-user-claim-keyname", "c",
        "--custom-username-template", "x"},
       "fixed-user-only is not compatible with custom-username-template"},
      {{"--target-name", "t", "--azure-user-programmatic-access", "--azure-administrative-unit", "au"},
       "Missing required parameter - application object id"},
      {{"--target-name", "t", "--azure-user-programmatic-access", "--azure-app-obj-id", "o",
        "--azure-administrative-unit", "au"},
       "administrative unit is possible only with azure-user-portal-access"},
      {{"--azure-user-portal-access", "--no-creds-cleanup"}, "Missing required parameter - tenant id"},
      {{"--azure-user-portal-access", "--no-creds-cleanup", "-t", "tn"}, "Missing required parameter - client id"},
      {{"--azure-user-portal-access", "--no-creds-cleanup", "-t", "tn", "-i", "ci"},
       "Missing required parameter - client secret"},
      {{"--target-name", "t", "--azure-user-portal-access", "--password-length", "7"},
       "password length must be at least 8"},
  });
}

TEST_F(CloudKinds, AzurePromptsAndTheRemoteAccessRecord) {
  auto c = RunOnTerminal(Kind("azure", {"--azure-user-portal-access", "--fixed-user-only", "--fixed-user-claim-keyname",
                                        "upn", "--secure-access-enable", "true", "--secure-access-url", "https://portal"}),
                         Options(),
                         {{"Azure Tenant ID:", "tenant-1\n"},
                          {"Client ID (Application ID):", "client-1\n"},
                          {"Azure AD Client Secret:", "az-prompted-secret\n"}});
  ASSERT_EQ(c.second, 0) << c.first;
  EXPECT_EQ(c.first.find("az-prompted-secret"), std::string::npos) << c.first;
  auto body = Last();
  EXPECT_EQ(Text(body, "dynamic_secret_type"), "\"azuread\"");
  EXPECT_EQ(Text(body, "azure_tenant_id"), "\"tenant-1\"");
  EXPECT_EQ(Text(body, "azure_client_id"), "\"client-1\"");
  EXPECT_EQ(Text(body, "azure_client_secret"), "\"az-prompted-secret\"");
  EXPECT_EQ(Text(body, "azure_user_portal_access"), "true");
  EXPECT_EQ(Text(body, "azure_fixed_user_only"), "true");
  EXPECT_EQ(Text(body, "azure_fixed_user_name_sub_claim_key"), "\"upn\"");
  EXPECT_EQ(Text(body, "trellant_details"), R"({"enable":true,"is_web":true,"url":"https://portal"})");

  // --secure-access-web governs the web category.
  auto off = Run(Kind("azure", {"--target-name", "t", "--azure-user-portal-access", "--secure-access-enable", "true",
                                "--secure-access-web=false"}));
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(Text(Last(), "trellant_details"), R"({"enable":true})");
  auto flag = Run(Kind("azure", {"--azure-user-portal-access", "-t", "tn", "-i", "ci", "-s", "az-flag-secret"}));
  ASSERT_EQ(flag.exitCode, 0) << flag.err;
  EXPECT_TRUE(flag.out.starts_with(kWarning)) << flag.out;
}

// ---- GCP ---------------------------------------------------------------------------

TEST_F(CloudKinds, GcpKeyFiles) {
  const std::string json = R"({"type":"service_account","private_key":"-----BEGIN PRIVATE KEY-----\nMIIE\n"})";
  const std::string b64 = urlx::Base64StdEncode(json);
  const std::string wrapped = b64.substr(0, 40) + "\n" + b64.substr(40) + "\n";
  const std::string jsonFile = WriteFile("key.json", json);
  const std::string b64File = WriteFile("key.b64", wrapped);
  const std::vector<std::string> base{"--gcp-sa-email", "sa@p.iam", "--gcp-cred-type", "key"};
  auto sentKey = [&](std::vector<std::string> flags) {
    flags.insert(flags.end(), base.begin(), base.end());
    auto r = Run(Kind("gcp", flags));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Text(Last(), "gcp_service_account_key");
  };
  EXPECT_EQ(sentKey({"--gcp-key-file-path", jsonFile}), "\"" + b64 + "\"");
  EXPECT_EQ(sentKey({"--gcp-key-file-path", b64File}), json::Marshal(wrapped).value());
  EXPECT_EQ(sentKey({"--gcp-key-file-path", home_.path() + "/nosuch", "--gcp-key", "Z2l2ZW4="}), "\"Z2l2ZW4=\"");
  EXPECT_EQ(sentKey({"--target-name", "t"}), "<absent>");
}

TEST_F(CloudKinds, GcpChecksAndTheStoredTypes) {
  const std::string keyFile = WriteFile("k.json", "{}");
  ExpectRefused("gcp", {
      {{"--gcp-key-file-path", keyFile, "--no-creds-cleanup"}, "Files are not availiable in curl context"},
      {{}, "Missing service account key"},
      {{"--gcp-key-file-path", home_.path() + "/nosuch"}, "error reading GCP service account key value file"},
      {{"--target-name", "t", "--gcp-sa-email", "a@b"}, "validation error, empty token scopes"},
      {{"--target-name", "t", "--gcp-cred-type", "key"}, "gcp-sa-email is required for fixed service accounts"},
      {{"--target-name", "t", "--gcp-cred-type", "key", "-s", "Dynamic", "--gcp-sa-email", "a@b"},
       "gcp-sa-email cannot be provided with dynamic service account type"},
      {{"--target-name", "t", "--gcp-cred-type", "key", "-s", "Temporary"}, "invalid service-account-type Temporary"},
      {{"--target-name", "t", "--access-type", "user"}, "invalid access-type: user"},
      {{"--target-name", "t", "--access-type", "external"}, "role-names is required for access-type=external"},
      {{"--target-name", "t", "--access-type", "external", "--role-names", "roles/a b"}, "invalid GCP role name format: roles/a b."},
      {{"--target-name", "t", "--gcp-cred-type", "key", "-s", "dynamic", "--role-binding", R"({"roles/x":"u"})"},
       "error parsing role binding: "},
      {{"--target-name", "t", "--gcp-cred-type", "key", "-s", "dynamic", "--secure-access-enable", "true"},
       "secure-access-enable is allowed only when access-type=external"},
  });
  auto dyn = Run(Kind("gcp", {"--target-name", "t", "--gcp-cred-type", "key", "-s", "Dynamic", "--role-binding",
                              R"({"roles/viewer":["user:a@b"]})"}));
  ASSERT_EQ(dyn.exitCode, 0) << dyn.err;
  auto body = Last();
  EXPECT_EQ(Text(body, "gcp_service_account_type"), "\"gcp_dynamic_service_account\"");
  EXPECT_EQ(Text(body, "gcp_service_account_email"), "<absent>");
  EXPECT_EQ(Text(body, "gcp_role_bindings"), R"({"roles/viewer":["user:a@b"]})");
  EXPECT_EQ(Text(body, "gcp_token_type"), "\"key\"");

  auto ext = Run(Kind("gcp", {"--target-name", "t", "--access-type", "external", "--role-names",
                              " roles/viewer , ,roles/editor,", "--secure-access-enable", "true",
                              "--secure-access-url", "https://console"}));
  ASSERT_EQ(ext.exitCode, 0) << ext.err;
  body = Last();
  EXPECT_EQ(Text(body, "gcp_role_names"), "\"roles/viewer,roles/editor\"");
  EXPECT_EQ(Text(body, "gcp_fixed_user_claim_keyname"), "\"ext_email\"");
  EXPECT_EQ(Text(body, "gcp_service_account_type"), "\"gcp_fixed_service_account\"");
  EXPECT_EQ(Text(body, "trellant_details"), R"({"enable":true,"is_web":true,"url":"https://console"})");
  EXPECT_EQ(ext.out.find("[Warning]"), std::string::npos);
}

// ---- AliCloud ----------------------------------------------------------------------

TEST_F(CloudKinds, AliCloudSitesPoliciesAndModes) {
  const std::vector<std::string> creds{"-i", "LTAI", "-s", "ali-flag-secret"};
  auto with = [&](std::vector<std::string> flags) {
    flags.insert(flags.end(), creds.begin(), creds.end());
    return Kind("alicloud", flags);
  };
  WriteFile("p.json", "  {\"Statement\":[]}\n\n");
  WriteFile("blank.json", " \n\t\n");
  auto r = Run(with({"--alicloud-site", " China ", "--alicloud-user-inline-policy", "@~/p.json"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kWarning)) << r.out;
  auto body = Last();
  EXPECT_EQ(Text(body, "alicloud_site"), "\"china\"");
  EXPECT_EQ(Text(body, "alicloud_user_inline_policy"), R"("{\"Statement\":[]}")");
  EXPECT_EQ(Text(body, "alicloud_access_mode"), "\"ram_user\"");
  EXPECT_EQ(Text(body, "alicloud_user_programmatic_access"), "true");
  EXPECT_EQ(Text(body, "dynamic_secret_type"), "\"alicloud\"");

  auto assume = Run(with({"--alicloud-access-mode", "assume_role", "--alicloud-role-arns", "acs:ram::1:role/r",
                          "--alicloud-session-policy", "@not-a-file"}));
  ASSERT_EQ(assume.exitCode, 0) << assume.err;
  EXPECT_EQ(Text(Last(), "alicloud_session_policy"), "\"@not-a-file\"");

  const size_t sent = Sent();
  const std::vector<Refusal> cases{
      {{"--alicloud-site", "eu"}, "invalid --alicloud-site [eu], expected international or china"},
      {{"--alicloud-user-inline-policy", "@~/blank.json"},
       "failed to read --alicloud-user-inline-policy: file " + home_.path() + "/blank.json is empty"},
      {{"--alicloud-user-inline-policy", "@~/nosuch.json"}, "failed to read --alicloud-user-inline-policy: "},
      {{"--alicloud-user-programmatic-access=false"},
       "at least one of --alicloud-user-programmatic-access or --alicloud-user-console-access must be enabled"},
      {{"--alicloud-external-id", "x"}, "can be only used with --alicloud-access-mode=assume_role"},
      {{"--alicloud-access-mode", "assume_role"}, "required parameter --alicloud-role-arns missing."},
      {{"--alicloud-access-mode", "assume_role", "--alicloud-role-arns", "r", "--alicloud-user-groups", "g"},
       "can be only used with --alicloud-access-mode=ram_user. Use --alicloud-session-policy to limit an assume_role session"},
      {{"--alicloud-access-mode", "sts"}, "access mode is invalid. enable access modes - [ram_user/assume_role]"},
  };
  for (const auto& c : cases) {
    auto bad = Run(with(c.flags));
    EXPECT_EQ(bad.exitCode, 1) << c.message;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
  auto noKey = Run(Kind("alicloud", {"--no-creds-cleanup"}));
  EXPECT_NE(noKey.err.find("Missing required parameter - AliCloud access key id"), std::string::npos) << noKey.err;
  EXPECT_EQ(Sent(), sent);
}

// ---- Google Workspace --------------------------------------------------------------

TEST_F(CloudKinds, GoogleWorkspaceChecksAreExact) {
  const std::vector<std::string> base{"--target-name", "t", "--admin-email", "admin@corp"};
  auto with = [&](std::vector<std::string> flags) {
    flags.insert(flags.begin(), base.begin(), base.end());
    return flags;
  };
  ExpectRefused("google-workspace", {
      {with({"-a", "Group"}), "access-mode-type should be group/role"},
      {with({"-a", "group", "--group-role", "member"}), "group-role-type should be OWNER/MANAGER/MEMBER"},
      {with({"-a", "group", "--group-role", "MEMBER"}), "must specify the group name"},
      {with({"-a", "role", "--role-scope", "customer"}), "role-scope should be CUSTOMER/ORG_UNIT"},
      {with({"-a", "role"}), "must specify the role name"},
      {{"-a", "role", "--admin-email", "a@b", "--role-name", "r"}, "Missing service account key"},
      {{"-a", "role", "--admin-email", "a@b", "--role-name", "r", "--gcp-key-file-path", "/k", "--no-creds-cleanup"},
       "Files are not availiable in curl context"},
  });
  auto r = Run(Kind("google-workspace", with({"-a", "role", "--role-name", "admin-role", "--secure-access-enable",
                                              "true", "--secure-access-delay", "30"})));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto body = Last();
  EXPECT_EQ(Text(body, "dynamic_secret_type"), "\"google_workspace\"");
  EXPECT_EQ(Text(body, "google_workspace_role_scope"), "\"CUSTOMER\"");
  EXPECT_EQ(Text(body, "google_workspace_fixed_user_name_sub_claim_key"), "\"ext_email\"");
  EXPECT_EQ(Text(body, "gcp_service_account_key"), "<absent>");
  EXPECT_EQ(Text(body, "trellant_details"), R"({"connection_delay_seconds":30,"enable":true,"is_web":true})");
}

TEST_F(CloudKinds, GoogleWorkspaceUpdateSendsDescriptionProtectionAndKey) {
  auto u = Run(Cmd({"dynamic-secret", "update", "google-workspace", "--name", "/db/ds"},
                    {"-a", "group", "--group-role", "OWNER", "--group-email", "g@corp", "--admin-email", "a@corp",
                     "--target-name", "t", "--description", "team access", "--delete-protection", "true",
                     "--producer-encryption-key-name", "/keys/gws"}));
  ASSERT_EQ(u.exitCode, 0) << u.err;
  EXPECT_EQ(u.out, "Dynamic secret /db/ds successfully updated\n");
  auto body = Body(gw_->Requests("PUT").back());
  EXPECT_EQ(Text(body, "metadata"), "\"team access\"");
  EXPECT_EQ(Text(body, "delete_protection"), "true");
  EXPECT_EQ(Text(body, "dynamic_secret_key"), "\"/keys/gws\"");
  auto bad = Run(Kind("google-workspace", {"-a", "group", "--admin-email", "a@corp", "--target-name", "t",
                                           "--delete-protection", "maybe"},
                      "update"));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("invalid delete-protection. Valid options [true, false]"), std::string::npos) << bad.err;
}

// Secrets given as flags never reach a message, a warning or a failure.
TEST_F(CloudKinds, NoSecretInMessagesOrFailures) {
  const std::string secret = "S3cret-Hk7Rb3Yp9M-flag-value";
  const std::string b64 = urlx::Base64StdEncode(secret);
  const std::vector<std::pair<std::string, std::vector<std::string>>> kinds{
      {"aws", {"-i", "AKIA", "-s", secret}},
      {"azure", {"--azure-user-portal-access", "-t", "tn", "-i", "ci", "-s", secret}},
      {"alicloud", {"-i", "LTAI", "-s", secret}},
      {"gcp", {"--gcp-key", b64, "--gcp-sa-email", "a@b", "--gcp-cred-type", "key"}},
      {"k8s", {"-e", "https://k", "-c", "Y2E=", "-t", secret, "-s", "sa"}},
      {"eks", {"-c", "c", "-e", "https://e", "-r", "Y2E=", "--eks-access-key-id", "AKIA", "--eks-secret-access-key", secret}},
      {"gke", {"-a", "sa@p", "-e", "https://g", "-c", "Y2E=", "--gke-account-key", b64}},
  };
  auto clean = [&](const ProcessResult& r, const std::string& what) {
    for (const auto& s : {secret, b64}) {
      EXPECT_EQ(r.out.find(s), std::string::npos) << what << " printed the secret: " << r.out;
      EXPECT_EQ(r.err.find(s), std::string::npos) << what << " logged the secret: " << r.err;
    }
  };
  for (const auto& [kind, flags] : kinds) {
    auto ok = Run(Kind(kind, flags));
    EXPECT_EQ(ok.exitCode, 0) << kind << ": " << ok.err;
    clean(ok, kind);
    auto refused = flags;
    refused.insert(refused.end(), {"--user-ttl", "forever"});
    auto bad = Run(Kind(kind, refused));
    EXPECT_EQ(bad.exitCode, 1) << kind;
    clean(bad, kind + " refused");
  }
  gw_->Server().Route("POST", "/config/ds_producer",
                      fake::Reply::Json(500, R"({"error":"bad","message":"producer refused"})"));
  for (const auto& [kind, flags] : kinds) {
    auto failed = Run(Kind(kind, flags));
    EXPECT_EQ(failed.exitCode, 1) << kind;
    clean(failed, kind + " failed");
  }
}

}  // namespace
}  // namespace morvelin::e2e
