// The help of the dynamic-secret create and update commands of every kind beside those of
// command_help_dynamic_secrets_test.cpp: each kind's own flags in their order, with their short
// names, defaults and required marks, between the common leading flags and the closing ones.
// An update form differs from its create by the description and --new-name.
#include "command_help.h"

namespace morvelin::e2e {
namespace {
// The cloud accounts: Azure, GCP, AliCloud and Google Workspace.
TEST_F(CommandHelp, DynamicSecretCloudKinds) {
  // Each entry pairs the words of one command with the help text expected for it. The raw literal
  // uses the delimiter h, so quotes and parentheses inside stand unescaped, and the description
  // starts right after the opening parenthesis so that no blank line precedes it. The text column
  // follows the longest flag of that command: for azure, six leading characters plus the 45 of
  // --password-policy-contains-special-characters make 51, and a gap of three puts the text after
  // 54. A longer flag therefore moves every row of its entry. The star of a required flag takes
  // the last blank of the gap, so its text stays aligned.
  ExpectHelp({
      {{"dynamic-secret", "create", "azure"},
       R"h(Creates Azure AD dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
      --azure-user-portal-access[=false]              Enable Azure AD user portal access
      --azure-user-programmatic-access[=false]        Enable Azure AD user programmatic access
      --azure-app-obj-id                              Azure App Object Id (required if selected programmatic access)
      --azure-user-principal-name                     User Principal Name (required if selected Portal access)
      --azure-user-group-obj-id                       User Group Object Id
      --azure-administrative-unit                     Azure Administrative Unit (relevant only with portal access)
      --azure-user-role-template-id                   User Role Template Id
      --producer-encryption-key-name                  Dynamic producer encryption key
      --fixed-user-only[=false]                       Fixed user
      --fixed-user-claim-keyname                      FixedUserClaimKeyname
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
      --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-web[=true]                      Enable Web Trellant
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "gcp"},
       R"h(Creates Google Cloud Provider (GCP) dynamic secret

Options:

      --skip-dry-run                           If set, dry-run will be skipped [true/false]
  -n, --name                                  *Dynamic secret name
      --input-rule                             Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                            Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                            Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                        Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                       Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                            Name of an existing target
  -t, --gcp-cred-type[=token]                  Credentials type, options are [token, key]
      --access-type[=sa]                       Access type, options are [sa, external]
      --gcp-token-scopes                       Access token scopes list, e.g. scope1,scope2
      --gcp-key-algo                           Service account key algorithm, e.g. KEY_ALG_RSA_1024
      --user-ttl[=60m]                         User TTL (<=60m for access token)
      --producer-encryption-key-name           Dynamic producer encryption key
  -s, --service-account-type[=fixed]           The type of the gcp dynamic secret, options are [fixed, dynamic]
  -e, --gcp-sa-email                           The email of the fixed service account to generate keys or tokens for
      --role-binding                           Role binding definitions in json format
      --role-names                             Comma-separated list of GCP roles to assign to the user
      --fixed-user-claim-keyname[=ext_email]   For externally provided users, denotes the key-name of IdP claim to extract the username from
      --gcp-project-id                         GCP Project ID override for dynamic secret operations
      --custom-username-template               Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]    Gateway URL (Configuration Management port)
      --tag                                    Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                     Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                   Enable/Disable trellant, [true/false]
      --secure-access-url                      Destination URL to inject secrets.
      --secure-access-web-browsing             Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-delay                    The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                            Description of the object
      --delete-protection                      Protection from accidental deletion of this object, [true/false]
      --profile, --token                       Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                              The universal identity token, Required only for universal_identity authentication
  -h, --help                                   display help information
      --json[=false]                           Set output format to JSON
      --jq-expression                          JQ expression to filter result output
      --no-creds-cleanup[=false]               Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "alicloud"},
       R"h(Creates AliCloud dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
      --alicloud-access-mode                          The types of credentials to retrieve from AliCloud. Options:[ram_user,assume_role]
      --alicloud-user-policies                        Policy references (System:Name or Custom:Name), comma separated
      --alicloud-user-inline-policy                   RAM policy document created for each RAM user (JSON text, or @ and a file path)
      --alicloud-user-groups                          RAM group name(s), comma separated
      --alicloud-user-programmatic-access[=true]      Create an access key for the RAM user
      --alicloud-user-console-access[=false]          Create a console login for the RAM user
      --alicloud-role-arns                            RAM role ARNs for assume_role, comma separated
      --alicloud-external-id                          The external ID of the roles' trust policy
      --alicloud-session-policy                       Session policy document (JSON text) that limits an assume_role session
      --alicloud-set-source-identity[=false]          Send the requester's identity as the session's source identity
      --alicloud-site[=international]                 Site of the account: international or china
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "google-workspace"},
       R"h(Creates Google Workspace dynamic secret

Options:

      --skip-dry-run                           If set, dry-run will be skipped [true/false]
  -n, --name                                  *Dynamic secret name
      --input-rule                             Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                            Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                            Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                        Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                       Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
  -a, --access-mode                           *Access mode, options are [group, role]
      --target-name                            Name of an existing target
  -d, --admin-email                           *Admin user email
      --group-email                            A group email, relevant only for group access-mode
      --group-role                             Group role, options are [OWNER, MANAGER, MEMBER], relevant only for group access-mode
      --role-name                              Name of the admin role to assign to the user, relevant only for role access-mode
      --role-scope[=CUSTOMER]                  The scope of the admin role, options are [CUSTOMER, ORG_UNIT], relevant only for role access-mode
      --fixed-user-claim-keyname[=ext_email]   For externally provided users, denotes the key-name of IdP claim to extract the username from
  -u, --gateway-url[=http://localhost:8000]    Gateway URL (Configuration Management port)
      --user-ttl[=60m]                         User TTL
      --producer-encryption-key-name           Dynamic producer encryption key
  -t, --tag                                    Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                     Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                   Enable/Disable trellant, [true/false]
      --secure-access-url                      Destination URL to inject secrets.
      --secure-access-web-browsing             Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-web[=true]               Enable Web Trellant
      --secure-access-delay                    The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                            Description of the object
      --delete-protection                      Protection from accidental deletion of this object, [true/false]
      --profile, --token                       Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                              The universal identity token, Required only for universal_identity authentication
  -h, --help                                   display help information
      --json[=false]                           Set output format to JSON
      --jq-expression                          JQ expression to filter result output
      --no-creds-cleanup[=false]               Do not clean local temporary expired creds
)h"},
  });
}

// The Kubernetes clusters: native, EKS and GKE.
TEST_F(CommandHelp, DynamicSecretKubernetesKinds) {
  // The three kinds share most flags but not their defaults: --user-ttl is 15m for eks and 60m for
  // k8s and gke, so a row can't be copied between entries unchecked. Only k8s has
  // --custom-username-template, the web browsing and proxy flags and the dashboard URL, and only
  // eks has --eks-assume-role. In all three the widest row has 43 characters, as in 6 + 13 for
  // --gateway-url + 24 for its bracketed default, which puts the text after 46.
  // --secure-access-allow-port-forwarding has the same width, so shortening the gateway default
  // alone would not move the column.
  ExpectHelp({
      {{"dynamic-secret", "create", "k8s"},
       R"h(Creates Native Kubernetes Service dynamic secret

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --k8s-service-account-type[=fixed]      K8S service account type [fixed, dynamic]
  -s, --k8s-service-account                   K8S ServiceAccount to extract token from
      --k8s-namespace[=default]               K8S Namespace where the ServiceAccount exists
      --k8s-allowed-namespaces[=*]            Comma-separated list of allowed K8S namespaces for the generated ServiceAccount (relevant only for k8s-service-account-type=dynamic)
      --k8s-predefined-role-name              The pre-existing Role or ClusterRole name to bind the generated ServiceAccount to (relevant only for k8s-service-account-type=dynamic)
      --k8s-predefined-role-type              Specifies the type of the pre-existing K8S role [Role, ClusterRole] (relevant only for k8s-service-account-type=dynamic)
      --k8s-rolebinding-yaml-def              Path to yaml file that contains definitions of K8S role and role binding (relevant only for k8s-service-account-type=dynamic)
      --k8s-rolebinding-yaml-data             Content of the yaml in a Base64 format (relevant only for k8s-service-account-type=dynamic)
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=60m]                        User TTL
      --custom-username-template              Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                  Enable/Disable trellant, [true/false]
      --secure-access-cluster-endpoint        The K8s cluster endpoint URL
      --secure-access-allow-port-forwarding   Enable Port forwarding while using CLI access
      --secure-access-certificate-issuer      Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                     Enable Web Trellant
      --secure-access-web-browsing            Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy               Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-dashboard-url           The K8s dashboard url
      --secure-access-delay                   The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "eks"},
       R"h(Creates Amazon Elastic Kubernetes Service (Amazon EKS) dynamic secret

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --eks-assume-role                       IAM assume role
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=15m]                        User TTL
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                  Enable/Disable trellant, [true/false]
      --secure-access-cluster-endpoint        The K8s cluster endpoint URL
      --secure-access-allow-port-forwarding   Enable Port forwarding while using CLI access
      --secure-access-certificate-issuer      Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                     Enable Web Trellant
      --secure-access-delay                   The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "gke"},
       R"h(Creates Google Kubernetes Engine (GKE) dynamic secret

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=60m]                        User TTL
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                  Enable/Disable trellant, [true/false]
      --secure-access-cluster-endpoint        The K8s cluster endpoint URL
      --secure-access-allow-port-forwarding   Enable Port forwarding while using CLI access
      --secure-access-certificate-issuer      Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                     Enable Web Trellant
      --secure-access-delay                   The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
  });
}

