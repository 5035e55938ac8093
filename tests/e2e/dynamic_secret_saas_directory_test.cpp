// The hosted-service, directory, desktop, certificate and OAuth-client
// producer kinds (GitHub, GitLab, OpenAI, LDAP, RDP, RabbitMQ, Artifactory,
// Docker Hub, Chef, certificate automation, Ping) through the
// real binary against the fake platform and a fake gateway: the definition
// each sends, the refusals before anything is sent, the prompts on a
// terminal and what a relayed command carries.
#include "core/urlx.h"
#include "dynamic_secret_road.h"

namespace morvelin::e2e {
namespace {

// A JSON Web Key Set of one RSA key.
constexpr const char* kJwks =
    R"({"keys":[{"kty":"RSA","kid":"k1","n":"1S5YPK7nmnUATZfY9vHs9T1wUdX037xyfwFdDzNPir7e7sjeUM_m71ygxDEOk1iW82bnNEbE)"
    R"(Ra6zdyLZUDWK6wvWeLf_Jj2rx0dWgiPpchalDZjmlA1jLQ9zI0wTlUgVoSBOQ3sHeTKlhLGiEdmUJ_wDvOFT4Xt0fKzuVKwQ7M8","e":"AQAB"}]})";

// The newline belongs to the constant, so starts_with on the warning plus the success text checks
// that one line follows the other directly. Being a char pointer, it is wrapped in std::string
// before the plus.
constexpr const char* kWarning = "[Warning] Using credentials on the command line interface can be insecure\n";

// Builds creates for the secret /s/ds, which the platform is not seeded with, and reads back what
// the gateway got. The flat updates in this suite name /db/ds instead, since that is the secret
// SetUp seeds.
class SaasDirectoryKinds : public DynamicSecretRoad {
 protected:
  // The flags in more come after the gateway URL: Kind("chef", {"--target-name", "t"}) gives
  // dynamic-secret create chef --name /s/ds -u URL --target-name t.
  std::vector<std::string> Kind(const std::string& kind, const std::vector<std::string>& more) {
    return Cmd({"dynamic-secret", "create", kind, "--name", "/s/ds"}, more);
  }
  // Takes the newest create and must be called after one has reached the gateway, because back()
  // on an empty list is undefined. That is why the callers assert the exit code first. An update
  // arrives as a PUT and is not seen here.
  AnyMap LastBody() { return Body(gw_->Requests("POST", "/config/ds_producer").back()); }
  // The remote-access block of the last definition sent.
  std::string LastBlock() { return Text(LastBody(), "trellant_details"); }
};

