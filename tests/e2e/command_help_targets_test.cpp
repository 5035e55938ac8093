// The help of the target commands: the group's read and delete commands, and a set of create
// and update kinds.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// List, get, get-details and delete: their own flags, then the profile and output flags.
TEST_F(CommandHelp, TargetReadAndDelete) {
  // Each entry pairs the words of one command with its expected help. The raw literals open right
  // after the parenthesis and close at the start of a line, so the text has no leading newline but
  // does end with one. Spaces count too: the --filter line ends in a blank that belongs to the
  // string, and an editor that trims line ends would change it. Descriptions start three columns
  // after the widest flag, here --no-creds-cleanup[=false], and a required flag's star takes the
  // column just before. get offers only --show-versions, delete only --target-version, and
  // get-details both.
  ExpectHelp({
      {{"target", "list"},
       R"h(List of all targets in the account

Options:

      --filter                     Filter by target name or part of it 
  -t, --type                       The target types list of the requested targets. In case it is empty, all types of targets will be returned. Options: [hanadb cassandra aws alicloud ssh gke eks mysql mongodb aerospike snowflake mssql redshift artifactory azure rabbitmq k8s venafi gcp oracle dockerhub cloudflare ldap github chef web salesforce postgres]
      --pagination-token           Next page reference
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"target", "get"},
       R"h(Get target

Options:

  -n, --name                      *Target name
      --show-versions              Include all target versions in reply
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"target", "get-details"},
       R"h(Get target details

Options:

  -n, --name                      *Target name
  -v, --target-version             Target version
      --show-versions              Include all target versions in reply
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"target", "delete"},
       R"h(Delete a target

Options:

  -n, --name                      *Target name
  -v, --target-version             Target version
      --force-deletion             Delete target even if it has associated items
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// The creates: the key's help has its own wording on some kinds (artifactory; a final full stop
// on github, gitlab and atlassian); a default shows beside its flag.
TEST_F(CommandHelp, TargetCreateKinds) {
  // The widest flag, its bracketed default included, sets the description column of the whole
  // block. On artifactory, splunk and dockerhub that is --no-creds-cleanup[=false]: 6 columns of
  // indent, 26 of flag and 3 of gap put descriptions after 35 columns. On github the base URL flag
  // with its default takes 43, so they start after 52, and on atlassian
  // --atlassian-confluence-token gives 37. A longer flag or default therefore re-pads every line
  // of its block, the shared flags too. Defaults told in prose, such as the 60 of --lock-ttl or
  // atlassian's per-deployment auth type, get no bracket and add no width.
  ExpectHelp({
      {{"target", "create", "artifactory"},
       R"h(Creates a new Artifactory target

Options:

  -n, --name                      *Target name
  -b, --base-url                  *Artifactory REST URL, must end with artifactory postfix
  -a, --artifactory-admin-name    *Admin name
  -p, --artifactory-admin-pwd     *Admin API Key/Password
  -k, --key                        The name of a key used to encrypt the target secret value (if empty, the account default protectionKey key will be used)
      --description                Description of the object
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read               Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock           Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                   Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"target", "create", "github"},
       R"h(Creates a new github target

Options:

  -n, --name                                       *Target name
      --github-app-id                               Github application id
      --github-app-private-key                      Github application private key (base64 encoded key)
      --github-base-url[=https://api.github.com/]   Github base url
  -k, --key                                         Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used.
      --description                                 Description of the object
      --max-versions                                Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                                Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                            Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                    Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection                           Protection from accidental deletion of this object, [true/false]
      --profile, --token                            Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                   The universal identity token, Required only for universal_identity authentication
  -h, --help                                        display help information
      --json[=false]                                Set output format to JSON
      --jq-expression                               JQ expression to filter result output
      --no-creds-cleanup[=false]                    Do not clean local temporary expired creds
)h"},
      {{"target", "create", "atlassian"},
       R"h(Creates a new atlassian target

Options:

  -n, --name                        *Target name
      --atlassian-deployment-type    Atlassian deployment type [cloud/data_center]. When empty, a site URL under the Atlassian Cloud domain or a cloud auth type means cloud, anything else data_center
      --atlassian-auth-type          Atlassian auth type [oauth/service_account_token/user_api_token/pat]. oauth, service_account_token and user_api_token are for cloud, pat is for data center. On cloud, the scanner reads only user_api_token for now; oauth and service_account_token can be saved but are not scanned yet. Default: user_api_token on cloud, pat on data center
      --atlassian-products           Atlassian products to connect to on cloud [jira/confluence] (default: both). On data center the products follow the URLs that are set. To specify multiple products use argument multiple times: --atlassian-products jira --atlassian-products confluence
      --atlassian-url                Atlassian Cloud site base URL (https://<site> under the Atlassian Cloud domain). On data center it is read as the Jira URL when --atlassian-jira-url is not set; prefer --atlassian-jira-url
      --atlassian-cloud-id           Atlassian Cloud ID of the site. When set, it is used as is, also after a site URL change. When empty, it is resolved from the site URL. Relevant only for cloud
      --atlassian-email              Atlassian account email paired with a user API token. Relevant only for auth type user_api_token
      --atlassian-token              Atlassian Cloud service account API token or user API token, for auth types service_account_token and user_api_token. On data center it is read as the Jira token with --atlassian-url when --atlassian-jira-url and --atlassian-jira-token are not set; prefer --atlassian-jira-token
      --atlassian-client-id          Atlassian OAuth 2.0 service account client ID, as listed under the service accounts of the organization's Atlassian administration. Relevant only for auth type oauth
      --atlassian-client-secret      Atlassian OAuth 2.0 service account client secret. Relevant only for auth type oauth
      --atlassian-jira-url           Jira Data Center base URL. Relevant only for data center
      --atlassian-jira-token         Jira Data Center personal access token. Relevant only for data center
      --atlassian-confluence-url     Confluence Data Center base URL. Relevant only for data center
      --atlassian-confluence-token   Confluence Data Center personal access token. Relevant only for data center
      --atlassian-ca-certificate     CA certificate (base64-encoded PEM) of a Data Center site signed by a private CA. Relevant only for data center
      --atlassian-automation-key     Optional Automation REST API key (Jira settings > System > Automation > API keys) so the scan can read the automation rules; without it they are reported as not read. Relevant only for cloud
  -k, --key                          Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used.
      --description                  Description of the object
      --max-versions                 Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                 Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock             Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                     Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection            Protection from accidental deletion of this object, [true/false]
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"target", "create", "splunk"},
       R"h(Creates a new splunk target

Options:

  -n, --name                      *Target name
  -u, --url                       *Splunk server URL
      --use-tls[=true]             Use TLS certificate verification when connecting to the Splunk management API
      --username                   Splunk Username
      --password                   Splunk Password
      --splunk-token               Splunk Token
      --token-owner                Splunk token owner (required when using token authentication for rotation)
      --audience                   Splunk token audience (required when using token authentication for rotation)
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --description                Description of the object
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read               Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock           Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                   Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"target", "create", "dockerhub"},
       R"h(Creates a new dockerhub target

Options:

  -n, --name                      *Target name
      --dockerhub-username        *Username for docker repository
      --dockerhub-password        *Password for docker repository
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --description                Description of the object
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read               Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock           Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                   Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// The updates: the key reads the same on every kind, also where the kind's create words it
// otherwise (azure, eks); each kind keeps its own order of the flag blocks.
TEST_F(CommandHelp, TargetUpdateKinds) {
  // The block from --description to --delete-protection moves as a unit. On azure it follows
  // --new-name and comes before the kind's own flags; on eks the own flags come first, then
  // --new-name and the block; on dockerhub the own flags sit between --new-name and the block. The
  // key comes after all of these, whereas the creates above print it before --description, and
  // --keep-prev-version, which those creates lack, follows it. Stars stay on an update: dockerhub
  // still marks username and password as required, and eks its cluster name, endpoint and
  // certificate, while azure marks only --name. Azure's --connection-type[=credentials] widens its
  // column to 40.
  ExpectHelp({
      {{"target", "update", "azure"},
       R"h(Updates an existing azure target

Options:

  -n, --name                           *Target name
      --new-name                        New target name
      --description                     Description of the object
      --max-versions                    Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                    Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                        Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection               Protection from accidental deletion of this object, [true/false]
      --client-id                       Azure client/application id
      --tenant-id                       Azure tenant id
      --client-secret                   Azure client secret
      --azure-cloud[=AzureCloud]        Azure cloud environment to use. Values: AzureCloud (default), AzureUSGovernment, AzureChinaCloud.
      --connection-type[=credentials]   Type of connection [credentials/cloud-identity]
      --subscription-id                 Azure Subscription Id
      --resource-group-name             The Resource Group name in your Azure Subscription
      --resource-name                   The name of the relevant Resource
  -k, --key                             Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version               Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"target", "update", "eks"},
       R"h(Updates an existing eks target

Options:

  -n, --name                      *Target name
  -e, --eks-cluster-name          *EKS cluster name
  -c, --eks-cluster-endpoint      *EKS cluster endpoint (i.e., https://<IP> of the cluster)
  -t, --eks-cluster-ca-cert       *EKS cluster base-64 encoded certificate
  -i, --eks-access-key-id          EKS access key ID
  -s, --eks-secret-access-key      EKS secret access key
  -g, --use-gw-cloud-identity      Use the GW's Cloud IAM
      --eks-region[=us-east-2]     EKS region
      --new-name                   New target name
      --description                Description of the object
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read               Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock           Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                   Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection          Protection from accidental deletion of this object, [true/false]
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"target", "update", "dockerhub"},
       R"h(Updates an existing dockerhub target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
      --dockerhub-username        *Username for docker repository
      --dockerhub-password        *Password for docker repository
      --description                Description of the object
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read               Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock           Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                   Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection          Protection from accidental deletion of this object, [true/false]
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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