// The SQL databases beside MySQL: PostgreSQL, Redshift, SQL Server, HANA and Oracle.
TEST_F(CommandHelp, DynamicSecretSqlKinds) {
  // A default is printed in brackets behind its flag and counts towards the column width, so a
  // long SQL default pushes out every row of its entry. For mssql the creation statement row has 6
  // + 27 + 58 = 91 characters, and the text starts after 94. Oracle prints no default for its
  // statements and falls back to the 54 set by the longest password flag. The double braces are
  // literal parts of the expected text, and their names differ: redshift has {{username}} where
  // postgresql, mssql and hanadb have {{name}}. The key flag is --enc-key-name for postgresql and
  // redshift, --producer-encryption-key-name for the rest.
  ExpectHelp({
      {{"dynamic-secret", "create", "postgresql"},
       R"h(Creates PostgreSQL dynamic secret

Options:

      --skip-dry-run                                                                                                                                                                                                                         If set, dry-run will be skipped [true/false]
  -n, --name                                                                                                                                                                                                                                *Dynamic secret name
      --input-rule                                                                                                                                                                                                                           Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                                                                                                                                                                                                          Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                                                                                                                                                                                                          Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                                                                                                                                                                                                      Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                                                                                                                                                                                                     Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                                                                                                                                                                                                          Name of existing target to use in dynamic secret creation
      --postgresql-statements[=CREATE USER "{{name}}" WITH PASSWORD '{{password}}';GRANT SELECT ON ALL TABLES IN SCHEMA public TO "{{name}}";GRANT CONNECT ON DATABASE postgres TO "{{name}}";GRANT USAGE ON SCHEMA public TO "{{name}}";]   PostgreSQL Creation statements
      --postgresql-revoke-statement[=REASSIGN OWNED BY "{{name}}" TO {{userHost}}; DROP OWNED BY "{{name}}"; select pg_terminate_backend(pid) from pg_stat_activity where usename = '{{name}}'; DROP USER "{{name}}";]                       PostgreSQL Revocation statements
      --enc-key-name                                                                                                                                                                                                                         Dynamic producer encryption key
      --user-ttl[=60m]                                                                                                                                                                                                                       User TTL
      --custom-username-template                                                                                                                                                                                                             Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]                                                                                                                                                                                                  Gateway URL (Configuration Management port)
  -t, --tag                                                                                                                                                                                                                                  Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                                                                                                                                                                                                   Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                                                                                                                                                                                                                      The length of the password to be generated
      --password-policy-contains-capital-letters                                                                                                                                                                                             Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters                                                                                                                                                                                               Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers                                                                                                                                                                                                     Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters                                                                                                                                                                                          Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                                                                                                                                                                                                                 Enable/Disable trellant, [true/false]
      --secure-access-certificate-issuer                                                                                                                                                                                                     Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                                                                                                                                                                                                                   Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-db-name                                                                                                                                                                                                                The DB name (relevant only for DB)
      --secure-access-db-schema                                                                                                                                                                                                              The DB schema
      --secure-access-web                                                                                                                                                                                                                    Enable Web Trellant
      --secure-access-delay                                                                                                                                                                                                                  The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                                                                                                                                                                                                                          Description of the object
      --delete-protection                                                                                                                                                                                                                    Protection from accidental deletion of this object, [true/false]
      --profile, --token                                                                                                                                                                                                                     Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                                                                                                                                                                                            The universal identity token, Required only for universal_identity authentication
  -h, --help                                                                                                                                                                                                                                 display help information
      --json[=false]                                                                                                                                                                                                                         Set output format to JSON
      --jq-expression                                                                                                                                                                                                                        JQ expression to filter result output
      --no-creds-cleanup[=false]                                                                                                                                                                                                             Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "redshift"},
       R"h(Creates Redshift dynamic secret

Options:

      --skip-dry-run                                                                                                                                    If set, dry-run will be skipped [true/false]
  -n, --name                                                                                                                                           *Dynamic secret name
      --input-rule                                                                                                                                      Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                                                                                                                     Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                                                                                                                     Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                                                                                                                 Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                                                                                                                Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                                                                                                                     Name of existing target to use in dynamic secret creation
      --redshift-statements[=CREATE USER "{{username}}" WITH PASSWORD '{{password}}'; GRANT SELECT ON ALL TABLES IN SCHEMA public TO "{{username}}";]   Redshift Creation statements
      --enc-key-name                                                                                                                                    Dynamic producer encryption key
      --user-ttl[=60m]                                                                                                                                  User TTL
      --custom-username-template                                                                                                                        Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]                                                                                                             Gateway URL (Configuration Management port)
  -t, --tag                                                                                                                                             Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                                                                                                              Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                                                                                                                                 The length of the password to be generated
      --password-policy-contains-capital-letters                                                                                                        Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters                                                                                                          Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers                                                                                                                Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters                                                                                                     Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                                                                                                                            Enable/Disable trellant, [true/false]
      --secure-access-host                                                                                                                              Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --description                                                                                                                                     Description of the object
      --delete-protection                                                                                                                               Protection from accidental deletion of this object, [true/false]
      --profile, --token                                                                                                                                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                                                                                                       The universal identity token, Required only for universal_identity authentication
  -h, --help                                                                                                                                            display help information
      --json[=false]                                                                                                                                    Set output format to JSON
      --jq-expression                                                                                                                                   JQ expression to filter result output
      --no-creds-cleanup[=false]                                                                                                                        Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "mssql"},
       R"h(Creates Microsoft SQL Server

Options:

      --skip-dry-run                                                                          If set, dry-run will be skipped [true/false]
  -n, --name                                                                                 *Dynamic secret name
      --input-rule                                                                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                                                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                                                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                                                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                                                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                                                           Name of existing target to use in dynamic secret creation
      --mssql-allowed-db-names                                                                List of databases the user can connect to. Use "*" to allow access to all databases the user defined in the target has permissions for. If not set, the target database will be used
      --mssql-creation-statements[=CREATE LOGIN [{{name}}] WITH PASSWORD = '{{password}}';]   MSSQL Creation statements
      --mssql-revocation-statements[=DROP LOGIN [{{name}}];]                                  MSSQL Revocation statements
      --producer-encryption-key-name                                                          Dynamic producer encryption key
      --user-ttl[=60m]                                                                        User TTL
      --custom-username-template                                                              Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]                                                   Gateway URL (Configuration Management port)
  -t, --tag                                                                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                                                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                                                                       The length of the password to be generated
      --password-policy-contains-capital-letters                                              Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters                                                Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers                                                      Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters                                           Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                                                                  Enable/Disable trellant, [true/false]
      --secure-access-certificate-issuer                                                      Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                                                                    Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-db-name                                                                 The DB name (relevant only for DB)
      --secure-access-db-schema                                                               The DB schema
      --secure-access-web                                                                     Enable Web Trellant
      --secure-access-delay                                                                   The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                                                                           Description of the object
      --delete-protection                                                                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                                                                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                                                                  display help information
      --json[=false]                                                                          Set output format to JSON
      --jq-expression                                                                         JQ expression to filter result output
      --no-creds-cleanup[=false]                                                              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "hanadb"},
       R"h(Creates HanaDB dynamic secret

