// The help of the qjn group and its five commands, under their names and their
// flat aliases.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// The gateway URL shows no default (an empty one means the local gateway); the
// help lines keep their trailing blank.
TEST_F(CommandHelp, Qjn) {
  // Each entry pairs the command words with the expected help text. A flat alias is still given
  // after the group word, as in qjn qjn-create, and its text repeats that of the plain name, so a
  // changed option must be edited in both copies. Raw strings keep every blank and newline: the
  // text starts right after the opening parenthesis and ends with one newline. Descriptions line
  // up three blanks after the longest option, --remote-secret-activation-date for create and
  // update and --no-creds-cleanup[=false] for the others, so a longer option shifts the whole
  // table. The star of a required option takes the last of those blanks.
  ExpectHelp({
      {{"qjn"},
       R"h(Commands to interact with a Pellowin

Options:

  -h, --help   display help information

Commands:

  create   Create a new secret within the Pellowin (aliases qjn-create)
  delete   Delete a secret from a Pellowin (aliases qjn-delete)
  get      Gets the value and internal details of a secret from a Pellowin (aliases qjn-get)
  list     Lists the secrets within the Pellowin (aliases qjn-list)
  update   Update an existing secret within the Pellowin (aliases qjn-update)
)h"},
      {{"qjn", "create"},
       R"h(Create a new secret within the Pellowin 

Options:

  -n, --qjn-name                       *Name of the Pellowin item
  -u, --gateway-url                     API Gateway URL (Configuration Management port)
  -s, --secret-name                    *Name for the new pellowin secrets
  -v, --value                          *Value of the pellowin secrets item, either text or base64 encoded binary
  -b, --binary-value[=false]            Use this option if the pellowin secrets value is a base64 encoded binary
      --namespace                       The namespace (relevant for Hashi vault target)
      --description                     Description of the pellowin secrets
      --tags                            Tags for the pellowin secrets. Should be provided as --tags tag1=value1 --tags tag2=value2
      --pfx-password                    Optional, the passphrase that protects the private key within the pfx certificate (Relevant only for Azure KV certificates)
      --qjn-encryption-key              Optional, The name of the remote key that used to encrypt the secret value (if empty, the default key will be used). Relevant only for AWS and GCP
      --region                          The AWS region for Organization scope or GCP regional secret location. GCP creates a global secret when empty
      --gcp-project-id                  The GCP project to create the secret in (GCP only). Required when the connector spans multiple projects or uses folder/organization scope
      --aws-account-id                  The AWS account ID to create the secret in. Required when the connector spans multiple account IDs
      --remote-secret-expires           Expiration time for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ
      --remote-secret-activation-date   Activation date for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ
      --selected-repositories           GitHub selected repositories. Comma-separated repository names (e.g., 'repo1,repo2'). Required for GitHub QJN when repository-access is 'selected' or for repository scope
      --object-type[=secret]            Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"qjn", "qjn-create"},
       R"h(Create a new secret within the Pellowin 

Options:

  -n, --qjn-name                       *Name of the Pellowin item
  -u, --gateway-url                     API Gateway URL (Configuration Management port)
  -s, --secret-name                    *Name for the new pellowin secrets
  -v, --value                          *Value of the pellowin secrets item, either text or base64 encoded binary
  -b, --binary-value[=false]            Use this option if the pellowin secrets value is a base64 encoded binary
      --namespace                       The namespace (relevant for Hashi vault target)
      --description                     Description of the pellowin secrets
      --tags                            Tags for the pellowin secrets. Should be provided as --tags tag1=value1 --tags tag2=value2
      --pfx-password                    Optional, the passphrase that protects the private key within the pfx certificate (Relevant only for Azure KV certificates)
      --qjn-encryption-key              Optional, The name of the remote key that used to encrypt the secret value (if empty, the default key will be used). Relevant only for AWS and GCP
      --region                          The AWS region for Organization scope or GCP regional secret location. GCP creates a global secret when empty
      --gcp-project-id                  The GCP project to create the secret in (GCP only). Required when the connector spans multiple projects or uses folder/organization scope
      --aws-account-id                  The AWS account ID to create the secret in. Required when the connector spans multiple account IDs
      --remote-secret-expires           Expiration time for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ
      --remote-secret-activation-date   Activation date for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ
      --selected-repositories           GitHub selected repositories. Comma-separated repository names (e.g., 'repo1,repo2'). Required for GitHub QJN when repository-access is 'selected' or for repository scope
      --object-type[=secret]            Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"qjn", "update"},
       R"h(Update an existing secret within the Pellowin 

Options:

  -n, --qjn-name                       *Name of the Pellowin item
  -u, --gateway-url                     API Gateway URL (Configuration Management port)
  -s, --secret-id                      *The pellowin secrets id (or name, for AWS, Azure, K8s or Hashi vault targets) to update
  -v, --value                          *Value of the pellowin secrets item, either text or base64 encoded binary
  -b, --binary-value[=false]            Use this option if the pellowin secrets value is a base64 encoded binary
      --namespace                       The namespace (relevant for Hashi vault target)
      --description                     Description of the pellowin secrets
      --tags                            Tags for the pellowin secrets. Should be provided as --tags tag1=value1 --tags tag2=value2
      --pfx-password                    Optional, the passphrase that protects the private key within the pfx certificate (Relevant only for Azure KV certificates)
      --qjn-encryption-key              Optional, The name of the remote key that used to encrypt the secret value (if empty, the default key will be used). Relevant only for AWS and GCP
      --aws-account-id                  The AWS account ID that contains the secret. Required when the connector spans multiple account IDs
      --region                          The AWS region that contains the secret (AWS only). If empty, uses the target region
      --remote-secret-expires           Expiration time for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ
      --remote-secret-activation-date   Activation date for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ
      --selected-repositories           GitHub selected repositories. Comma-separated repository names (e.g., 'repo1,repo2'). Required for GitHub QJN when repository-access is 'selected' or for repository scope
      --object-type[=secret]            Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"qjn", "qjn-update"},
       R"h(Update an existing secret within the Pellowin 

Options:

  -n, --qjn-name                       *Name of the Pellowin item
  -u, --gateway-url                     API Gateway URL (Configuration Management port)
  -s, --secret-id                      *The pellowin secrets id (or name, for AWS, Azure, K8s or Hashi vault targets) to update
  -v, --value                          *Value of the pellowin secrets item, either text or base64 encoded binary
  -b, --binary-value[=false]            Use this option if the pellowin secrets value is a base64 encoded binary
      --namespace                       The namespace (relevant for Hashi vault target)
      --description                     Description of the pellowin secrets
      --tags                            Tags for the pellowin secrets. Should be provided as --tags tag1=value1 --tags tag2=value2
      --pfx-password                    Optional, the passphrase that protects the private key within the pfx certificate (Relevant only for Azure KV certificates)
      --qjn-encryption-key              Optional, The name of the remote key that used to encrypt the secret value (if empty, the default key will be used). Relevant only for AWS and GCP
      --aws-account-id                  The AWS account ID that contains the secret. Required when the connector spans multiple account IDs
      --region                          The AWS region that contains the secret (AWS only). If empty, uses the target region
      --remote-secret-expires           Expiration time for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ
      --remote-secret-activation-date   Activation date for the secret on the remote endpoint, in UTC format: YYYY-MM-DDTHH:MM:SSZ
      --selected-repositories           GitHub selected repositories. Comma-separated repository names (e.g., 'repo1,repo2'). Required for GitHub QJN when repository-access is 'selected' or for repository scope
      --object-type[=secret]            Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"qjn", "list"},
       R"h(Lists the secrets within the Pellowin 