// Compares the whole definition less its zero values, so a field that is set without being
// expected fails the row just as a missing one does. A zero field and an absent one look alike in
// this comparison, which is why two switches are looked at again after the loop.
TEST_F(SaasDirectoryKinds, EachKindSendsItsFields) {
  // fields is the JSON text NonZero gives, with the keys in alphabetical order. It keeps the
  // string "false", as in is_fixed_user, because IsZero drops the bare word false and not the
  // quoted one; [""] stays for a like reason, being different from [].
  struct Case {
    std::string kind;
    std::vector<std::string> flags;
    std::string fields;
  };
  // These pieces end in a comma, so they have to go at their alphabetical place in a row and not
  // last.
  const std::string name = R"("dynamic_secret_name":"/s/ds",)";
  const std::string target = R"("item_targets_assoc":[{"target_name":"t"}],)";
  // The kinds whose rows have this piece are ldap, rdp, rabbitmq and chef; in the rows of the
  // other kinds its absence is checked as well.
  const std::string pw = R"("preserve_existing_password_settings":true,)";
  // A short flag depends on the kind: -r is a repository for github, the read permission for
  // rabbitmq, the admin user for artifactory and a redirect URI for ping. Lists are split
  // differently too: gitlab cuts "api, read_api" at the comma and keeps the space, giving "
  // read_api", while dockerhub trims its scopes and keeps a repeated one. The default venafi TTL
  // of 2160h is 90 days of 24 hours, and an empty --venafi-client-id falls back to morvelin.
  const std::vector<Case> cases{
      {"github", {"--target-name", "t", "--installation-organization", "org", "-r", "repo1", "-p", "contents=read"},
       "{" + name + R"("dynamic_secret_type":"github","github_base_url":"https://api.github.com/",)"
           R"("github_installation_token_permissions":{"contents":"read"},)"
           R"("github_installation_token_repositories":["repo1"],"github_organization_name":"org",)" + target +
           R"("user_ttl":"60m"})"},
      {"github", {"--installation-id", "42", "--github-app-id", "7", "--github-app-private-key", "a2V5"},
       "{" + name + R"("dynamic_secret_type":"github","github_app_id":7,"github_app_private_key":"a2V5",)"
           R"("github_base_url":"https://api.github.com/","github_installation_id":42,"user_ttl":"60m"})"},
      // Only --name: the default role and TTL, and one empty scope.
      {"gitlab", {},
       "{" + name + R"("dynamic_secret_type":"gitlab","gitlab_role":"GuestPermissions","gitlab_token_scope":[""],)"
           R"("gitlab_url":"https://gitlab.com/","user_ttl":"60m"})"},
      {"gitlab", {"--gitlab-token-scopes", "api, read_api", "--project-name", "p", "--gitlab-access-type", "project"},
       "{" + name + R"("dynamic_secret_type":"gitlab","gitlab_access_type":"project","gitlab_project_name":"p",)"
           R"("gitlab_role":"GuestPermissions","gitlab_token_scope":["api"," read_api"],)"
           R"("gitlab_url":"https://gitlab.com/","user_ttl":"60m"})"},
      {"openai", {"--target-name", "t", "--project-id", "proj"},
       "{" + name + R"("dynamic_secret_type":"openai",)" + target + R"("project_id":"proj","user_ttl":"60m"})"},
      // Without a target: the token expiration defaults to 60 seconds, and
      // the desktop block is attached although remote access is off.
      {"ldap", {"--user-dn", "ou=u", "--ldap-url", "ldaps://l", "--bind-dn", "cn=a", "--bind-dn-password", "pw"},
       "{" + name + R"("dynamic_secret_type":"ldap","is_fixed_user":"false","ldap_bind_dn":"cn=a",)"
           R"("ldap_bind_password":"pw","ldap_fixed_user_name_sub_claim_key":"ext_username",)"
           R"("ldap_fixed_user_type":"extract","ldap_token_expiration":"60","ldap_url":"ldaps://l",)"
           R"("ldap_user_dn":"ou=u",)" + pw +
           R"("trellant_details":{"category":"rdp","is_web":true},"user_ttl":"60m"})"},
      {"rdp", {"--target-name", "t", "-g", "Users"},
       "{" + name + R"("dynamic_secret_type":"rdp","fixed_user_only":"false","groups":"Users","host_port":"22",)" +
           target + pw + R"("rdp_fixed_user_name_sub_claim_key":"ext_username","user_ttl":"60m"})"},
      {"rabbitmq", {"--target-name", "t", "-c", ".*", "-w", "w.*", "-r", "r.*", "--rabbitmq-user-vhost", "/v"},
       "{" + name + R"("dynamic_secret_type":"rabbitmq",)" + target + pw +
           R"("rabbitmq_user_conf_permission":".*","rabbitmq_user_read_permission":"r.*",)"
           R"("rabbitmq_user_vhost":"/v","rabbitmq_user_write_permission":"w.*","user_ttl":"60m"})"},
      {"artifactory", {"--target-name", "t", "-s", "member-of-groups:readers", "-a", "*@*"},
       R"({"artifactory_token_audience":"*@*","artifactory_token_scope":"member-of-groups:readers",)" + name +
           R"("dynamic_secret_type":"artifactory",)" + target + R"("user_ttl":"60m"})"},
      // A base URL without the usual suffix is sent as it is.
      {"artifactory", {"-s", "s", "-a", "a", "-b", "https://a.example/api", "-r", "adm", "-p", "k"},
       R"({"artifactory_admin_apikey":"k","artifactory_admin_username":"adm",)"
       R"("artifactory_base_url":"https://a.example/api","artifactory_token_audience":"a",)"
       R"("artifactory_token_scope":"s",)" + name + R"("dynamic_secret_type":"artifactory","user_ttl":"60m"})"},
      {"dockerhub", {"--target-name", "t", "--dockerhub-token-scopes", "repo:read , repo:write,repo:read"},
       "{" + name + R"("dynamic_secret_type":"dockerhub",)" + target +
           R"("scopes":["repo:read","repo:write","repo:read"],"user_ttl":"60m"})"},
      // With a target, a user name without a password is neither checked
      // nor sent.
      {"dockerhub", {"--target-name", "t", "--dockerhub-username", "u", "--user-ttl", "2h"},
       "{" + name + R"("dynamic_secret_type":"dockerhub",)" + target + R"("user_ttl":"2h"})"},
      {"chef", {"--target-name", "t"},
       "{" + name + R"("dynamic_secret_type":"chef",)" + target + pw + R"("user_ttl":"60m"})"},
      {"chef", {"-c", "u", "-s", "https://chef", "-g", "o1", "-y", "k", "--skip-ssl", "--password-length", "8"},
       R"({"chef_organizations":"o1","chef_server_key":"k","chef_server_url":"https://chef",)"
       R"("chef_server_username":"u","chef_skip_ssl":true,)" + name +
           R"("dynamic_secret_type":"chef","password_length":8,)" + pw + R"("user_ttl":"60m"})"},
      // The folder default is kept as written; the client id and TTL take
      // their defaults.
      {"venafi", {"--target-name", "t", "-z", "zone1"},
       "{" + name + R"("dynamic_secret_type":"venafi",)" + target +
           R"("user_ttl":"2160h","venafi_auto_generated_folder":"cert_automation,omitempty",)"
           R"("venafi_tpp_client_id":"morvelin","venafi_zone":"zone1"})"},
      {"venafi", {"-z", "z", "--venafi-use-tpp", "--venafi-access-token", "at", "--venafi-refresh-token", "rt",
                  "--venafi-baseurl", "https://tpp", "--venafi-client-id", "", "--sign-using-morvelin-pki",
                  "--signer-key-name", "/k", "--allowed-domains", "a.example", "--auto-generated-folder", "f",
                  "--admin-creds-rotation", "--admin-creds-rotation-interval", "5"},
       R"({"admin_rotation_interval_days":5,)" + name + R"("dynamic_secret_type":"venafi","enable_admin_rotation":true,)"
       R"("user_ttl":"2160h","venafi_auto_generated_folder":"f","venafi_base_url":"https://tpp",)"
       R"("venafi_pki_details":{"venafi_allowed_domains":["a.example"],"venafi_signer_key_name":"/k"},)"
       R"("venafi_sign_using_morvelin_pki":true,"venafi_tpp_access_token":"at","venafi_tpp_client_id":"morvelin",)"
       R"("venafi_tpp_refresh_token":"rt","venafi_use_tpp":true,"venafi_zone":"z"})"},
      {"ping", {"--target-name", "t", "-g", "CLIENT_CREDENTIALS"},
       R"({"administrative_port":"9999","authorization_port":"9031","client_authentication_type":"CLIENT_SECRET",)" +
           name +
           R"("dynamic_secret_type":"ping","grant_types":["CLIENT_CREDENTIALS"],)" + target + R"("user_ttl":"60m"})"},
      // A public address literal passes; the ports take their defaults.
      {"ping", {"--ping-url", "https://93.184.216.34", "-s", "admin", "-p", "pw", "-r", "https://app/cb", "-t",
                "PRIVATE_KEY_JWT", "-f", "1", "--ping-jwks", urlx::Base64StdEncode(kJwks), "--ping-signing-algo",
                "RS256"},
       R"({"administrative_port":"9999","authorization_port":"9031","client_authentication_type":"PRIVATE_KEY_JWT",)" +
           name + R"("dynamic_secret_type":"ping","enforce_replay_prevention":true,)"
                  R"("grant_types":["AUTHORIZATION_CODE"],"jwks":)" +
           json::Marshal(Any::Of(std::string(kJwks))).value_or("") +
           R"(,"ping_url":"https://93.184.216.34","privileged_user":"admin","redirect_uris":["https://app/cb"],)"
           R"("signing_algorithm":"RS256","user_password":"pw","user_ttl":"60m"})"},
  };
  for (const auto& c : cases) {
    auto r = Run(Kind(c.kind, c.flags));
    // An ASSERT, since after a failed run LastBody would return the definition of the row before.
    ASSERT_EQ(r.exitCode, 0) << c.kind << ": " << r.err;
    EXPECT_EQ(NonZero(LastBody()), c.fields) << c.kind;
  }
  // Switches left off are left out of the definition, not sent as false.
  auto chef = Run(Kind("chef", {"--target-name", "t"}));
  ASSERT_EQ(chef.exitCode, 0) << chef.err;
  // Read with Text from the full body, as NonZero would hide a false. The check after it uses the
  // same chef definition to show that a switch of another kind is left out as well.
  EXPECT_EQ(Text(LastBody(), "chef_skip_ssl"), "<absent>");
  EXPECT_EQ(Text(LastBody(), "venafi_use_tpp"), "<absent>");
}

// Many rows of a kind add one flag at a time, which pins the order in which missing values are
// reported. For ldap it is the user DN, then the URL, the bind DN and at last the password.
// Changing the order of the checks changes what the user is told first.
TEST_F(SaasDirectoryKinds, BadInputFailsBeforeAnythingIsSent) {
  // message is matched as a piece of the error output, with its capitals and spacing exactly as
  // printed.
  struct Case {
    std::string kind;
    std::vector<std::string> flags;
    std::string message;
  };
  // Given as a password or token in some of the rows, and looked for in the error text of all of
  // them.
  const std::string secret = "Sh0uld-n0t-Show";
  // --no-creds-cleanup marks rows where a terminal run would ask for the value and this one must
  // refuse. Durations have no day unit: 1d and 90d fail, so 90 days is written 2160h. A token
  // expiration is a plain integer, hence "1m" fails there although 60m is a valid TTL.
  // "repo:read," splits into "repo:read" and an empty scope, which leaves two spaces in the
  // message. The openai row has both a bad TTL and no target, and the target is reported first.
  const std::vector<Case> cases{
      {"github", {}, "Missing installation identity parameter. one of installation id, repository or organization "
                     "must be set"},
      {"github", {"--installation-id", "1", "--token-ttl", "1d"}, "invalid token ttl [1d]. error: "},
      {"github", {"--installation-id", "1"}, "Missing required parameter - application id"},
      {"github", {"--installation-id", "1", "--github-app-id", "2", "--no-creds-cleanup"},
       "Missing required parameter -application private key"},
      {"github", {"--installation-id", "1", "--target-name", "t", "-p", "contents"},
       "invalid input argument 'contents': must be in `key=value` or json object format"},
      {"github", {"--installation-id", "1", "--target-name", "t", "-p", "=read"},
       "invalid input argument '=read': key and value must not be empty"},
      {"github", {"--installation-id", "1", "--target-name", "t", "-p", "contents="},
       "invalid input argument 'contents=': key and value must not be empty"},
      {"github", {"--installation-id", "1", "--target-name", "t", "-p", "Contents=read", "-p", "bogus=write"},
       "token permission is invalid. no such permission name bogus"},
      {"openai", {"--project-id", "p", "--user-ttl", "1d"}, "target name must be provided for openai dynamic secret"},
      {"ldap", {"--target-name", "t"}, "Missing required parameter - ldap User DN"},
      {"ldap", {"--user-dn", "u"}, "Missing required parameter - ldap url"},
      {"ldap", {"--user-dn", "u", "--ldap-url", "l"}, "Missing required parameter - ldap bind DN"},
      {"ldap", {"--user-dn", "u", "--ldap-url", "l", "--bind-dn", "b", "-t", "%%"},
       "failed to decode ldap CA certificate, "},
      {"ldap", {"--user-dn", "u", "--ldap-url", "l", "--bind-dn", "b", "--token-expiration=-1"},
       "Negative values aren't allowed."},
      {"ldap", {"--user-dn", "u", "--ldap-url", "l", "--bind-dn", "b", "--token-expiration", "1m"},
       "failed to parse token expiration. Error: strconv.ParseInt: parsing \"1m\": invalid syntax"},
      {"ldap", {"--user-dn", "u", "--ldap-url", "l", "--bind-dn", "b", "--no-creds-cleanup"},
       "Missing required parameter - password for bind DN"},
      {"ldap", {"--target-name", "t", "--user-dn", "u", "--user-ttl", "x"}, "invalid user ttl [x]. error: "},
      // Read without regard to letter case, as the stored definition reads it.
      {"ldap", {"--target-name", "t", "--user-dn", "u", "--external-username", "True", "--custom-username-template",
                "{{.Name}}"},
       "Custom username template cannot be used with externally provided username"},
      {"ldap", {"--target-name", "t", "--user-dn", "u", "--secure-access-enable", "true", "--target", "h1"},
       "cannot create with host provider that is explicit with empty host names"},
      {"ldap", {"--target-name", "t", "--user-dn", "u", "--password-length", "7"},
       "password length must be at least 8"},
      {"rdp", {"--target-name", "t"}, "Missing required parameter -user groups"},
      {"rdp", {"--target-name", "t", "-g", "G", "--block-parent-target-access", "yes"},
       "block-parent-target-access must be true, false, or empty"},
      {"rdp", {"-g", "G"}, "Missing required parameter -hostname"},
      {"rdp", {"-g", "G", "-r", "h", "--no-creds-cleanup"}, "Missing required parameter -admin name"},
      {"rdp", {"-g", "G", "-r", "h", "--rdp-admin-name", "a", "--no-creds-cleanup"},
       "Missing required parameter -admin password"},
      {"rdp", {"--target-name", "t", "-g", "G", "--fixed-user-only", "True", "--secure-access-enable", "true"},
       "Missing required parameter - Trellant Domain"},
      {"rdp", {"--target-name", "t", "-g", "G", "--fixed-user-only", "TRUE", "--custom-username-template", "{{.Name}}"},
       "custom-username-template cannot be used with fixed-user-only=true"},
      // Without a domain or RDP user the host provider is never read, so
      // targets without hosts leave the host missing.
      {"rdp", {"-g", "G", "-r", "h", "--rdp-admin-name", "a", "--rdp-admin-pwd", secret, "--secure-access-enable",
               "true", "--host-provider", "target", "--target", "t1"},
       "Missing required parameter - Trellant Host"},
      // The permissions come before the server flags, even with a target.
      {"rabbitmq", {"--target-name", "t", "-c", ".*", "-w", ".*"}, "missing required parameter - user read permission"},
      {"rabbitmq", {"-w", ".*", "-r", ".*"}, "missing required parameter - user conf permission"},
      {"rabbitmq", {"-c", ".*", "-r", ".*"}, "missing required parameter - user write permission"},
      {"rabbitmq", {"-c", ".*", "-w", ".*", "-r", ".*", "--secure-access-web-browsing", "--secure-access-web-proxy"},
       "Please select one of the following options: web-browsing or web-proxy"},
      {"rabbitmq", {"-c", ".*", "-w", ".*", "-r", ".*", "--target-name", "t", "--secure-access-enable", "true"},
       "missing required parameter - Trellant host"},
      {"rabbitmq", {"-c", ".*", "-w", ".*", "-r", ".*", "--target-name", "t", "--secure-access-web=false"},
       "support only access web category true"},
      {"rabbitmq", {"-c", ".*", "-w", ".*", "-r", ".*"}, "missing required parameter - server uri"},
      {"rabbitmq", {"-c", ".*", "-w", ".*", "-r", ".*", "-s", "http://r", "--no-creds-cleanup"},
       "missing required parameter -admin username"},
      {"rabbitmq", {"-c", ".*", "-w", ".*", "-r", ".*", "-s", "http://r", "-a", "adm", "--no-creds-cleanup"},
       "Missing required parameter -admin password"},
      // No prompt comes before the missing base URL.
      {"artifactory", {"-s", "s", "-a", "a"}, "Missing required parameter -base curl"},
      {"artifactory", {"-s", "s", "-a", "a", "-b", "u", "--no-creds-cleanup"},
       "Missing required parameter -admin username"},
      {"artifactory", {"-s", "s", "-a", "a", "-b", "u", "-r", "n", "--no-creds-cleanup"},
       "Missing required parameter - admin password"},
      {"dockerhub", {"--target-name", "t", "--dockerhub-token-scopes", "repo:read,repo:delete"},
       "scope repo:delete is not a valid dockerhub scope"},
      {"dockerhub", {"--target-name", "t", "--dockerhub-token-scopes", "Repo:read"},
       "scope Repo:read is not a valid dockerhub scope"},
      {"dockerhub", {"--target-name", "t", "--dockerhub-token-scopes", "repo:read,"},
       "scope  is not a valid dockerhub scope"},
      {"dockerhub", {}, "missing required parameter: dockerhub-username"},
      {"dockerhub", {"--dockerhub-username", "u"}, "missing required parameter: dockerhub-password"},
      {"dockerhub", {"--dockerhub-username", "u", "--dockerhub-password", secret, "--user-ttl", "1d"},
       "invalid user ttl [1d]. error: "},
      {"chef", {"-s", "u", "-g", "o"}, "Missing required parameter - server username"},
      {"chef", {"-c", "u", "-g", "o"}, "Missing required parameter - server url"},
      {"chef", {"-c", "u", "-s", "u"}, "Missing required parameter - Chef organizations"},
      {"chef", {"-c", "u", "-s", "u", "-g", "o", "--no-creds-cleanup"}, "Missing required parameter - server key"},
      {"chef", {"--target-name", "t", "--password-length", "7"}, "password length must be at least 8"},
      // The signer key comes first, even before the zone.
      {"venafi", {"--target-name", "t", "--sign-using-morvelin-pki"},
       "when creating certificate using PKI a signer key name cannot be empty"},
      {"venafi", {"-z", "z"}, "missing API key"},
      {"venafi", {"-z", "z", "--venafi-use-tpp"}, "when using TPP Access Token must be set"},
      {"venafi", {"-z", "z", "--venafi-use-tpp", "--venafi-access-token", secret, "--venafi-baseurl", "u"},
       "when using TPP Refresh Token must be set"},
      {"venafi", {"-z", "z", "--venafi-use-tpp", "--venafi-access-token", "a", "--venafi-refresh-token", "r"},
       "when using TPP Base URL must be set"},
      {"venafi", {"--target-name", "t"}, "missing Venafi Zone"},
      {"venafi", {"--target-name", "t", "-z", "z", "--user-ttl", "90d"}, "invalid user ttl [90d]. error: "},
      {"ping", {"--target-name", "t", "-t", "BASIC"}, "invalid client authentication type"},
      {"ping", {"--target-name", "t", "-f", "yes"},
       "invalid parameter value - enforce replay prevention should be true or false"},
      {"ping", {"--target-name", "t", "--ping-issuer-dn", "cn=ca"},
       "invalid input - ping-cert-subject-dn required by ping-issuer-dn param"},
      {"ping", {"--target-name", "t", "--ping-cert-subject-dn", "cn=c"},
       "invalid input - ping-issuer-dn required by ping-cert-subject-dn param"},
      {"ping", {"--target-name", "t", "--ping-jwks", "e30=", "--ping-jwks-url", "https://j"},
       "invalid input - you must provide either ping-jwks-url or ping-jwks but not both"},
      {"ping", {"--target-name", "t", "--ping-jwks", "not base64!"}, "failed to decode JWKs, error: "},
      {"ping", {"--target-name", "t", "--ping-jwks", urlx::Base64StdEncode(R"({"keys":[{"kty":"oct","k":"c2VjcmV0"}]})")},
       "failed to parse JWKs value, error: "},
      {"ping", {"--target-name", "t", "--ping-jwks", urlx::Base64StdEncode("[1,2]")}, "failed to parse JWKs value, error: "},
      {"ping", {"--target-name", "t", "--ping-jwks-url", "jwks"}, "jwks is invalid jwks url"},
      {"ping", {"--target-name", "t", "-g", "PASSWORD"}, "PASSWORD is not supported grant type"},
      {"ping", {"--target-name", "t", "-g", "implicit"}, "implicit is not supported grant type"},
      // The default grant type needs a redirect URI.
      {"ping", {"--target-name", "t"},
       "missing ping producer redirect_uris, at least one redirect uri is required when using IMPLICIT, "
       "AUTHORIZATION_CODE"},
      {"ping", {"--target-name", "t", "-r", "cb"}, "cb is invalid redirect uri"},
      {"ping", {"-g", "CLIENT_CREDENTIALS", "--no-creds-cleanup"}, "password must not be empty, Error: "},
      {"ping", {"-g", "CLIENT_CREDENTIALS", "-p", secret}, "ping-url must not be empty"},
      {"ping", {"-g", "CLIENT_CREDENTIALS", "-p", secret, "--ping-url", "https://93.184.216.34"},
       "privileged-user must not be empty"},
      {"ping", {"-g", "CLIENT_CREDENTIALS", "-p", secret, "--ping-url", "https://93.184.216.34", "-s", "a", "-i", "x"},
       "invalid administrative port, must be integer"},
      {"ping", {"-g", "CLIENT_CREDENTIALS", "-p", secret, "--ping-url", "https://93.184.216.34", "-s", "a", "-j", "1.5"},
       "invalid authorization port, must be integer"},
  };
  for (const auto& c : cases) {
    auto r = Run(Kind(c.kind, c.flags));
    EXPECT_EQ(r.exitCode, 1) << c.kind << ": " << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.kind << ": " << r.err;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
  }
  // One count after the loop covers all the rows: a check moved behind the request would leave a
  // create in the gateway.
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(SaasDirectoryKinds, GithubPermissionsAndTheKeyFlagWarning) {
  // A key=value pair and a JSON object give the union, the later value
  // winning; a capitalised name passes and is stored as written.
  auto r = Run(Kind("github", {"--installation-repository", "o/r", "--github-app-id", "9", "--github-app-private-key",
                               "a2V5", "-p", "Contents = read", "-p", "issues=read", "-p",
                               R"({"issues":"write","pull_requests":"read"})"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(std::string(kWarning) + "Dynamic secret /s/ds successfully created")) << r.out;
  // "Contents = read" loses the blanks around the equals sign, and issues goes from read to write
  // when the JSON object is merged last. The name is checked without regard to case, yet the
  // capital is kept in what is stored.
  EXPECT_EQ(Text(LastBody(), "github_installation_token_permissions"),
            R"({"Contents":"read","issues":"write","pull_requests":"read"})");

  // The flat command prints the warning too; with a target nothing is asked
  // and no warning shown.
  auto flat = Run(Cmd({"gateway-create-producer-github", "--name", "/s/f", "--installation-id", "1"},
                      {"--github-app-id", "9", "--github-app-private-key", "a2V5"}));
  ASSERT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_TRUE(flat.out.starts_with(std::string(kWarning) + "Producer /s/f successfully created")) << flat.out;
  auto withTarget = Run(Kind("github", {"--installation-id", "1", "--target-name", "t"}));
  ASSERT_EQ(withTarget.exitCode, 0) << withTarget.err;
  // No app id or key is given along with the target, so there is nothing to warn about.
  EXPECT_EQ(withTarget.out.find("[Warning]"), std::string::npos) << withTarget.out;
}

// Relayed commands carry each flag under its own name, the hidden ones too.
TEST_F(SaasDirectoryKinds, GitlabRelaysItsProjectAndCertificate) {
  // Declared before the handler and outside it, because the handler stores the relayed flags
  // through a reference; it may run only while this local is alive.
  AnyMap relayed;
  // The handler gets the relayed flags as a map. It keeps them for the checks below and answers
  // with a success and one line of output.
  gw_->SetRelay([&relayed](const AnyMap& b) {
    relayed = b;
    return fake::FakeGateway::Success({"Dynamic secret /s/ds successfully created"});
  });
  auto opts = Options();
  // The command line is not built with Cmd, which would add -u. The gateway's address comes from
  // the environment instead, and the command is relayed there rather than posting a definition
  // from this side.
  opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
  auto r = RunMorvelin({"dynamic-secret", "create", "gitlab", "--name", "/s/ds", "--project-name", "p1",
                        "--certificate", "Y2VydA=="},
                       opts);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The keys are flag names and not definition fields: project-name here, gitlab_project_name in
  // the body of a direct run.
  EXPECT_EQ(Text(relayed, "project-name"), "\"p1\"");
  EXPECT_EQ(Text(relayed, "certificate"), "\"Y2VydA==\"");
  // The role was not on the command line, so the default is filled in before relaying.
  EXPECT_EQ(Text(relayed, "gitlab-role"), "\"GuestPermissions\"");
}

TEST_F(SaasDirectoryKinds, LdapTokenExpirationCertificateAndRemoteAccess) {
  // The flags an ldap create needs when no target is named; the password among them is what draws
  // the warning below.
  const std::vector<std::string> server{"--user-dn", "ou=u", "--ldap-url", "l", "--bind-dn", "b",
                                        "--bind-dn-password", "pw"};
  // more is taken by value so that the server flags can go in front of it, which leaves the flags
  // under test last.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), server.begin(), server.end());
    return Kind("ldap", more);
  };
  // A hexadecimal expiration passes and is stored in the form given.
  auto hex = Run(with({"--token-expiration", "0x3c"}));
  ASSERT_EQ(hex.exitCode, 0) << hex.err;
  // 0x3c is 60, the same number as the default, but the text is passed on and not rewritten in
  // decimal.
  EXPECT_EQ(Text(LastBody(), "ldap_token_expiration"), "\"0x3c\"");
  EXPECT_TRUE(hex.out.starts_with(kWarning)) << hex.out;

  // With a target the expiration is taken as given, possibly empty.
  auto t = Run(Kind("ldap", {"--target-name", "t", "--user-dn", "u", "--token-expiration", "zz"}));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  // Without a target "zz" would be refused, as "1m" is in the bad-input rows; the integer check
  // does not apply when a target is named.
  EXPECT_EQ(Text(LastBody(), "ldap_token_expiration"), "\"zz\"");

  // "True" is no "true": the block is sent disabled, with its hosts and
  // the desktop-app category of the issuer.
  auto block = Run(Kind("ldap", {"--target-name", "t", "--user-dn", "u", "--secure-access-enable", "True",
                                 "--secure-access-host", "h1", "--secure-access-rdp-domain", "d",
                                 "--secure-access-certificate-issuer", "/iss", "--target", "x"}));
  ASSERT_EQ(block.exitCode, 0) << block.err;
  // A disabled block omits the enable key but keeps the rest. is_desktop_app comes with the
  // certificate issuer; the enabled run below has no issuer and no such key.
  EXPECT_EQ(LastBlock(), R"({"bastion_issuer":"/iss","category":"rdp","domain":"d","host":["h1"],)"
                         R"("is_desktop_app":true,"is_web":true,"targets":["x"]})");
  // Targets without hosts are accepted here because --host-provider target is given. A bad-input
  // row without that flag is refused, since the provider then counts as explicit and needs host
  // names.
  auto on = Run(Kind("ldap", {"--target-name", "t", "--user-dn", "u", "--secure-access-enable", "true",
                              "--host-provider", "target", "--target", "x"}));
  ASSERT_EQ(on.exitCode, 0) << on.err;
  EXPECT_EQ(LastBlock(), R"({"category":"rdp","enable":true,"host_provider_type":"target","is_web":true,)"
                         R"("targets":["x"]})");

  // The CA certificate: a direct run sends it decoded; a relayed command
  // carries the flag as given, for the gateway's run to decode in turn.
  const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  const std::string b64 = urlx::Base64StdEncode(pem);
  auto direct = Run(with({"-t", b64}));
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  // Both sides are marshalled, so the line breaks of the PEM text are escaped in the same way
  // before they are compared.
  EXPECT_EQ(Text(LastBody(), "ldap_certificate"), json::Marshal(Any::Of(pem)).value_or(""));
  const size_t stored = gw_->Requests("POST", "/config/ds_producer").size();
  AnyMap relayed;
  gw_->SetRelay([&relayed](const AnyMap& b) {
    relayed = b;
    return fake::FakeGateway::Success({"Dynamic secret /s/ds successfully created"});
  });
  auto opts = Options();
  opts.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
  std::vector<std::string> args{"dynamic-secret", "create", "ldap", "--name", "/s/ds", "-t", b64};
  // The same server flags as in the direct run, so the two ways can be compared; they are added by
  // hand because with builds on Cmd, which brings -u.
  args.insert(args.end(), server.begin(), server.end());
  auto r = RunMorvelin(args, opts);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The short -t arrives under its long name, and still as base64. Decoding on this side would
  // make the gateway's run decode a second time and fail on the PEM text.
  EXPECT_EQ(Text(relayed, "ldap-ca-cert"), "\"" + b64 + "\"");
  // The relayed flags are those the gateway's own run reads, as the direct
  // run above read them; nothing is stored from this side.
  EXPECT_EQ(Text(relayed, "bind-dn-password"), "\"pw\"");
  EXPECT_EQ(gw_->Requests("POST", "/config/ds_producer").size(), stored);
}

TEST_F(SaasDirectoryKinds, RdpBlockParentAccessHostsAndDomain) {
  // A complete rdp server without a target: group, host, admin name and password. The credentials
  // are given as flags and so draw the warning.
  const std::vector<std::string> host{"-g", "G", "-r", "h", "--rdp-admin-name", "a", "--rdp-admin-pwd", "pw"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), host.begin(), host.end());
    return Kind("rdp", more);
  };
  struct Case {
    std::string value;
    std::string stored;
  };
  // "TRUE" becomes the JSON boolean true, and an empty value passes the check but leaves the field
  // out. Text would show a string with its quotes, so the type is checked too.
  for (const auto& c : std::vector<Case>{{"TRUE", "true"}, {"false", "false"}, {"", "<absent>"}}) {
    auto r = Run(Kind("rdp", {"--target-name", "t", "-g", "G", "--block-parent-target-access", c.value}));
    ASSERT_EQ(r.exitCode, 0) << c.value << ": " << r.err;
    EXPECT_EQ(Text(LastBody(), "block_parent_target_access"), c.stored) << c.value;
  }

  // With a domain the host provider is read: targets without hosts pass.
  auto domain = Run(with({"--secure-access-enable", "true", "--host-provider", "target", "--target", "t1",
                          "--secure-access-rdp-domain", "corp"}));
  ASSERT_EQ(domain.exitCode, 0) << domain.err;
  EXPECT_TRUE(domain.out.starts_with(kWarning)) << domain.out;
  // The host list is missing and still accepted; a bad-input row has the same remote-access flags
  // without the domain and expects a missing host. Unlike the ldap block, this one has no
  // category.
  EXPECT_EQ(LastBlock(), R"({"domain":"corp","enable":true,"host_provider_type":"target","is_web":true,)"
                         R"("targets":["t1"]})");
  // "True" for --fixed-user-only asks for the domain, given here.
  auto fixed = Run(with({"--secure-access-enable", "true", "--secure-access-host", "h1", "--fixed-user-only", "True",
                         "--secure-access-rdp-domain", "corp"}));
  ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
  // The text is stored as typed, in a string field, while the check that asks for the domain reads
  // it without regard to case.
  EXPECT_EQ(Text(LastBody(), "fixed_user_only"), "\"True\"");
  // A disabled block still holds the hosts.
  auto off = Run(with({"--secure-access-enable", "false", "--secure-access-host", "h1"}));
  ASSERT_EQ(off.exitCode, 0) << off.err;
  // enable is missing and not false, so the disabled state shows in the absence of the key.
  EXPECT_EQ(LastBlock(), R"({"host":["h1"]})");
  EXPECT_EQ(Text(LastBody(), "admin_pwd"), "\"pw\"");
}

// The runs name no target, as the values are asked for when no target supplies them. For each
// secret the test looks at three things: that the screen does not show it, that the warning
// appears or not as expected, and that the definition holds it.
TEST_F(SaasDirectoryKinds, PromptsShowNothingTyped) {
  constexpr const char* kTyped = "Typ3d-Secret-value";
  const std::string typed = std::string(kTyped) + "\n";
  struct Case {
    std::string kind;
    std::vector<std::string> flags;
    // Prompt and reply, in the order the terminal asks; a reply needs its newline to end the
    // entry.
    std::vector<std::pair<std::string, std::string>> answers;
    std::string field;
    bool warning;
  };
  // The flags leave out just the values to be typed. In the rdp and rabbitmq rows and one
  // artifactory row that includes the admin name, asked before the password. A user name given as
  // a flag draws the warning for artifactory but not for ping (-s adm) or chef (-c u).
  const std::vector<Case> cases{
      {"github", {"--installation-id", "1", "--github-app-id", "2"}, {{"App private key:", typed}},
       "github_app_private_key", false},
      {"ldap", {"--user-dn", "u", "--ldap-url", "l", "--bind-dn", "b"}, {{"password for bind DN:", typed}},
       "ldap_bind_password", false},
      {"rdp", {"-g", "G", "-r", "h"},
       {{"RDP Admin name:", "adm\n"}, {"RDP Admin password:", typed}}, "admin_pwd", false},
      {"rabbitmq", {"-c", ".*", "-w", ".*", "-r", ".*", "-s", "http://r"},
       {{"RabbitMQ server user:", "adm\n"}, {"RabbitMQ server password:", typed}}, "rabbitmq_server_password", false},
      // A flag admin name warns even when the password is typed.
      {"artifactory", {"-s", "s", "-a", "a", "-b", "u", "-r", "adm"}, {{"Admin API Key/Password:", typed}},
       "artifactory_admin_apikey", true},
      {"artifactory", {"-s", "s", "-a", "a", "-b", "u"}, {{"Admin name:", "adm\n"}, {"Admin API Key/Password:", typed}},
       "artifactory_admin_apikey", false},
      {"chef", {"-c", "u", "-s", "https://c", "-g", "o"}, {{"Chef server key:", typed}}, "chef_server_key", false},
      {"ping", {"-g", "CLIENT_CREDENTIALS", "-s", "adm", "--ping-url", "https://93.184.216.34"},
       {{"User Password:", typed}}, "user_password", false},
  };
  for (const auto& c : cases) {
    auto [out, code] = RunOnTerminal(Kind(c.kind, c.flags), Options(), c.answers);
    ASSERT_EQ(code, 0) << c.kind << ": " << out;
    EXPECT_EQ(out.find(kTyped), std::string::npos) << c.kind << ": " << out;
    // Compares two booleans, so a warning that should not be there fails the row just as a missing
    // one does.
    EXPECT_EQ(out.find("[Warning]") != std::string::npos, c.warning) << c.kind << ": " << out;
    // Shows that the typed value was read and sent; without this, a prompt that ignored its input
    // would pass the echo check.
    EXPECT_EQ(Text(LastBody(), c.field), "\"" + std::string(kTyped) + "\"") << c.kind;
  }
}

TEST_F(SaasDirectoryKinds, PingRefusesInternalAddressesWithoutATarget) {
  // The rest of the command is complete and valid, which leaves the URL as the one reason for a
  // refusal.
  const std::vector<std::string> rest{"-g", "CLIENT_CREDENTIALS", "-s", "admin", "-p", "pw"};
  // Loopback, two private IPv4 ranges (one with a port), the IPv4 link-local range, then loopback
  // and link-local in IPv6. They are address literals, so the test needs no name lookup. The IPv6
  // ones are in brackets, as a URL requires.
  for (const std::string url : {"https://127.0.0.1", "https://10.1.2.3", "https://192.168.0.9:9999",
                                "https://169.254.169.254", "https://[::1]", "https://[fe80::1]"}) {
    // A fresh copy per round, so that one --ping-url at a time is on the command line.
    std::vector<std::string> flags = rest;
    flags.insert(flags.end(), {"--ping-url", url});
    auto r = Run(Kind("ping", flags));
    EXPECT_EQ(r.exitCode, 1) << url;
    EXPECT_NE(r.err.find("invalid PingFederate URL"), std::string::npos) << url << ": " << r.err;
  }
  // Has to stand before the creates below, which are accepted and would be counted.
  EXPECT_EQ(Sent(), 0u);
  // With a target the URL is not examined; a flag password warns, the flat
  // command too.
  auto t = Run(Kind("ping", {"-g", "CLIENT_CREDENTIALS", "--target-name", "t", "--ping-url", "https://127.0.0.1"}));
  ASSERT_EQ(t.exitCode, 0) << t.err;
  EXPECT_EQ(Text(LastBody(), "ping_url"), "\"https://127.0.0.1\"");
  // The flat command gets the same flags as the refused runs above, with a public address in place
  // of the internal one.
  std::vector<std::string> flat{"gateway-create-producer-ping", "--name", "/s/p", "--ping-url", "https://93.184.216.34"};
  flat.insert(flat.end(), rest.begin(), rest.end());
  auto f = Run(Cmd(flat, {}));
  ASSERT_EQ(f.exitCode, 0) << f.err;
  EXPECT_TRUE(f.out.starts_with(std::string(kWarning) + "Producer /s/p successfully created")) << f.out;
}

TEST_F(SaasDirectoryKinds, VenafiNeverWarns) {
  // Without a target the API key is required, and given as a flag it draws no warning, unlike the
  // secrets given as flags to github, ldap or rdp.
  auto r = Run(Kind("venafi", {"-z", "z", "--venafi-api-key", "api-key-value"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("[Warning]"), std::string::npos) << r.out;
  // The key still reaches the definition, so the missing warning does not come from the flag being
  // ignored.
  EXPECT_EQ(Text(LastBody(), "venafi_api_key"), "\"api-key-value\"");
  // The flat command's name has certificate-automation where the group command says venafi. It
  // updates /db/ds, the secret the platform is seeded with, so the lookup succeeds.
  auto flat = Run(Cmd({"gateway-update-producer-certificate-automation", "--name", "/db/ds", "--target-name", "t",
                       "-z", "z"},
                      {}));
  ASSERT_EQ(flat.exitCode, 0) << flat.err;
  // An update goes out as a PUT, so LastBody would not find it. The folder default is filled in
  // for an update as well as for a create.
  EXPECT_EQ(Text(Body(gw_->Requests("PUT").back()), "venafi_auto_generated_folder"), "\"cert_automation,omitempty\"");
}

TEST_F(SaasDirectoryKinds, RabbitMqRemoteAccessAndWarning) {
  auto r = Run(Kind("rabbitmq", {"-c", ".*", "-w", ".*", "-r", ".*", "-s", "http://r", "-a", "adm", "-p", "pw"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kWarning)) << r.out;
  // With no secure-access flag the block is left out, rather than sent empty.
  EXPECT_EQ(LastBlock(), "<absent>");
  // The URL is what makes this pass: a bad-input row enables remote access without it and expects
  // a missing host.
  auto web = Run(Kind("rabbitmq", {"-c", ".*", "-w", ".*", "-r", ".*", "--target-name", "t", "--secure-access-enable",
                                   "true", "--secure-access-url", "https://mq", "--secure-access-web-browsing"}));
  ASSERT_EQ(web.exitCode, 0) << web.err;
  EXPECT_EQ(web.out.find("[Warning]"), std::string::npos) << web.out;
  // --secure-access-web-browsing appears as isolated, and is_web is true though
  // --secure-access-web was not given.
  EXPECT_EQ(LastBlock(), R"({"enable":true,"is_web":true,"isolated":true,"url":"https://mq"})");
}

TEST_F(SaasDirectoryKinds, DockerhubNeverWarnsAndUpdatesRebuildTheScopes) {
  auto r = Run(Kind("dockerhub", {"--dockerhub-username", "u", "--dockerhub-password", "pw"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("[Warning]"), std::string::npos) << r.out;
  EXPECT_EQ(Text(LastBody(), "password"), "\"pw\"");
  // Without --dockerhub-token-scopes the field is left out and not sent as an empty list.
  EXPECT_EQ(Text(LastBody(), "scopes"), "<absent>");
  auto flat = Run(Cmd({"gateway-update-producer-dockerhub", "--name", "/db/ds", "--target-name", "t"}, {}));
  ASSERT_EQ(flat.exitCode, 0) << flat.err;
  // An update without the scopes flag leaves the field out in the same way as a create.
  EXPECT_EQ(Text(Body(gw_->Requests("PUT").back()), "scopes"), "<absent>");
}

}  // namespace
}  // namespace morvelin::e2e