Options:

      --skip-dry-run                                                                                                    If set, dry-run will be skipped [true/false]
  -n, --name                                                                                                           *Dynamic secret name
      --input-rule                                                                                                      Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                                                                                     Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                                                                                     Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                                                                                 Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                                                                                Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                                                                                     Name of existing target to use in dynamic secret creation
      --hanadb-creation-statements[=CREATE USER {{name}} PASSWORD "{{password}}"; GRANT "MONITOR ADMIN" TO {{name}};]   HanaDb Creation statements
      --hanadb-revocation-statements[=DROP USER {{name}};]                                                              HanaDb Revocation statements
      --producer-encryption-key-name                                                                                    Dynamic producer encryption key
      --user-ttl[=60m]                                                                                                  User TTL
      --custom-username-template                                                                                        Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]                                                                             Gateway URL (Configuration Management port)
  -t, --tag                                                                                                             Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                                                                              Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                                                                                                 The length of the password to be generated
      --password-policy-contains-capital-letters                                                                        Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters                                                                          Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers                                                                                Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters                                                                     Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                                                                                            Enable/Disable trellant, [true/false]
      --secure-access-certificate-issuer                                                                                Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                                                                                              Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-db-name                                                                                           The DB name (relevant only for DB)
      --secure-access-db-schema                                                                                         The DB schema
      --secure-access-web                                                                                               Enable Web Trellant
      --description                                                                                                     Description of the object
      --delete-protection                                                                                               Protection from accidental deletion of this object, [true/false]
      --profile, --token                                                                                                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                                                                       The universal identity token, Required only for universal_identity authentication
  -h, --help                                                                                                            display help information
      --json[=false]                                                                                                    Set output format to JSON
      --jq-expression                                                                                                   JQ expression to filter result output
      --no-creds-cleanup[=false]                                                                                        Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "oracledb"},
       R"h(Creates Oracle DB dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --oracle-statements                             Oracle Creation statements
      --oracle-revocation-statements                  Oracle Revocation statements
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable[=false]                  Enable/Disable trellant [true/false]
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                            Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-web                             Enable Web Trellant
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
  });
}

// Cassandra, Aerospike, Snowflake and MongoDB.
TEST_F(CommandHelp, DynamicSecretDataStoreKinds) {
  // The position of the password flags depends on the kind: cassandra and aerospike list them
  // before --gateway-url, snowflake and mongodb after --item-custom-fields. Since the order of
  // rows is part of the expected text, moving a group to match its neighbour changes the
  // expectation. --user-ttl shows three cases: 60m for cassandra and mongodb, 24h for snowflake,
  // and no bracket at all for aerospike, which means that the help prints no default there.
  // Aerospike also has no --tag row. An empty JSON array is still printed as a default, hence
  // --mongodb-roles[=[]] with doubled closing brackets.
  ExpectHelp({
      {{"dynamic-secret", "create", "cassandra"},
       R"h(Create Cassandra dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --cassandra-statements                          Cassandra Creation statements
      --user-ttl[=60m]                                User TTL
      --producer-encryption-key-name                  Dynamic producer encryption key
      --custom-username-template                      Customize how temporary usernames are generated using a template
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "aerospike"},
       R"h(Creates an Aerospike dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --aerospike-roles                               Aerospike roles. Specify multiple values by repeating the flag or by sending a JSON array.
      --user-ttl                                      User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "snowflake"},
       R"h(Creates Snowflake dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --role                                          User role
      --warehouse                                     Warehouse name
      --auth-mode[=password]                          The authentication mode for the temporary user [password/key]
      --key-algo[=RSA2048]                            Key algorithm of the temporary user's key pair, for the key mode [RSA2048/RSA3072/RSA4096]
      --user-ttl[=24h]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "mongodb"},
       R"h(Creates a MongoDB/MongoDB Atlas dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --mongodb-name                                  MongoDB Name
      --mongodb-roles[=[]]                            MongoDB Roles (e.g. MongoDB:[{role:readWrite, db: sales}], MongoDB Atlas:[{roleName : readWrite, databaseName: sales}])
      --mongodb-custom-data                           MongoDB custom data (JSON object stored with each temporary user)
      --mongodb-scopes                                MongoDB Atlas scopes: a JSON scope object or an array of them, each with name and type [CLUSTER/DATA_LAKE/STREAM]
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                            Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-delay                           The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
  });
}

// The hosted services: GitHub, GitLab, OpenAI, RabbitMQ, Artifactory, Docker Hub and Chef.
TEST_F(CommandHelp, DynamicSecretHostedServiceKinds) {
  // Short names belong to a single command, so the same letter stands for different flags: -r is
  // the repositories of github and the read permission of rabbitmq, -s the token scope of
  // artifactory and the server URL of chef. A flag without a short name is indented by six
  // characters, the width of a short name with its comma, so the long names line up. The lifetime
  // flag also changes its name: --token-ttl for github, --ttl for gitlab and --user-ttl for the
  // others. Artifactory stars its scope and audience besides the name, and lists both ahead of
  // --target-name.
  ExpectHelp({
      {{"dynamic-secret", "create", "github"},
       R"h(Creates Github dynamic secret that support tokens creation with fixed ttl of 60 minutes.

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --installation-id                       GitHub application installation id
      --installation-organization             Optional, mutually exclusive with installation id, GitHub organization name
      --installation-repository               Optional, mutually exclusive with installation id, GitHub repository '<owner>/<repo-name>'
      --target-name                           Name of an existing target
  -p, --token-permissions                     Optional - installation token's allowed permissions, as key=value pairs or a JSON object
  -r, --token-repositories                    Optional - installation token's allowed repositories
      --token-ttl[=60m]                       Token TTL
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "gitlab"},
       R"h(Creates Gitlab dynamic secret.

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --gitlab-access-type                    Gitlab access token type [project,group]
      --project-name                          Gitlab project name, required for access-type=project
      --group-name                            Gitlab group name, required for access-type=group
      --gitlab-role[=GuestPermissions]        Gitlab role
      --gitlab-token-scopes                   Comma-separated list of access token scopes to grant
      --ttl[=60m]                             Access Token TTL
      --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "openai"},
       R"h(Creates OpenAI dynamic secret

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --project-id                            OpenAI project ID
      --user-ttl[=60m]                        User TTL
      --producer-encryption-key-name          Dynamic producer encryption key
      --custom-username-template              Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "rabbitmq"},
       R"h(Creates RabbitMQ dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
  -c, --rabbitmq-user-conf-permission                 User configuration permission
  -w, --rabbitmq-user-write-permission                User write permission
  -r, --rabbitmq-user-read-permission                 User read permission
      --rabbitmq-user-vhost                           User Virtual Host
      --rabbitmq-user-tags                            User Tags, comma-separated
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-web[=true]                      Enable Web Trellant
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "artifactory"},
       R"h(Creates Artifactory dynamic secret

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
  -s, --artifactory-token-scope              *Token scope provided as a space-separated list, for example: member-of-groups:readers
  -a, --artifactory-token-audience           *A space-separated list of the other instances or services that should accept this token.
      --target-name                           Name of an existing target
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=60m]                        User TTL
      --custom-username-template              Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "dockerhub"},
       R"h(Creates a Dockerhub dynamic secret

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --dockerhub-token-scopes                Access token scopes list (comma-separated) to give the created dynamic secret. Valid options are in 'repo:admin', 'repo:write', 'repo:read', 'repo:public_read'
      --user-ttl[=60m]                        User TTL (<=60m for access token)
      --producer-encryption-key-name          Dynamic producer encryption key
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "chef"},
       R"h(Creates Chef dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
  -c, --chef-server-username                          Server username
  -y, --chef-server-key                               Server key
  -s, --chef-server-url                               Server URL
  -g, --chef-orgs                                     Organizations
      --skip-ssl[=false]                              Skip SSL
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
  });
}