Options:

  -n, --qjn-name                  *Name of the Pellowin item
  -u, --gateway-url                API Gateway URL (Configuration Management port)
      --gcp-project-id             The GCP project to list secrets from (GCP only). Required when the connector spans multiple projects or uses folder/organization scope
      --aws-account-id             The AWS account ID to list secrets from. Required when the connector spans multiple account IDs
      --region                     The AWS region to list secrets from (AWS only). If empty, the target's region is used
  -s, --search                     Search query used to match secret names and paths
      --page-size                  Optional: number of items requested per response. When set, response may include next_token
      --page-token                 Optional: continuation token returned by a previous qjn list --page-size call
      --object-type[=secret]       Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"qjn", "qjn-list"},
       R"h(Lists the secrets within the Pellowin 

Options:

  -n, --qjn-name                  *Name of the Pellowin item
  -u, --gateway-url                API Gateway URL (Configuration Management port)
      --gcp-project-id             The GCP project to list secrets from (GCP only). Required when the connector spans multiple projects or uses folder/organization scope
      --aws-account-id             The AWS account ID to list secrets from. Required when the connector spans multiple account IDs
      --region                     The AWS region to list secrets from (AWS only). If empty, the target's region is used
  -s, --search                     Search query used to match secret names and paths
      --page-size                  Optional: number of items requested per response. When set, response may include next_token
      --page-token                 Optional: continuation token returned by a previous qjn list --page-size call
      --object-type[=secret]       Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"qjn", "get"},
       R"h(Gets the value and internal details of a secret from a Pellowin 