// LDAP, RDP, Venafi and Ping.
TEST_F(CommandHelp, DynamicSecretDirectoryAndCertificateKinds) {
  // The ldap and rdp entries look alike but tie --fixed-user-claim-keyname to different switches,
  // --external-username and --fixed-user-only, and the text of the flag names the switch of its
  // own kind. The venafi lifetime default is 2160h, which its text also gives as 129600m, that is
  // 90 days, against 60m for the other three. Ping has the widest row in its authentication type:
  // 6 + 33 + 16 for the bracketed CLIENT_SECRET make 55, so its text starts after 58. There -t
  // belongs to that flag, and --tag has no short name.
  ExpectHelp({
      {{"dynamic-secret", "create", "ldap"},
       R"h(Creates LDAP dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
      --user-dn                                       User Base DN
      --group-dn                                      Group DN which the temporary user should be added
      --user-attribute                                LDAP User Attribute
      --external-username[=false]                     Externally provided username [true/false]
      --fixed-user-claim-keyname[=ext_username]       For externally provided users, denotes the key-name of IdP claim to extract the username from (relevant only for external-username=true)
      --token-expiration                              Token expiration in seconds
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
      --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-rdp-domain                      Required when the Dynamic Secret is used for a domain user
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rd-gateway-server               RD Gateway server
      --secure-access-delay                           The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "rdp"},
       R"h(Creates RDP dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
  -g, --rdp-user-groups                               RDP UserGroup name(s). Multiple values should be separated by comma
      --fixed-user-only[=false]                       Allow access using externally (IdP) provided username [true/false]
      --block-parent-target-access                    Require a linked target host to retrieve the dynamic secret [true/false]
      --fixed-user-claim-keyname[=ext_username]       For externally provided users, denotes the key-name of IdP claim to extract the username from (relevant only for fixed-user-only=true)
      --producer-encryption-key-name                  Dynamic producer encryption key
      --warn-user-before-expiration                   Minutes before the user expires at which the user is warned
      --allow-user-extend-session                     Interval in minutes at which the user may extend the session
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-rdp-domain                      Required when the Dynamic Secret is used for a domain user
      --secure-access-rdp-user                        Override the RDP Domain username
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rd-gateway-server               RD Gateway server
      --secure-access-allow-external-user             Allow providing external user for a domain users
      --secure-access-delay                           The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "venafi"},
       R"h(Creates a Venafi dynamic secret to create certificates generated by Venafi or monitored by Venafi and generated by Morvelin PKI

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
  -z, --venafi-zone                           Venafi Zone
      --venafi-api-key                        Venafi API key
      --venafi-use-tpp                        Venafi using TPP, When connecting to TPP this flag is required
      --venafi-access-token                   Venafi Access Token to use to access the TPP environment (Relevant when using TPP)
      --venafi-refresh-token                  Venafi Refresh Token to use when the Access Token is expired (Relevant when using TPP)
      --venafi-client-id[=morvelin]           Venafi Client ID that was used when the access token was generated
      --venafi-baseurl                        Venafi Baseurl
      --sign-using-morvelin-pki               Use Morvelin PKI issuer to sign the certificate, creating certificates using Morvelin PKI
      --root-first-in-chain                   Root first in chain
      --store-private-key                     Should store private key, store private key in Morvelin
      --auto-generated-folder                 Auto generated folder
      --signer-key-name                       Signer key name
      --allowed-domains                       Allowed domains
      --allow-subdomains                      Allow subdomains
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=2160h]                      User TTL in time.Duration format (2160h / 129600m / etc...). When using sign-using-morvelin-pki certificates created will have this validity period, otherwise the user-ttl is taken from the Validity Period field of the Zone's' Issuing Template
      --admin-creds-rotation                  Automatic admin credentials rotation
      --admin-creds-rotation-interval         Admin credentials rotation interval (days)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "create", "ping"},
       R"h(Creates Ping Federate dynamic secret

Options:

      --skip-dry-run                                      If set, dry-run will be skipped [true/false]
  -n, --name                                             *Dynamic secret name
      --input-rule                                        Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                       Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                       Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                   Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                  Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                       Name of an existing target
  -t, --ping-client-authentication-type[=CLIENT_SECRET]   OAuth Client Authentication Type [CLIENT_SECRET, PRIVATE_KEY_JWT, CLIENT_TLS_CERTIFICATE]
      --ping-issuer-dn                                    Issuer DN of trusted CA certificate that imported into Ping Federate server. You may select "Trust Any" to trust all the existing issuers in Ping Federate server. Should be used along with ping-cert-subject-dn (relevant for CLIENT_TLS_CERTIFICATE)
      --ping-cert-subject-dn                              The subject DN of the client certificate. If no explicit value is given, the producer will create CA certificate and matched client certificate and return it as value. Used in conjunction with ping-issuer-dn (relevant for CLIENT_TLS_CERTIFICATE)
  -f, --ping-enforce-replay-prevention[=false]            Determines whether PingFederate requires a unique signed JWT from the client for each action (relevant for PRIVATE_KEY_JWT) [true/false]
      --ping-jwks                                         Base64-encoded JSON Web Key Set (relevant for PRIVATE_KEY_JWT). If no value is given, the producer creates the keys and a signed JWT and returns them as the value
      --ping-jwks-url                                     The URL of the JSON Web Key Set (relevant for PRIVATE_KEY_JWT)
      --ping-signing-algo                                 The signing algorithm that the client must use to sign its request objects [RS256,RS384,RS512,ES256,ES384,ES512,PS256,PS384,PS512] If empty, any is allowed (relevant for PRIVATE_KEY_JWT)
  -g, --ping-grant-types                                  List of OAuth client grant types [IMPLICIT, AUTHORIZATION_CODE, CLIENT_CREDENTIALS, TOKEN_EXCHANGE, REFRESH_TOKEN, ASSERTION_GRANTS, RESOURCE_OWNER_CREDENTIALS]. If no explicit value is given, AUTHORIZATION_CODE will be selected as default.
  -r, --ping-redirect-uris                                List of URIs to which the OAuth authorization server may redirect the resource owner's user agent after authorization is obtained. At least one redirection URI is required for the AUTHORIZATION_CODE and IMPLICIT grant types.
  -d, --ping-atm-id                                       Set a specific Access Token Management (ATM) instance for the created OAuth Client by providing the ATM Id. If no explicit value is given, the default pingfederate server ATM will be set.
  -o, --ping-restricted-scopes                            Limit the OAuth client to specific scopes list
  -e, --producer-encryption-key-name                      Dynamic producer encryption key
      --user-ttl[=60m]                                    The time from dynamic secret creation to expiration.
  -u, --gateway-url[=http://localhost:8000]               Gateway URL (Configuration Management port)
      --tag                                               Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                                       Description of the object
      --delete-protection                                 Protection from accidental deletion of this object, [true/false]
      --profile, --token                                  Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                         The universal identity token, Required only for universal_identity authentication
  -h, --help                                              display help information
      --json[=false]                                      Set output format to JSON
      --jq-expression                                     JQ expression to filter result output
      --no-creds-cleanup[=false]                          Do not clean local temporary expired creds
)h"},
  });
}

// The update forms: the kind's own description, and --new-name after the name.
TEST_F(CommandHelp, DynamicSecretCloudKindUpdates) {
  // In these texts --new-name is the first row, ahead of --skip-dry-run, and it has neither a
  // short name nor a star, while --name keeps its star because it still selects the secret to
  // update. The remaining rows repeat those of the create form in the same order, so a change to a
  // flag of azure, gcp, alicloud or google-workspace has to be made in both tables. The aws entry
  // has no create counterpart in the cloud table above. Its list separators differ by flag: commas
  // for --session-tags, spaces for --transitive-tag-keys.
  ExpectHelp({
      {{"dynamic-secret", "update", "aws"},
       R"h(Updates AWS dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
      --aws-access-mode                               The types of credentials to retrieve from AWS. Options:[iam_user,assume_role]
      --aws-user-policies                             Policy ARN(s). Multiple values should be separated by comma
      --aws-user-groups                               UserGroup name(s). Multiple values should be separated by comma
      --aws-role-arns                                 AWS Role ARNs to be used in the Assume Role operation. Multiple values should be separated by comma
      --aws-external-id                               The external ID of the role trust policy
      --aws-user-console-access[=false]               AWS User console access
      --aws-user-programmatic-access[=true]           Enable AWS User programmatic access
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --session-tags                                  String of Key value session tags comma separated, relevant only for Assumed Role
      --transitive-tag-keys                           String of transitive tag keys space separated, relevant only for Assumed Role
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-aws-account-id                  The AWS account id
      --secure-access-aws-native-cli                  The AWS native cli
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web[=true]                      Enable Web Trellant
      --secure-access-delay                           The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "azure"},
       R"h(Updates Azure AD dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
      --azure-user-portal-access[=false]              Enable Azure AD user portal access
      --azure-user-programmatic-access[=false]        Enable Azure AD user programmatic access
      --azure-app-obj-id                              Azure App Object Id (required if selected programmatic access)
      --azure-user-principal-name                     User Principal Name (required if selected Portal access)
      --azure-user-group-obj-id                       User Group Object Id
      --azure-administrative-unit                     Azure Administrative Unit (relevant only with portal access)
      --azure-user-role-template-id                   User Role Template Id
      --producer-encryption-key-name                  Dynamic producer encryption key
      --fixed-user-only[=false]                       Fixed user
      --fixed-user-claim-keyname                      FixedUserClaimKeyname
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
      --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-web[=true]                      Enable Web Trellant
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "gcp"},
       R"h(Updates Google Cloud Provider (GCP) dynamic secret

Options:

      --new-name                               Dynamic secret New name
      --skip-dry-run                           If set, dry-run will be skipped [true/false]
  -n, --name                                  *Dynamic secret name
      --input-rule                             Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                            Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                            Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                        Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                       Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                            Name of an existing target
  -t, --gcp-cred-type[=token]                  Credentials type, options are [token, key]
      --access-type[=sa]                       Access type, options are [sa, external]
      --gcp-token-scopes                       Access token scopes list, e.g. scope1,scope2
      --gcp-key-algo                           Service account key algorithm, e.g. KEY_ALG_RSA_1024
      --user-ttl[=60m]                         User TTL (<=60m for access token)
      --producer-encryption-key-name           Dynamic producer encryption key
  -s, --service-account-type[=fixed]           The type of the gcp dynamic secret, options are [fixed, dynamic]
  -e, --gcp-sa-email                           The email of the fixed service account to generate keys or tokens for
      --role-binding                           Role binding definitions in json format
      --role-names                             Comma-separated list of GCP roles to assign to the user
      --fixed-user-claim-keyname[=ext_email]   For externally provided users, denotes the key-name of IdP claim to extract the username from
      --gcp-project-id                         GCP Project ID override for dynamic secret operations
      --custom-username-template               Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]    Gateway URL (Configuration Management port)
      --tag                                    Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                     Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                   Enable/Disable trellant, [true/false]
      --secure-access-url                      Destination URL to inject secrets.
      --secure-access-web-browsing             Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-delay                    The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                            Description of the object
      --delete-protection                      Protection from accidental deletion of this object, [true/false]
      --profile, --token                       Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                              The universal identity token, Required only for universal_identity authentication
  -h, --help                                   display help information
      --json[=false]                           Set output format to JSON
      --jq-expression                          JQ expression to filter result output
      --no-creds-cleanup[=false]               Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "alicloud"},
       R"h(Updates AliCloud dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
      --alicloud-access-mode                          The types of credentials to retrieve from AliCloud. Options:[ram_user,assume_role]
      --alicloud-user-policies                        Policy references (System:Name or Custom:Name), comma separated
      --alicloud-user-inline-policy                   RAM policy document created for each RAM user (JSON text, or @ and a file path)
      --alicloud-user-groups                          RAM group name(s), comma separated
      --alicloud-user-programmatic-access[=true]      Create an access key for the RAM user
      --alicloud-user-console-access[=false]          Create a console login for the RAM user
      --alicloud-role-arns                            RAM role ARNs for assume_role, comma separated
      --alicloud-external-id                          The external ID of the roles' trust policy
      --alicloud-session-policy                       Session policy document (JSON text) that limits an assume_role session
      --alicloud-set-source-identity[=false]          Send the requester's identity as the session's source identity
      --alicloud-site[=international]                 Site of the account: international or china
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "google-workspace"},
       R"h(Updates a Google Workspace dynamic secret

Options:

      --new-name                               Dynamic secret New name
      --skip-dry-run                           If set, dry-run will be skipped [true/false]
  -n, --name                                  *Dynamic secret name
      --input-rule                             Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                            Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                            Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                        Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                       Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
  -a, --access-mode                           *Access mode, options are [group, role]
      --target-name                            Name of an existing target
  -d, --admin-email                           *Admin user email
      --group-email                            A group email, relevant only for group access-mode
      --group-role                             Group role, options are [OWNER, MANAGER, MEMBER], relevant only for group access-mode
      --role-name                              Name of the admin role to assign to the user, relevant only for role access-mode
      --role-scope[=CUSTOMER]                  The scope of the admin role, options are [CUSTOMER, ORG_UNIT], relevant only for role access-mode
      --fixed-user-claim-keyname[=ext_email]   For externally provided users, denotes the key-name of IdP claim to extract the username from
  -u, --gateway-url[=http://localhost:8000]    Gateway URL (Configuration Management port)
      --user-ttl[=60m]                         User TTL
      --producer-encryption-key-name           Dynamic producer encryption key
  -t, --tag                                    Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                     Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                   Enable/Disable trellant, [true/false]
      --secure-access-url                      Destination URL to inject secrets.
      --secure-access-web-browsing             Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-web[=true]               Enable Web Trellant
      --secure-access-delay                    The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                            Description of the object
      --delete-protection                      Protection from accidental deletion of this object, [true/false]
      --profile, --token                       Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                              The universal identity token, Required only for universal_identity authentication
  -h, --help                                   display help information
      --json[=false]                           Set output format to JSON
      --jq-expression                          JQ expression to filter result output
      --no-creds-cleanup[=false]               Do not clean local temporary expired creds
)h"},
  });
}

// Covers the update forms of k8s, eks and gke in the order of the create table, so the two tables
// can be compared entry by entry. The help of an update prints the same defaults as that of the
// create, for example fixed for the service account type, default for the namespace and * for the
// allowed namespaces of k8s. A new default for any of them has to be entered in both tests.
TEST_F(CommandHelp, DynamicSecretKubernetesKindUpdates) {
  // The added --new-name row has 6 + 10 = 16 characters, well below the 43 of the widest row, so
  // the text column stays after 46 and the other rows keep the spacing of the create form. When a
  // flag is added to both forms, its row can thus be copied unchanged from one table to the other.
  // Only a flag wider than 43 characters, its default included, would force all rows of that entry
  // to be padded again.
  ExpectHelp({
      {{"dynamic-secret", "update", "k8s"},
       R"h(Updates Native Kubernetes Service dynamic secret

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --k8s-service-account-type[=fixed]      K8S service account type [fixed, dynamic]
  -s, --k8s-service-account                   K8S ServiceAccount to extract token from
      --k8s-namespace[=default]               K8S Namespace where the ServiceAccount exists
      --k8s-allowed-namespaces[=*]            Comma-separated list of allowed K8S namespaces for the generated ServiceAccount (relevant only for k8s-service-account-type=dynamic)
      --k8s-predefined-role-name              The pre-existing Role or ClusterRole name to bind the generated ServiceAccount to (relevant only for k8s-service-account-type=dynamic)
      --k8s-predefined-role-type              Specifies the type of the pre-existing K8S role [Role, ClusterRole] (relevant only for k8s-service-account-type=dynamic)
      --k8s-rolebinding-yaml-def              Path to yaml file that contains definitions of K8S role and role binding (relevant only for k8s-service-account-type=dynamic)
      --k8s-rolebinding-yaml-data             Content of the yaml in a Base64 format (relevant only for k8s-service-account-type=dynamic)
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=60m]                        User TTL
      --custom-username-template              Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                  Enable/Disable trellant, [true/false]
      --secure-access-cluster-endpoint        The K8s cluster endpoint URL
      --secure-access-allow-port-forwarding   Enable Port forwarding while using CLI access
      --secure-access-certificate-issuer      Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                     Enable Web Trellant
      --secure-access-web-browsing            Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy               Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-dashboard-url           The K8s dashboard url
      --secure-access-delay                   The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "eks"},
       R"h(Updates Amazon Elastic Kubernetes Service (Amazon EKS) dynamic secret

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --eks-assume-role                       IAM assume role
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=15m]                        User TTL
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                  Enable/Disable trellant, [true/false]
      --secure-access-cluster-endpoint        The K8s cluster endpoint URL
      --secure-access-allow-port-forwarding   Enable Port forwarding while using CLI access
      --secure-access-certificate-issuer      Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                     Enable Web Trellant
      --secure-access-delay                   The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "gke"},
       R"h(Updates Google Kubernetes Engine (GKE) dynamic secret

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=60m]                        User TTL
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --secure-access-enable                  Enable/Disable trellant, [true/false]
      --secure-access-cluster-endpoint        The K8s cluster endpoint URL
      --secure-access-allow-port-forwarding   Enable Port forwarding while using CLI access
      --secure-access-certificate-issuer      Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                     Enable Web Trellant
      --secure-access-delay                   The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
  });
}