Options:

  -n, --qjn-name                  *Name of the Pellowin item
  -u, --gateway-url                API Gateway URL (Configuration Management port)
  -s, --secret-id                 *The secret id (or name, for AWS, Azure, K8s or Hashi vault targets) to get from the Pellowin
      --version-id                 The version id (if not specified, will retrieve the last version)
      --namespace                  The namespace (relevant for Hashi vault target)
      --gcp-project-id             The GCP project the secret resides in (GCP only). Used when getting a secret by name in a connector that spans multiple projects or uses folder/organization scope
      --aws-account-id             The AWS account ID that contains the secret. Required when the connector spans multiple account IDs
      --region                     The AWS region that contains the secret (AWS only). If empty, uses the target region
      --selected-repositories      GitHub selected repositories. For repository scope: repo name. For repository-environment scope: repo/env (format: repo-name/env-name). Required when multiple repos/envs configured
      --object-type[=secret]       Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"qjn", "qjn-get"},
       R"h(Gets the value and internal details of a secret from a Pellowin 

Options:

  -n, --qjn-name                  *Name of the Pellowin item
  -u, --gateway-url                API Gateway URL (Configuration Management port)
  -s, --secret-id                 *The secret id (or name, for AWS, Azure, K8s or Hashi vault targets) to get from the Pellowin
      --version-id                 The version id (if not specified, will retrieve the last version)
      --namespace                  The namespace (relevant for Hashi vault target)
      --gcp-project-id             The GCP project the secret resides in (GCP only). Used when getting a secret by name in a connector that spans multiple projects or uses folder/organization scope
      --aws-account-id             The AWS account ID that contains the secret. Required when the connector spans multiple account IDs
      --region                     The AWS region that contains the secret (AWS only). If empty, uses the target region
      --selected-repositories      GitHub selected repositories. For repository scope: repo name. For repository-environment scope: repo/env (format: repo-name/env-name). Required when multiple repos/envs configured
      --object-type[=secret]       Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"qjn", "delete"},
       R"h(Delete a secret from a Pellowin 

Options:

  -n, --qjn-name                  *Name of the Pellowin item
  -u, --gateway-url                API Gateway URL (Configuration Management port)
  -s, --secret-id                 *The pellowin secrets id (or name, for AWS, Azure, K8s or Hashi vault targets) to delete
      --aws-account-id             The AWS account ID that contains the secret. Required when the connector spans multiple account IDs
      --region                     The AWS region that contains the secret (AWS only). If empty, uses the target region
      --namespace                  The namespace (relevant for Hashi vault target)
      --selected-repositories      GitHub selected repositories. For repository scope: repo name. For repository-environment scope: repo/env (format: repo-name/env-name). Required when multiple repos/envs configured
      --force-delete[=false]       Force delete objects that are soft deleted by default (relavent only for Azure target)
      --object-type[=secret]       Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"qjn", "qjn-delete"},
       R"h(Delete a secret from a Pellowin 

Options:

  -n, --qjn-name                  *Name of the Pellowin item
  -u, --gateway-url                API Gateway URL (Configuration Management port)
  -s, --secret-id                 *The pellowin secrets id (or name, for AWS, Azure, K8s or Hashi vault targets) to delete
      --aws-account-id             The AWS account ID that contains the secret. Required when the connector spans multiple account IDs
      --region                     The AWS region that contains the secret (AWS only). If empty, uses the target region
      --namespace                  The namespace (relevant for Hashi vault target)
      --selected-repositories      GitHub selected repositories. For repository scope: repo name. For repository-environment scope: repo/env (format: repo-name/env-name). Required when multiple repos/envs configured
      --force-delete[=false]       Force delete objects that are soft deleted by default (relavent only for Azure target)
      --object-type[=secret]       Object type filter: secret | certificate (Azure KV) | regional-secrets (GCP) | variable (GitHub)
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

}  // namespace
}  // namespace morvelin::e2e