// Repeats the five SQL kinds of the create test, statement defaults included. A change to a
// default statement touches four places at least: the bracketed text in the create and in the
// update entry, and, if that row is the widest of its table, the padding of all other rows in
// both. For postgresql, redshift, mssql and hanadb the creation statement is that widest row, so
// even one added character there moves the whole column. Shortening a revocation statement only
// changes the blanks of its own row.
TEST_F(CommandHelp, DynamicSecretSqlKindUpdates) {
  // Hanadb shows how the column is reached: 6 leading characters, 28 for
  // --hanadb-creation-statements and 83 for the bracketed default make 117, and the text starts
  // after 120. The groups for remote access are not uniform and must be kept per kind: postgresql
  // and mssql end theirs with --secure-access-delay, hanadb has no delay, oracledb has neither
  // delay nor database name and schema, and redshift has only the switch and the host. Oracledb
  // alone prints [=false] behind --secure-access-enable. The text of --target-name speaks of
  // creation in the update forms as well.
  ExpectHelp({
      {{"dynamic-secret", "update", "postgresql"},
       R"h(Updates PostgreSQL dynamic secret

Options:

      --new-name                                                                                                                                                                                                                             Dynamic secret New name
      --skip-dry-run                                                                                                                                                                                                                         If set, dry-run will be skipped [true/false]
  -n, --name                                                                                                                                                                                                                                *Dynamic secret name
      --input-rule                                                                                                                                                                                                                           Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                                                                                                                                                                                                          Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                                                                                                                                                                                                          Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                                                                                                                                                                                                      Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                                                                                                                                                                                                     Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                                                                                                                                                                                                          Name of existing target to use in dynamic secret creation
      --postgresql-statements[=CREATE USER "{{name}}" WITH PASSWORD '{{password}}';GRANT SELECT ON ALL TABLES IN SCHEMA public TO "{{name}}";GRANT CONNECT ON DATABASE postgres TO "{{name}}";GRANT USAGE ON SCHEMA public TO "{{name}}";]   PostgreSQL Creation statements
      --postgresql-revoke-statement[=REASSIGN OWNED BY "{{name}}" TO {{userHost}}; DROP OWNED BY "{{name}}"; select pg_terminate_backend(pid) from pg_stat_activity where usename = '{{name}}'; DROP USER "{{name}}";]                       PostgreSQL Revocation statements
      --enc-key-name                                                                                                                                                                                                                         Dynamic producer encryption key
      --user-ttl[=60m]                                                                                                                                                                                                                       User TTL
      --custom-username-template                                                                                                                                                                                                             Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]                                                                                                                                                                                                  Gateway URL (Configuration Management port)
  -t, --tag                                                                                                                                                                                                                                  Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                                                                                                                                                                                                   Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                                                                                                                                                                                                                      The length of the password to be generated
      --password-policy-contains-capital-letters                                                                                                                                                                                             Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters                                                                                                                                                                                               Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers                                                                                                                                                                                                     Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters                                                                                                                                                                                          Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                                                                                                                                                                                                                 Enable/Disable trellant, [true/false]
      --secure-access-certificate-issuer                                                                                                                                                                                                     Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                                                                                                                                                                                                                   Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-db-name                                                                                                                                                                                                                The DB name (relevant only for DB)
      --secure-access-db-schema                                                                                                                                                                                                              The DB schema
      --secure-access-web                                                                                                                                                                                                                    Enable Web Trellant
      --secure-access-delay                                                                                                                                                                                                                  The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                                                                                                                                                                                                                          Description of the object
      --delete-protection                                                                                                                                                                                                                    Protection from accidental deletion of this object, [true/false]
      --profile, --token                                                                                                                                                                                                                     Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                                                                                                                                                                                            The universal identity token, Required only for universal_identity authentication
  -h, --help                                                                                                                                                                                                                                 display help information
      --json[=false]                                                                                                                                                                                                                         Set output format to JSON
      --jq-expression                                                                                                                                                                                                                        JQ expression to filter result output
      --no-creds-cleanup[=false]                                                                                                                                                                                                             Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "redshift"},
       R"h(Updates Redshift dynamic secret

Options:

      --new-name                                                                                                                                        Dynamic secret New name
      --skip-dry-run                                                                                                                                    If set, dry-run will be skipped [true/false]
  -n, --name                                                                                                                                           *Dynamic secret name
      --input-rule                                                                                                                                      Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                                                                                                                     Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                                                                                                                     Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                                                                                                                 Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                                                                                                                Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                                                                                                                     Name of existing target to use in dynamic secret creation
      --redshift-statements[=CREATE USER "{{username}}" WITH PASSWORD '{{password}}'; GRANT SELECT ON ALL TABLES IN SCHEMA public TO "{{username}}";]   Redshift Creation statements
      --enc-key-name                                                                                                                                    Dynamic producer encryption key
      --user-ttl[=60m]                                                                                                                                  User TTL
      --custom-username-template                                                                                                                        Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]                                                                                                             Gateway URL (Configuration Management port)
  -t, --tag                                                                                                                                             Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                                                                                                              Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                                                                                                                                 The length of the password to be generated
      --password-policy-contains-capital-letters                                                                                                        Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters                                                                                                          Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers                                                                                                                Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters                                                                                                     Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                                                                                                                            Enable/Disable trellant, [true/false]
      --secure-access-host                                                                                                                              Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --description                                                                                                                                     Description of the object
      --delete-protection                                                                                                                               Protection from accidental deletion of this object, [true/false]
      --profile, --token                                                                                                                                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                                                                                                       The universal identity token, Required only for universal_identity authentication
  -h, --help                                                                                                                                            display help information
      --json[=false]                                                                                                                                    Set output format to JSON
      --jq-expression                                                                                                                                   JQ expression to filter result output
      --no-creds-cleanup[=false]                                                                                                                        Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "mssql"},
       R"h(Updates Microsoft SQL Server

Options:

      --new-name                                                                              Dynamic secret New name
      --skip-dry-run                                                                          If set, dry-run will be skipped [true/false]
  -n, --name                                                                                 *Dynamic secret name
      --input-rule                                                                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                                                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                                                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                                                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                                                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                                                           Name of existing target to use in dynamic secret creation
      --mssql-allowed-db-names                                                                List of databases the user can connect to. Use "*" to allow access to all databases the user defined in the target has permissions for. If not set, the target database will be used
      --mssql-creation-statements[=CREATE LOGIN [{{name}}] WITH PASSWORD = '{{password}}';]   MSSQL Creation statements
      --mssql-revocation-statements[=DROP LOGIN [{{name}}];]                                  MSSQL Revocation statements
      --producer-encryption-key-name                                                          Dynamic producer encryption key
      --user-ttl[=60m]                                                                        User TTL
      --custom-username-template                                                              Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]                                                   Gateway URL (Configuration Management port)
  -t, --tag                                                                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                                                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                                                                       The length of the password to be generated
      --password-policy-contains-capital-letters                                              Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters                                                Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers                                                      Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters                                           Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                                                                  Enable/Disable trellant, [true/false]
      --secure-access-certificate-issuer                                                      Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                                                                    Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-db-name                                                                 The DB name (relevant only for DB)
      --secure-access-db-schema                                                               The DB schema
      --secure-access-web                                                                     Enable Web Trellant
      --secure-access-delay                                                                   The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                                                                           Description of the object
      --delete-protection                                                                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                                                                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                                                                  display help information
      --json[=false]                                                                          Set output format to JSON
      --jq-expression                                                                         JQ expression to filter result output
      --no-creds-cleanup[=false]                                                              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "hanadb"},
       R"h(Updates HanaDB dynamic secret

Options:

      --new-name                                                                                                        Dynamic secret New name
      --skip-dry-run                                                                                                    If set, dry-run will be skipped [true/false]
  -n, --name                                                                                                           *Dynamic secret name
      --input-rule                                                                                                      Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                                                                                     Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                                                                                     Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                                                                                 Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                                                                                Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                                                                                     Name of existing target to use in dynamic secret creation
      --hanadb-creation-statements[=CREATE USER {{name}} PASSWORD "{{password}}"; GRANT "MONITOR ADMIN" TO {{name}};]   HanaDb Creation statements
      --hanadb-revocation-statements[=DROP USER {{name}};]                                                              HanaDb Revocation statements
      --producer-encryption-key-name                                                                                    Dynamic producer encryption key
      --user-ttl[=60m]                                                                                                  User TTL
      --custom-username-template                                                                                        Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]                                                                             Gateway URL (Configuration Management port)
  -t, --tag                                                                                                             Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                                                                              Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                                                                                                 The length of the password to be generated
      --password-policy-contains-capital-letters                                                                        Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters                                                                          Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers                                                                                Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters                                                                     Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                                                                                            Enable/Disable trellant, [true/false]
      --secure-access-certificate-issuer                                                                                Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                                                                                              Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-db-name                                                                                           The DB name (relevant only for DB)
      --secure-access-db-schema                                                                                         The DB schema
      --secure-access-web                                                                                               Enable Web Trellant
      --description                                                                                                     Description of the object
      --delete-protection                                                                                               Protection from accidental deletion of this object, [true/false]
      --profile, --token                                                                                                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                                                                       The universal identity token, Required only for universal_identity authentication
  -h, --help                                                                                                            display help information
      --json[=false]                                                                                                    Set output format to JSON
      --jq-expression                                                                                                   JQ expression to filter result output
      --no-creds-cleanup[=false]                                                                                        Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "oracledb"},
       R"h(Updates Oracle DB dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --oracle-statements                             Oracle Creation statements
      --oracle-revocation-statements                  Oracle Revocation statements
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable[=false]                  Enable/Disable trellant [true/false]
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                            Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-web                             Enable Web Trellant
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
  });
}

// Holds the four data stores of the create test plus redis, which appears here in its update form
// only. Apart from redis, each entry follows its create form row by row after --new-name. The
// descriptions do not share one verb form: cassandra and redis begin with Update, the others with
// Updates, just as the create form of cassandra begins with Create and the others with Creates.
// Each description therefore has to be taken from the command itself and not built from a pattern.
TEST_F(CommandHelp, DynamicSecretDataStoreKindUpdates) {
  // Redis has an order of its own: --gateway-url comes straight after --target-name, ahead of
  // --acl-rules and the lifetime, and the password flags follow --item-custom-fields. The
  // read-only default for --acl-rules is told in the description and not in brackets behind the
  // flag, so it does not count towards the column. The column of all five entries is set by the 51
  // characters of the longest password flag and starts the text after 54. Only mongodb lists
  // --secure-access flags here.
  ExpectHelp({
      {{"dynamic-secret", "update", "cassandra"},
       R"h(Update Cassandra dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --cassandra-statements                          Cassandra Creation statements
      --user-ttl[=60m]                                User TTL
      --producer-encryption-key-name                  Dynamic producer encryption key
      --custom-username-template                      Customize how temporary usernames are generated using a template
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "redis"},
       R"h(Update Redis dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
      --acl-rules                                     A JSON array list of redis ACL rules to attach to the created user. By default, user will have read-only access to all keys ('["~*", "+@read"]')
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "aerospike"},
       R"h(Updates an Aerospike dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --aerospike-roles                               Aerospike roles. Specify multiple values by repeating the flag or by sending a JSON array.
      --user-ttl                                      User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "snowflake"},
       R"h(Updates Snowflake dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --role                                          User role
      --warehouse                                     Warehouse name
      --auth-mode[=password]                          The authentication mode for the temporary user [password/key]
      --key-algo[=RSA2048]                            Key algorithm of the temporary user's key pair, for the key mode [RSA2048/RSA3072/RSA4096]
      --user-ttl[=24h]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "mongodb"},
       R"h(Updates a MongoDB/MongoDB Atlas dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --mongodb-name                                  MongoDB Name
      --mongodb-roles[=[]]                            MongoDB Roles (e.g. MongoDB:[{role:readWrite, db: sales}], MongoDB Atlas:[{roleName : readWrite, databaseName: sales}])
      --mongodb-custom-data                           MongoDB custom data (JSON object stored with each temporary user)
      --mongodb-scopes                                MongoDB Atlas scopes: a JSON scope object or an array of them, each with name and type [CLUSTER/DATA_LAKE/STREAM]
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                            Target DB servers for connections. For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-delay                           The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
  });
}

// Covers the same seven hosted services as the create test, in the same order. Two descriptions
// change by more than the verb: the create text of github goes on about token creation with a
// fixed ttl of 60 minutes and the update text stops after the words dynamic secret, while the
// create text of gitlab ends with a full stop that its update text lacks. Deriving one text from
// the other by swapping Creates for Updates would therefore fail for these two.
TEST_F(CommandHelp, DynamicSecretHostedServiceKindUpdates) {
  // Two column widths occur, depending on whether the kind has password flags. Rabbitmq and chef
  // have them and start their text after 54. The other five have none, so the row of --gateway-url
  // with its 43 characters is the widest and the text starts after 46. Adding the password flags
  // to one of those five would thus mean padding its whole entry again. The gateway row also
  // moves: for gitlab it stands right after --target-name, for the others it comes after the flags
  // of the kind and the lifetime.
  ExpectHelp({
      {{"dynamic-secret", "update", "github"},
       R"h(Updates Github dynamic secret

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --installation-id                       GitHub application installation id
      --installation-organization             Optional, mutually exclusive with installation id, GitHub organization name
      --installation-repository               Optional, mutually exclusive with installation id, GitHub repository '<owner>/<repo-name>'
      --target-name                           Name of an existing target
  -p, --token-permissions                     Optional - installation token's allowed permissions, as key=value pairs or a JSON object
  -r, --token-repositories                    Optional - installation token's allowed repositories
      --token-ttl[=60m]                       Token TTL
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "gitlab"},
       R"h(Updates Gitlab dynamic secret

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --gitlab-access-type                    Gitlab access token type [project,group]
      --project-name                          Gitlab project name, required for access-type=project
      --group-name                            Gitlab group name, required for access-type=group
      --gitlab-role[=GuestPermissions]        Gitlab role
      --gitlab-token-scopes                   Comma-separated list of access token scopes to grant
      --ttl[=60m]                             Access Token TTL
      --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "openai"},
       R"h(Updates OpenAI dynamic secret

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --project-id                            OpenAI project ID
      --user-ttl[=60m]                        User TTL
      --producer-encryption-key-name          Dynamic producer encryption key
      --custom-username-template              Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "rabbitmq"},
       R"h(Updates RabbitMQ dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
  -c, --rabbitmq-user-conf-permission                 User configuration permission
  -w, --rabbitmq-user-write-permission                User write permission
  -r, --rabbitmq-user-read-permission                 User read permission
      --rabbitmq-user-vhost                           User Virtual Host
      --rabbitmq-user-tags                            User Tags, comma-separated
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-web[=true]                      Enable Web Trellant
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "artifactory"},
       R"h(Updates Artifactory dynamic secret

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
  -s, --artifactory-token-scope              *Token scope provided as a space-separated list, for example: member-of-groups:readers
  -a, --artifactory-token-audience           *A space-separated list of the other instances or services that should accept this token.
      --target-name                           Name of an existing target
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=60m]                        User TTL
      --custom-username-template              Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "dockerhub"},
       R"h(Updates a Dockerhub dynamic secret

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
      --dockerhub-token-scopes                Access token scopes list (comma-separated) to give the created dynamic secret. Valid options are in 'repo:admin', 'repo:write', 'repo:read', 'repo:public_read'
      --user-ttl[=60m]                        User TTL (<=60m for access token)
      --producer-encryption-key-name          Dynamic producer encryption key
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "chef"},
       R"h(Updates Chef dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
  -c, --chef-server-username                          Server username
  -y, --chef-server-key                               Server key
  -s, --chef-server-url                               Server URL
  -g, --chef-orgs                                     Organizations
      --skip-ssl[=false]                              Skip SSL
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
  });
}

// Covers the four kinds of the matching create test and adds custom, the webhook kind, which
// appears here in its update form only. The venafi description changes its verb twice, from
// Creates and to create certificates into Updates and to update certificates, so both places count
// when the wording is edited. As in the other update forms the required marks stay as they are: an
// update still stars --name, and custom stars its create and revoke URLs too, while
// --rotate-sync-url carries no star.
TEST_F(CommandHelp, DynamicSecretDirectoryAndCertificateKindUpdates) {
  // Custom is the one kind in these tables without a --target-name row: the two starred webhook
  // URLs follow directly after the common leading flags. They take -c and -r, letters that other
  // commands give to other flags. The expected name --enable_admin_rotation is spelled with
  // underscores, unlike --admin-rotation-interval-days beneath it, so the spelling must not be
  // evened out in the text alone. --timeout-sec is given in seconds and prints a bare 60, whereas
  // --user-ttl carries its unit in 60m. Ping keeps -e for the encryption key, which has no short
  // name in the other entries.
  ExpectHelp({
      {{"dynamic-secret", "update", "ldap"},
       R"h(Updates LDAP dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
      --user-dn                                       User Base DN
      --group-dn                                      Group DN which the temporary user should be added
      --user-attribute                                LDAP User Attribute
      --external-username[=false]                     Externally provided username [true/false]
      --fixed-user-claim-keyname[=ext_username]       For externally provided users, denotes the key-name of IdP claim to extract the username from (relevant only for external-username=true)
      --token-expiration                              Token expiration in seconds
      --producer-encryption-key-name                  Dynamic producer encryption key
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
      --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-rdp-domain                      Required when the Dynamic Secret is used for a domain user
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rd-gateway-server               RD Gateway server
      --secure-access-delay                           The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "rdp"},
       R"h(Updates RDP dynamic secret

Options:

      --new-name                                      Dynamic secret New name
      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of an existing target
  -g, --rdp-user-groups                               RDP UserGroup name(s). Multiple values should be separated by comma
      --fixed-user-only[=false]                       Allow access using externally (IdP) provided username [true/false]
      --block-parent-target-access                    Require a linked target host to retrieve the dynamic secret [true/false]
      --fixed-user-claim-keyname[=ext_username]       For externally provided users, denotes the key-name of IdP claim to extract the username from (relevant only for fixed-user-only=true)
      --producer-encryption-key-name                  Dynamic producer encryption key
      --warn-user-before-expiration                   Minutes before the user expires at which the user is warned
      --allow-user-extend-session                     Interval in minutes at which the user may extend the session
      --user-ttl[=60m]                                User TTL
      --custom-username-template                      Customize how temporary usernames are generated using a template
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-length                               The length of the password to be generated
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --secure-access-rdp-domain                      Required when the Dynamic Secret is used for a domain user
      --secure-access-rdp-user                        Override the RDP Domain username
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rd-gateway-server               RD Gateway server
      --secure-access-allow-external-user             Allow providing external user for a domain users
      --secure-access-delay                           The delay duration, in seconds, to wait after generating just-in-time credentials. Accepted range: 0-120 seconds
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --description                                   Description of the object
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "venafi"},
       R"h(Updates a Venafi dynamic secret to update certificates generated by Venafi or monitored by Venafi and generated by Morvelin PKI

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                           Name of an existing target
  -z, --venafi-zone                           Venafi Zone
      --venafi-api-key                        Venafi API key
      --venafi-use-tpp                        Venafi using TPP, When connecting to TPP this flag is required
      --venafi-access-token                   Venafi Access Token to use to access the TPP environment (Relevant when using TPP)
      --venafi-refresh-token                  Venafi Refresh Token to use when the Access Token is expired (Relevant when using TPP)
      --venafi-client-id[=morvelin]           Venafi Client ID that was used when the access token was generated
      --venafi-baseurl                        Venafi Baseurl
      --sign-using-morvelin-pki               Use Morvelin PKI issuer to sign the certificate, creating certificates using Morvelin PKI
      --root-first-in-chain                   Root first in chain
      --store-private-key                     Should store private key, store private key in Morvelin
      --auto-generated-folder                 Auto generated folder
      --signer-key-name                       Signer key name
      --allowed-domains                       Allowed domains
      --allow-subdomains                      Allow subdomains
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=2160h]                      User TTL in time.Duration format (2160h / 129600m / etc...). When using sign-using-morvelin-pki certificates created will have this validity period, otherwise the user-ttl is taken from the Validity Period field of the Zone's' Issuing Template
      --admin-creds-rotation                  Automatic admin credentials rotation
      --admin-creds-rotation-interval         Admin credentials rotation interval (days)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "ping"},
       R"h(Updates Ping Federate dynamic secret

Options:

      --new-name                                          Dynamic secret New name
      --skip-dry-run                                      If set, dry-run will be skipped [true/false]
  -n, --name                                             *Dynamic secret name
      --input-rule                                        Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                       Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                       Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                   Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                  Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                       Name of an existing target
  -t, --ping-client-authentication-type[=CLIENT_SECRET]   OAuth Client Authentication Type [CLIENT_SECRET, PRIVATE_KEY_JWT, CLIENT_TLS_CERTIFICATE]
      --ping-issuer-dn                                    Issuer DN of trusted CA certificate that imported into Ping Federate server. You may select "Trust Any" to trust all the existing issuers in Ping Federate server. Should be used along with ping-cert-subject-dn (relevant for CLIENT_TLS_CERTIFICATE)
      --ping-cert-subject-dn                              The subject DN of the client certificate. If no explicit value is given, the producer will create CA certificate and matched client certificate and return it as value. Used in conjunction with ping-issuer-dn (relevant for CLIENT_TLS_CERTIFICATE)
  -f, --ping-enforce-replay-prevention[=false]            Determines whether PingFederate requires a unique signed JWT from the client for each action (relevant for PRIVATE_KEY_JWT) [true/false]
      --ping-jwks                                         Base64-encoded JSON Web Key Set (relevant for PRIVATE_KEY_JWT). If no value is given, the producer creates the keys and a signed JWT and returns them as the value
      --ping-jwks-url                                     The URL of the JSON Web Key Set (relevant for PRIVATE_KEY_JWT)
      --ping-signing-algo                                 The signing algorithm that the client must use to sign its request objects [RS256,RS384,RS512,ES256,ES384,ES512,PS256,PS384,PS512] If empty, any is allowed (relevant for PRIVATE_KEY_JWT)
  -g, --ping-grant-types                                  List of OAuth client grant types [IMPLICIT, AUTHORIZATION_CODE, CLIENT_CREDENTIALS, TOKEN_EXCHANGE, REFRESH_TOKEN, ASSERTION_GRANTS, RESOURCE_OWNER_CREDENTIALS]. If no explicit value is given, AUTHORIZATION_CODE will be selected as default.
  -r, --ping-redirect-uris                                List of URIs to which the OAuth authorization server may redirect the resource owner's user agent after authorization is obtained. At least one redirection URI is required for the AUTHORIZATION_CODE and IMPLICIT grant types.
  -d, --ping-atm-id                                       Set a specific Access Token Management (ATM) instance for the created OAuth Client by providing the ATM Id. If no explicit value is given, the default pingfederate server ATM will be set.
  -o, --ping-restricted-scopes                            Limit the OAuth client to specific scopes list
  -e, --producer-encryption-key-name                      Dynamic producer encryption key
      --user-ttl[=60m]                                    The time from dynamic secret creation to expiration.
  -u, --gateway-url[=http://localhost:8000]               Gateway URL (Configuration Management port)
      --tag                                               Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                                Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                                       Description of the object
      --delete-protection                                 Protection from accidental deletion of this object, [true/false]
      --profile, --token                                  Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                         The universal identity token, Required only for universal_identity authentication
  -h, --help                                              display help information
      --json[=false]                                      Set output format to JSON
      --jq-expression                                     JQ expression to filter result output
      --no-creds-cleanup[=false]                          Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "update", "custom"},
       R"h(Updates a custom webhook based dynamic secret

Options:

      --new-name                              Dynamic secret New name
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
  -c, --create-sync-url                      *URL of an endpoint that implements /sync/create method
  -r, --revoke-sync-url                      *URL of an endpoint that implements /sync/revoke method
      --producer-encryption-key-name          Dynamic producer encryption key
      --user-ttl[=60m]                        User TTL
      --rotate-sync-url                       URL of an endpoint that implements /sync/rotate method
      --payload                               Secret payload to be sent with each create/revoke webhook request
      --timeout-sec[=60]                      Maximum allowed time in seconds for the webhook to return the results
      --enable_admin_rotation[=false]         Should admin credentials be rotated
      --admin-rotation-interval-days          Define rotation interval in days
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --tag                                   Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                    Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --description                           Description of the object
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
  });
}

}  // namespace
}  // namespace morvelin::e2e
