// The help of the target update commands of every kind beside those of
// command_help_targets_test.cpp: each kind's own flags in their order, with their short names,
// defaults and required marks, then the common closing flags.
#include "command_help.h"

namespace morvelin::e2e {
namespace {
// The cloud accounts and their Kubernetes services.
TEST_F(CommandHelp, TargetUpdateCloudAccountKinds) {
  // Each entry pairs the words of one command with its whole expected help text. The text starts
  // right after the opening parenthesis and ends with the newline after the last flag, so it has
  // no blank line at either end. Descriptions start three spaces past the widest flag, and the
  // required star takes the last of those spaces. For gcp the widest is
  // --no-creds-cleanup[=false]: 6 columns of indent plus 26 characters plus 3 gives column 35,
  // with the star at 34. A longer flag therefore moves every row of that entry. Here gke alone
  // lists its description-to-delete-protection rows before --key.
  ExpectHelp({
      {{"target", "update", "alicloud"},
       R"h(Updates an existing AliCloud target

Options:

  -n, --name                          *Target name
      --new-name                       New target name
      --access-key-id                  AliCloud RAM access key ID
      --access-key                     AliCloud RAM access key secret
      --session-token                  Required only for temporary security credentials retrieved using STS
      --region                         AliCloud region. Selects the regional STS endpoint. If empty, the global STS endpoint is used
  -i, --use-gw-cloud-identity          Use the Gateway cloud identity
      --generate-external-id[=false]   A unique auto-generated value used in your AliCloud account when configuring the RAM role trust policy to securely delegate access to Morvelin. Relevant only when using GW cloud ID
      --role-arn                       AliCloud RAM role ARN that the Gateway will assume in your AliCloud account (acs:ram::<account-id>:role/<role-name>), relevant only when using external ID
  -k, --key                            Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version              Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --description                    Description of the object
      --max-versions                   Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                   Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock               Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                       Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection              Protection from accidental deletion of this object, [true/false]
      --profile, --token               Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                      The universal identity token, Required only for universal_identity authentication
  -h, --help                           display help information
      --json[=false]                   Set output format to JSON
      --jq-expression                  JQ expression to filter result output
      --no-creds-cleanup[=false]       Do not clean local temporary expired creds
)h"},
      {{"target", "update", "aws"},
       R"h(Updates an existing aws target

Options:

  -n, --name                          *Target name
      --new-name                       New target name
      --access-key-id                  AWS access key ID
      --access-key                     AWS secret access key
      --session-token                  Required only for temporary security credentials retrieved using STS
      --region[=us-east-2]             AWS region
  -i, --use-gw-cloud-identity          Use the GW's Cloud IAM
      --generate-external-id[=false]   A unique auto-generated value used in your AWS account when configuring your AWS IAM role to securely delegate access to Morvelin. Relevant only when using GW cloud ID
      --role-arn                       AWS IAM role identifier that Gateway will assume in your AWS account, relevant only when using external ID
  -k, --key                            Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version              Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --description                    Description of the object
      --max-versions                   Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                   Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock               Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                       Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection              Protection from accidental deletion of this object, [true/false]
      --profile, --token               Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                      The universal identity token, Required only for universal_identity authentication
  -h, --help                           display help information
      --json[=false]                   Set output format to JSON
      --jq-expression                  JQ expression to filter result output
      --no-creds-cleanup[=false]       Do not clean local temporary expired creds
)h"},
      {{"target", "update", "gcp"},
       R"h(Updates an existing gcp target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
  -i, --use-gw-cloud-identity      Use the GW's Cloud IAM
      --gcp-key-file-path          Path to file with the service account private key
      --gcp-key                    Base64-encoded service account private key text
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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
      {{"target", "update", "gke"},
       R"h(Updates an existing gke target

Options:

  -n, --name                       *Target name
  -a, --gke-account-email           GKE service account email
  -e, --gke-cluster-endpoint        GKE cluster endpoint, i.e., cluster URI https://<DNS/IP>.
  -c, --gke-cluster-ca-cert         GKE Base-64 encoded cluster certificate
      --gke-account-key-file-path   File path to GKE service account key
      --gke-account-key             GKE service account key
      --gke-cluster-name            GKE cluster name
      --new-name                    New target name
  -i, --use-gw-cloud-identity       Use the GW's Cloud IAM
      --description                 Description of the object
      --max-versions                Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock            Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                    Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection           Protection from accidental deletion of this object, [true/false]
  -k, --key                         Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version           Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token            Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                   The universal identity token, Required only for universal_identity authentication
  -h, --help                        display help information
      --json[=false]                Set output format to JSON
      --jq-expression               JQ expression to filter result output
      --no-creds-cleanup[=false]    Do not clean local temporary expired creds
)h"},
  });
}

// The language-model services.
TEST_F(CommandHelp, TargetUpdateLlmKinds) {
  // Default values count towards the column width, so changing a default URL can realign an entire
  // entry. In grok, --grok-url with its default is 32 characters, one more than
  // --description[=default_comment], so its descriptions start one column further right than those
  // of custom-llm, whose URL has no default. The anthropic and claude entries differ only in the
  // command word and the first line of the text; a change to their shared flags has to be made in
  // both. Short names belong to the kind: -i is the cloud identity for anthropic and claude, but
  // the API key ID for openai.
  ExpectHelp({
      {{"target", "update", "anthropic"},
       R"h(Updates an existing anthropic target

Options:

  -n, --name                                       *Target name
      --new-name                                    New target name
  -u, --anthropic-url[=https://api.anthropic.com]   Anthropic API base URL
  -a, --api-key                                     Anthropic API key. For the account scan use an organization-scoped API key of a service account: the Admin role reads members, keys, workspaces, usage, the compliance settings and Managed Agents; the Developer role is the least privilege and loses the compliance settings and the workspace member roles; an Admin API key is accepted but cannot read Managed Agents
  -i, --use-gw-cloud-identity                       Use the GW's Cloud IAM (Anthropic Workload Identity Federation) instead of an API key
      --wif-organization-id                         Anthropic organization ID (UUID); required with use-gw-cloud-identity
      --wif-service-account-id                      Claude service account ID (svac_...); required with use-gw-cloud-identity
      --wif-federation-rule-id                      Federation rule ID (fdrl_...); required with use-gw-cloud-identity
      --wif-workspace-id                            Workspace ID (wrkspc_...); needed only when the federation rule covers more than one workspace
      --wif-identity-token-source                   Where the Gateway takes its identity token: file (default, projected Kubernetes or SPIFFE token), gcp (Google Cloud metadata server), aws (STS web identity token) or azure (Microsoft Entra ID)
      --wif-azure-audience                          Identifier URI (api://<app-id>) of the Entra app registration that represents the Claude API audience; required with wif-identity-token-source azure
      --new-comment[=default_comment]               [Deprecated: Use description instead]
      --description[=default_comment]               Description of the object
      --max-versions                                Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                                Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                            Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                    Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection                           Protection from accidental deletion of this object, [true/false]
  -k, --key                                         Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version                           Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                            Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                   The universal identity token, Required only for universal_identity authentication
  -h, --help                                        display help information
      --json[=false]                                Set output format to JSON
      --jq-expression                               JQ expression to filter result output
      --no-creds-cleanup[=false]                    Do not clean local temporary expired creds
)h"},
      {{"target", "update", "bedrock"},
       R"h(Updates an existing bedrock (Amazon Bedrock) target

Options:

  -n, --name                                                           *Target name
      --new-name                                                        New target name
  -u, --bedrock-url[=https://bedrock-runtime.us-east-1.amazonaws.com]   Bedrock API base URL
  -a, --api-key                                                         Bedrock API key
      --new-comment[=default_comment]                                   [Deprecated: Use description instead]
      --description[=default_comment]                                   Description of the object
      --max-versions                                                    Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                                                    Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                                                Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                                        Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection                                               Protection from accidental deletion of this object, [true/false]
  -k, --key                                                             Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version                                               Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                                                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                       The universal identity token, Required only for universal_identity authentication
  -h, --help                                                            display help information
      --json[=false]                                                    Set output format to JSON
      --jq-expression                                                   JQ expression to filter result output
      --no-creds-cleanup[=false]                                        Do not clean local temporary expired creds
)h"},
      {{"target", "update", "claude"},
       R"h(Updates an existing Claude (Anthropic) target

Options:

  -n, --name                                       *Target name
      --new-name                                    New target name
  -u, --anthropic-url[=https://api.anthropic.com]   Anthropic API base URL
  -a, --api-key                                     Anthropic API key. For the account scan use an organization-scoped API key of a service account: the Admin role reads members, keys, workspaces, usage, the compliance settings and Managed Agents; the Developer role is the least privilege and loses the compliance settings and the workspace member roles; an Admin API key is accepted but cannot read Managed Agents
  -i, --use-gw-cloud-identity                       Use the GW's Cloud IAM (Anthropic Workload Identity Federation) instead of an API key
      --wif-organization-id                         Anthropic organization ID (UUID); required with use-gw-cloud-identity
      --wif-service-account-id                      Claude service account ID (svac_...); required with use-gw-cloud-identity
      --wif-federation-rule-id                      Federation rule ID (fdrl_...); required with use-gw-cloud-identity
      --wif-workspace-id                            Workspace ID (wrkspc_...); needed only when the federation rule covers more than one workspace
      --wif-identity-token-source                   Where the Gateway takes its identity token: file (default, projected Kubernetes or SPIFFE token), gcp (Google Cloud metadata server), aws (STS web identity token) or azure (Microsoft Entra ID)
      --wif-azure-audience                          Identifier URI (api://<app-id>) of the Entra app registration that represents the Claude API audience; required with wif-identity-token-source azure
      --new-comment[=default_comment]               [Deprecated: Use description instead]
      --description[=default_comment]               Description of the object
      --max-versions                                Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                                Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                            Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                    Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection                           Protection from accidental deletion of this object, [true/false]
  -k, --key                                         Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version                           Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                            Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                   The universal identity token, Required only for universal_identity authentication
  -h, --help                                        display help information
      --json[=false]                                Set output format to JSON
      --jq-expression                               JQ expression to filter result output
      --no-creds-cleanup[=false]                    Do not clean local temporary expired creds
)h"},
      {{"target", "update", "custom-llm"},
       R"h(Updates an existing Custom LLM target

Options:

  -n, --name                           *Target name
      --new-name                        New target name
  -u, --custom-llm-url                  Custom LLM provider base URL, for example https://llm.example.com/v1
  -a, --api-key                         Custom LLM provider API key, sent as Authorization: Bearer
      --new-comment[=default_comment]   [Deprecated: Use description instead]
      --description[=default_comment]   Description of the object
      --max-versions                    Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                    Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                        Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection               Protection from accidental deletion of this object, [true/false]
  -k, --key                             Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version               Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"target", "update", "gemini"},
       R"h(Updates an existing gemini target

Options:

  -n, --name                                                                  *Target name
      --new-name                                                               New target name
  -u, --gemini-url[=https://generativelanguage.googleapis.com/v1beta/openai]   Gemini API base URL
  -a, --api-key                                                                Gemini API key
      --new-comment[=default_comment]                                          [Deprecated: Use description instead]
      --description[=default_comment]                                          Description of the object
      --max-versions                                                           Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                                                           Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                                                       Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                                               Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection                                                      Protection from accidental deletion of this object, [true/false]
  -k, --key                                                                    Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version                                                      Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                                                       Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                                              The universal identity token, Required only for universal_identity authentication
  -h, --help                                                                   display help information
      --json[=false]                                                           Set output format to JSON
      --jq-expression                                                          JQ expression to filter result output
      --no-creds-cleanup[=false]                                               Do not clean local temporary expired creds
)h"},
      {{"target", "update", "grok"},
       R"h(Updates an existing grok (xAI) target

Options:

  -n, --name                            *Target name
      --new-name                         New target name
  -u, --grok-url[=https://api.x.ai/v1]   xAI (Grok) API base URL
  -a, --api-key                          xAI (Grok) API key
      --team-id                          ID of the xAI team this API key belongs to
      --new-comment[=default_comment]    [Deprecated: Use description instead]
      --description[=default_comment]    Description of the object
      --max-versions                     Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                     Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                 Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                         Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection                Protection from accidental deletion of this object, [true/false]
  -k, --key                              Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version                Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                 Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                        The universal identity token, Required only for universal_identity authentication
  -h, --help                             display help information
      --json[=false]                     Set output format to JSON
      --jq-expression                    JQ expression to filter result output
      --no-creds-cleanup[=false]         Do not clean local temporary expired creds
)h"},
      {{"target", "update", "openai"},
       R"h(Updates an existing openai target

Options:

  -n, --name                                    *Target name
      --new-name                                 New target name
  -u, --openai-url[=https://api.openai.com/v1]   OpenAI API base URL
  -a, --api-key                                  OpenAI API key
  -i, --api-key-id                               OpenAI API key ID
  -m, --model                                    Default OpenAI model name
  -o, --organization-id                          OpenAI Organization ID
      --codex-oauth-mode                         Auth mode: empty for a static api-key, or 'chatgpt_oauth' to authenticate with a customer Codex OAuth session instead of an api-key
      --codex-oauth-access-token                 Codex OAuth access token from a codex login session (auth.json tokens.access_token); optional, auto-populated during refresh when codex-oauth-mode=chatgpt_oauth
      --codex-oauth-refresh-token                Codex OAuth refresh token from a codex login session (auth.json tokens.refresh_token); required when codex-oauth-mode=chatgpt_oauth
      --codex-oauth-account-id                   Codex OAuth account id from a codex login session (auth.json tokens.account_id); required when codex-oauth-mode=chatgpt_oauth
      --new-comment[=default_comment]            [Deprecated: Use description instead]
      --description[=default_comment]            Description of the object
      --max-versions                             Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                             Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                         Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                 Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection                        Protection from accidental deletion of this object, [true/false]
  -k, --key                                      Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version                        Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                         Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                The universal identity token, Required only for universal_identity authentication
  -h, --help                                     display help information
      --json[=false]                             Set output format to JSON
      --jq-expression                            JQ expression to filter result output
      --no-creds-cleanup[=false]                 Do not clean local temporary expired creds
)h"},
  });
}

// The certificate authorities and the DNS services.
TEST_F(CommandHelp, TargetUpdateCertificateAuthorityAndDnsKinds) {
  // The ACME kinds share most DNS rows but not their defaults: --acme-challenge is dns for
  // digicert and google-trust and http for lets-encrypt, whose option list also names http first.
  // Only digicert and google-trust have the External Account Binding rows, and their --timeout
  // text repeats the 5m default in words beside its bounds, so a new default touches that row
  // twice. Row order differs too: cloudflare and custom-dns put --new-name straight after --name
  // and --key after --delete-protection, while the other kinds here put --new-name after their own
  // flags and --key right behind it.
  ExpectHelp({
      {{"target", "update", "cloudflare"},
       R"h(Updates an existing cloudflare target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
      --account-id                 Cloudflare account ID
      --api-token                  Cloudflare API token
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
      {{"target", "update", "custom-dns"},
       R"h(Updates an existing custom-dns target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
      --provider-type             *DNS provider code of the ACME DNS-01 solver (e.g. infoblox, route53, azion); see https://docs.morvelin.io/targets/custom-dns-providers for the list of providers
      --dns-parameter             *DNS provider parameter as KEY=VALUE, the name of the environment variable the provider reads; repeat for several parameters (e.g. --dns-parameter INFOBLOX_HOST=infoblox.example.com --dns-parameter INFOBLOX_USERNAME=admin)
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
      {{"target", "update", "digicert"},
       R"h(Updates an existing DigiCert target

Options:

  -n, --name                          *Target name
      --digicert-url[=us-production]   DigiCert ACME endpoint selector. Options: [us-production/eu-production/us-demo/eu-demo]
      --acme-challenge[=dns]           ACME challenge type. Options: [dns/http]
  -e, --email                         *Email address for ACME account registration
      --eab-key-id                     DigiCert External Account Binding key identifier (required until first issuance bootstrap)
      --eab-hmac-key                   DigiCert External Account Binding HMAC key (required until first issuance bootstrap)
      --cert-central-api-key           DigiCert CertCentral API key. Optional - when set, certificate renewal reissues the existing DigiCert order instead of placing a new (billable) order. DNS challenge and production endpoints only. On target update pass it again to keep it, omitting it clears it
      --dns-target-creds               Name of an existing cloud target that holds DNS provider credentials (supported: [AWS/Azure/GCP/Cloudflare/custom-dns]). Relevant only when --acme-challenge=dns
      --hosted-zone                    Hosted zone identifier. Relevant only when --acme-challenge=dns and the DNS credentials target is AWS
      --dns-zone                       Cloudflare DNS zone identifier. Relevant only when --acme-challenge=dns and the DNS credentials target is Cloudflare
      --resource-group                 Azure resource group name. Relevant only when --acme-challenge=dns and the DNS credentials target is Azure
      --gcp-project                    GCP project ID. Optional - can be derived from service account. Relevant only when --acme-challenge=dns and the DNS credentials target is GCP
      --timeout[=5m]                   Timeout waiting for certificate validation (default: 5m, min: 1m, max: 1h)
      --dns-resolvers                  Custom DNS resolver as ip:port for the DNS-01 pre-check; repeat the flag for several resolvers. If omitted, the system resolvers are used. DNS challenge only
      --dns-skip-precheck[=false]      Skip DNS TXT pre-check before CA validation. If --dns-propagation-wait is omitted and this flag is set, gateway waits 30s before CA validation. DNS challenge only
      --dns-propagation-wait           Fixed wait after TXT publish (e.g. 30s, 2m). If omitted with pre-check on, no extra sleep (polling only). If omitted with --dns-skip-precheck, gateway uses 30s. DNS challenge only
      --dns-timeout                    Timeout of each DNS query of the pre-check (e.g. 10s), not of the whole polling. Ignored with --dns-skip-precheck. DNS challenge only
      --new-name                       New target name
  -k, --key                            Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version              Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --description                    Description of the object
      --max-versions                   Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                   Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock               Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                       Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection              Protection from accidental deletion of this object, [true/false]
      --profile, --token               Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                      The universal identity token, Required only for universal_identity authentication
  -h, --help                           display help information
      --json[=false]                   Set output format to JSON
      --jq-expression                  JQ expression to filter result output
      --no-creds-cleanup[=false]       Do not clean local temporary expired creds
)h"},
      {{"target", "update", "globalsign"},
       R"h(Updates an existing GlobalSignGCC target

Options:

  -n, --name                      *Target name
  -u, --username                  *Username of the GlobalSign GCC account
  -p, --password                  *Password of the GlobalSign GCC account
  -i, --profile-id                *Profile ID of the GlobalSign GCC account
  -f, --contact-first-name        *First name of the GlobalSign GCC account contact
  -l, --contact-last-name         *Last name of the GlobalSign GCC account contact
      --contact-phone             *Telephone of the GlobalSign GCC account contact
  -e, --contact-email             *Email of the GlobalSign GCC account contact
      --timeout[=5m]               Timeout waiting for certificate validation
      --new-name                   New target name
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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
      {{"target", "update", "globalsign-atlas"},
       R"h(Updates an existing GlobalSign Atlas target

Options:

  -n, --name                      *Target name
  -a, --api-key                   *API Key of the GlobalSign Atlas account
  -s, --api-secret                *API Secret of the GlobalSign Atlas account
      --mtls-cert-file-path        Path to the Mutual TLS Certificate of the GlobalSign Atlas account, either mtls-cert-file-path or tls-cert-data-base64 must be supplied
      --mtls-cert-data-base64      Mutual TLS Certificate contents of the GlobalSign Atlas account encoded in base64, either mtls-cert-file-path or mtls-cert-data-base64 must be supplied
      --mtls-key-file-path         Path to the Mutual TLS Key of the GlobalSign Atlas account, either mtls-key-file-path or mtls-key-data-base64 must be supplied
      --mtls-key-data-base64       Mutual TLS Key contents of the GlobalSign Atlas account encoded in base64, either mtls-key-file-path or mtls-key-data-base64 must be supplied
      --timeout[=5m]               Timeout waiting for certificate validation
      --new-name                   New target name
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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
      {{"target", "update", "godaddy"},
       R"h(Updates an existing Godaddy target

Options:

  -n, --name                      *Target name
  -a, --api-key                   *Key of the api credentials to the Godaddy account
  -s, --secret                    *Secret of the api credentials to the Godaddy account
      --timeout[=5m]               Timeout waiting for certificate validation
  -u, --imap-username             *Username to access the IMAP service
  -p, --imap-password             *Password to access the IMAP service
      --imap-fqdn                 *FQDN of the IMAP service
      --imap-port[=993]            Port of the IMAP service
      --customer-id                Customer ID (ShopperId) required for renewal of imported certificates
      --new-name                   New target name
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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
      {{"target", "update", "google-trust"},
       R"h(Updates an existing Google Trust target

Options:

  -n, --name                           *Target name
      --google-trust-url[=production]   Google Trust directory environment. Options: [production/staging]
      --acme-challenge[=dns]            ACME challenge type. Options: [dns/http]
  -e, --email                          *Email address for ACME account registration
      --eab-key-id                      Google Trust External Account Binding key identifier (create only)
      --eab-hmac-key                    Google Trust External Account Binding HMAC key (create only)
      --dns-target-creds                Name of an existing cloud target that holds DNS provider credentials (supported: [AWS/Azure/GCP/Cloudflare/custom-dns]). Relevant only when --acme-challenge=dns
      --hosted-zone                     Hosted zone identifier. Relevant only when --acme-challenge=dns and the DNS credentials target is AWS
      --dns-zone                        Cloudflare DNS zone identifier. Relevant only when --acme-challenge=dns and the DNS credentials target is Cloudflare
      --resource-group                  Azure resource group name. Relevant only when --acme-challenge=dns and the DNS credentials target is Azure
      --gcp-project                     GCP project ID. Optional - can be derived from service account. Relevant only when --acme-challenge=dns and the DNS credentials target is GCP
      --timeout[=5m]                    Timeout waiting for certificate validation (default: 5m, min: 1m, max: 1h)
      --dns-resolvers                   Custom DNS resolver as ip:port for the DNS-01 pre-check; repeat the flag for several resolvers. If omitted, the system resolvers are used. DNS challenge only
      --dns-skip-precheck[=false]       Skip DNS TXT pre-check before CA validation. If --dns-propagation-wait is omitted and this flag is set, gateway waits 30s before CA validation. DNS challenge only
      --dns-propagation-wait            Fixed wait after TXT publish (e.g. 30s, 2m). If omitted with pre-check on, no extra sleep (polling only). If omitted with --dns-skip-precheck, gateway uses 30s. DNS challenge only
      --dns-timeout                     Timeout of each DNS query of the pre-check (e.g. 10s), not of the whole polling. Ignored with --dns-skip-precheck. DNS challenge only
      --new-name                        New target name
  -k, --key                             Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version               Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --description                     Description of the object
      --max-versions                    Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                    Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                        Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection               Protection from accidental deletion of this object, [true/false]
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"target", "update", "lets-encrypt"},
       R"h(Updates an existing Let's Encrypt target

Options:

  -n, --name                           *Target name
      --lets-encrypt-url[=production]   Let's Encrypt directory environment. Options: [production/staging]
      --acme-challenge[=http]           ACME challenge type. Options: [http/dns]
  -e, --email                          *Email address for ACME account registration
      --dns-target-creds                Name of an existing cloud target that holds DNS provider credentials (supported: [AWS/Azure/GCP/Cloudflare/custom-dns]). Relevant only when --acme-challenge=dns
      --hosted-zone                     Hosted zone identifier. Relevant only when --acme-challenge=dns and the DNS credentials target is AWS
      --dns-zone                        Cloudflare DNS zone identifier. Relevant only when --acme-challenge=dns and the DNS credentials target is Cloudflare
      --resource-group                  Azure resource group name. Relevant only when --acme-challenge=dns and the DNS credentials target is Azure
      --gcp-project                     GCP project ID. Optional - can be derived from service account. Relevant only when --acme-challenge=dns and the DNS credentials target is GCP
      --timeout[=5m]                    Timeout waiting for certificate validation
      --dns-resolvers                   Custom DNS resolver as ip:port for the DNS-01 pre-check; repeat the flag for several resolvers. If omitted, the system resolvers are used. DNS challenge only
      --dns-skip-precheck[=false]       Skip DNS TXT pre-check before CA validation. If --dns-propagation-wait is omitted and this flag is set, gateway waits 30s before CA validation. DNS challenge only
      --dns-propagation-wait            Fixed wait after TXT publish (e.g. 30s, 2m). If omitted with pre-check on, no extra sleep (polling only). If omitted with --dns-skip-precheck, gateway uses 30s. DNS challenge only
      --dns-timeout                     Timeout of each DNS query of the pre-check (e.g. 10s), not of the whole polling. Ignored with --dns-skip-precheck. DNS challenge only
      --new-name                        New target name
  -k, --key                             Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version               Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --description                     Description of the object
      --max-versions                    Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                    Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                        Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection               Protection from accidental deletion of this object, [true/false]
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"target", "update", "sectigo"},
       R"h(Updates an existing Sectigo target

Options:

  -n, --name                      *Target name
  -u, --username                  *Username of the Sectigo account
  -p, --password                  *Password of the Sectigo account user
  -c, --customer-uri              *Customer Uri of the Sectigo account
  -o, --organization-id           *Organization ID of the Sectigo account
  -i, --certificate-profile-id    *Certificate Profile ID in Sectigo account
  -e, --external-requester        *External Requester - a comma separated list of emails
      --timeout[=5m]               Timeout waiting for certificate validation
      --new-name                   New target name
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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
      {{"target", "update", "zerossl"},
       R"h(Updates an existing ZeroSSL target

Options:

  -n, --name                      *Target name
  -a, --api-key                   *API Key of the ZeroSSLTarget account
      --timeout[=5m]               Timeout waiting for certificate validation
  -u, --imap-username             *Username to access the IMAP service
  -p, --imap-password             *Password to access the IMAP service
      --imap-fqdn                 *FQDN of the IMAP service
      --imap-port[=993]            Port of the IMAP service
      --imap-validation-email      Email to use when asking ZeroSSL to send a validation email, if empty will use username
      --new-name                   New target name
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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

// The connection kinds: Kubernetes, directories, linked targets, hosts and the web.
TEST_F(CommandHelp, TargetUpdateConnectionKinds) {
  // The shared rows are not one fixed block that can be pasted into each entry. The linked entry
  // has no --key row, though it keeps --keep-prev-version, and web prints its own --url between
  // --delete-protection and --key. In ssh and windows --key comes before --description; in k8s,
  // ldap, salesforce and web it comes after --delete-protection. Short names change meaning
  // between kinds: -s is the server type for ldap, the hosts for linked, the client secret for
  // salesforce and the hostname for windows. From --profile down to --no-creds-cleanup the rows
  // keep the same order in each entry.
  ExpectHelp({
      {{"target", "update", "k8s"},
       R"h(Updates an existing K8S target

Options:

  -n, --name                         *Target name
  -e, --k8s-cluster-endpoint          K8S Cluster endpoint. https:// , <DNS / IP> of the cluster.
  -c, --k8s-cluster-ca-cert           K8S Cluster certificate. Base 64 encoded certificate.
  -t, --k8s-cluster-token             K8S Cluster authentication token.
  -i, --use-gw-service-account        Use the GW's service account
      --k8s-auth-type[=token]         K8S auth type, [token/certificate]
      --k8s-client-certificate        Content of the k8 client certificate (PEM format) in a Base64 format
      --k8s-client-certificate-file   Path to a file that contain the k8s client certificate in PEM format
      --k8s-client-key                Content of the k8 client private key (PEM format) in a Base64 format
      --k8s-client-key-file           Path to a file that contain the k8s client private key in PEM format
      --k8s-cluster-name              K8S cluster name
      --new-name                      New target name
      --description                   Description of the object
      --max-versions                  Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                      Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection             Protection from accidental deletion of this object, [true/false]
  -k, --key                           Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                     The universal identity token, Required only for universal_identity authentication
  -h, --help                          display help information
      --json[=false]                  Set output format to JSON
      --jq-expression                 JQ expression to filter result output
      --no-creds-cleanup[=false]      Do not clean local temporary expired creds
)h"},
      {{"target", "update", "ldap"},
       R"h(Updates an existing ldap target

Options:

  -n, --name                      *Target name
  -l, --ldap-url                  *LDAP Server URL
  -b, --bind-dn                   *LDAP Bind DN
  -p, --bind-dn-password          *Password for LDAP Bind DN
  -t, --ldap-ca-cert               LDAP base-64 encoded CA Certificate
      --token-expiration           LDAP token expiration in seconds
      --username                   Username returned for Rotated Secrets. Use the format required by your application, such as sAMAccountName, with or without the domain.
  -s, --server-type                Set Ldap server type, Options:[OpenLDAP, ActiveDirectory]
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
      {{"target", "update", "linked"},
       R"h(Updates an existing Linked Target

Options:

  -n, --name                      *Linked Target name
      --new-name                   New Linked Target name
  -s, --hosts                      A comma seperated list of server hosts and server descriptions joined by semicolon ';' (i.e. 'server-dev.com;My Dev server,server-prod.com;My Prod server description')
  -p, --parent-target-name         The parent Target name
      --type                       Specifies the hosts type, relevant only when working without parent target
      --add-hosts                  A comma seperated list of new server hosts and server descriptions joined by semicolon ';' that will be added to the Linked Target hosts.
      --rm-hosts                   Comma separated list of existing hosts that will be removed from Linked Target hosts.
      --description                Description of the object
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read               Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock           Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                   Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"target", "update", "salesforce"},
       R"h(Updates an existing Salesforce target

Options:

  -n, --name                       *Target name
      --new-name                    New target name
  -u, --tenant-url                 *Url of the Salesforce tenant
  -i, --client-id                  *Client ID of the oauth2 app to use for connecting to Salesforce
  -e, --email                      *The email of the user attached to the oauth2 app used for connecting to Salesforce
  -a, --auth-flow                  *type of the auth flow ('jwt' / 'user-password')
  -s, --client-secret               Client secret of the oauth2 app to use for connecting to Salesforce (required for password flow)
  -f, --app-private-key-file-name   Name of the of file containing a PEM private key of the connected app (relevant for JWT auth only)
      --app-private-key-data        Base64 encoded PEM of the connected app private key (relevant for JWT auth only)
  -p, --password                    The password of the user attached to the oauth2 app used for connecting to Salesforce  (required for user-password flow)
  -o, --security-token              The security token of the user attached to the oauth2 app used for connecting to Salesforce  (required for user-password flow)
      --ca-cert-file-name           Name of a file containing a PEM certificate to use when uploading new key to Salesforce
      --ca-cert-data                Base64 encoded PEM cert to use when uploading a new key to Salesforce. Used if file name was not provided.
      --ca-cert-name                name of the certificate in Salesforce tenant to use when uploading new key
      --description                 Description of the object
      --max-versions                Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock            Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                    Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection           Protection from accidental deletion of this object, [true/false]
  -k, --key                         Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version           Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token            Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                   The universal identity token, Required only for universal_identity authentication
  -h, --help                        display help information
      --json[=false]                Set output format to JSON
      --jq-expression               JQ expression to filter result output
      --no-creds-cleanup[=false]    Do not clean local temporary expired creds
)h"},
      {{"target", "update", "ssh"},
       R"h(Updates an existing ssh target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
      --host                       SSH host name
      --port[=22]                  SSH port
      --ssh-username               SSH username
      --ssh-password               SSH password to rotate
      --private-key-path           SSH private key file path
      --private-key                SSH private key
      --private-key-password       SSH private key password
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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
      {{"target", "update", "web"},
       R"h(Updates an existing web target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
      --description                Description of the object
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read               Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock           Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                   Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection          Protection from accidental deletion of this object, [true/false]
  -u, --url                        Web target URL
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"target", "update", "windows"},
       R"h(Updates an existing windows target

Options:

  -n, --name                           *Target name
      --new-name                        New target name
  -s, --hostname                       *server hostname or IP Address
  -u, --username                        Privileged username
  -p, --password                        Privileged user password
  -d, --domain                          User domain name
  -r, --port[=5986]                     Server WinRM port
      --use-tls[=true]                  Enable/Disable TLS for WinRM over HTTPS [true/false]
      --certificate                     SSL CA certificate in base64 encoding generated from a trusted Certificate Authority (CA)
      --connection-type[=credentials]   Type of connection to Windows Server [credentials/parent-target]
      --parent-target-name              Name of the parent target, relevant only when connection-type is parent-target
  -k, --key                             Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version               Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --description                     Description of the object
      --max-versions                    Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                    Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                        Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection               Protection from accidental deletion of this object, [true/false]
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
  });
}

// The services and databases.
TEST_F(CommandHelp, TargetUpdateServiceAndDatabaseKinds) {
  // The db entry departs most from the others: --new-name stands before --name,
  // --delete-protection follows --keep-prev-version, and the deprecated row is --comment without a
  // default, where aerospike has --new-comment with default_comment. Its text also holds double
  // quotes, which need no escape because only a closing parenthesis followed by h and a quote ends
  // the literal. In f5-big-ip and rabbitmq the kind's own flags come after --delete-protection
  // instead of after --new-name, and ping puts --key before --description. The short names of
  // hashi-vault, -U and -T, are upper case, so their case is part of the expected text.
  ExpectHelp({
      {{"target", "update", "aerospike"},
       R"h(Updates an existing Aerospike target

Options:

  -n, --name                           *Target name
      --new-name                        New target name
      --aerospike-cloud                 Set to 'true' for Aerospike Cloud deployments
      --hostname                        Aerospike host address and port (e.g. url.to.aerospike.db)
      --port                            Database connection port
      --namespace                       Namespace name (relevant only for Aerospike db)
      --admin-username                  Username of an account with the user-admin role
      --password                        Password for the admin user
      --aerospike-cluster-id            Cloud cluster ID (relevant only for Aerospike Cloud)
      --aerospike-client-id             Client ID for Aerospike Cloud authentication (relevant only for Aerospike Cloud)
      --aerospike-client-secret         Client secret for Aerospike Cloud authentication (relevant only for Aerospike Cloud)
      --ssl                             Enable SSL encryption (true/false)
      --ssl-certificate                 Base64-encoded SSL CA certificate from a trusted Certificate Authority (CA)
      --ssl-certificate-file-path       Path to a file containing the SSL CA certificate from a trusted Certificate Authority (CA)
      --enable-mtls                     Enable mutual TLS authentication - requires --ssl=true (true/false)
      --client-certificate              Client certificate for mTLS (mTLS only)
      --client-certificate-file-path    Path to a file containing the client certificate for mTLS (mTLS only)
      --client-private-key              Client private key for mTLS (mTLS only)
      --client-private-key-file-path    Path to a file containing the client private key for mTLS (mTLS only)
      --db-server-name                  TLS server name used to verify the certificate hostname. If empty, the Aerospike hostname is used
      --skip-server-name-validation     Skip server name verification while still validating the certificate chain (true/false). Empty means do not skip
      --new-comment[=default_comment]   [Deprecated: Use description instead]
      --description[=default_comment]   Description of the object
      --max-versions                    Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                    Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                        Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection               Protection from accidental deletion of this object, [true/false]
  -k, --key                             Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version               Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"target", "update", "artifactory"},
       R"h(Updates an existing Artifactory target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
  -b, --base-url                  *Artifactory REST URL, must end with artifactory postfix
  -a, --artifactory-admin-name    *Admin name
  -p, --artifactory-admin-pwd     *Admin API Key/Password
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
      {{"target", "update", "atlassian"},
       R"h(Updates an existing atlassian target

Options:

  -n, --name                        *Target name
      --new-name                     New target name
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
      --description                  Description of the object
      --max-versions                 Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                 Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock             Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                     Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection            Protection from accidental deletion of this object, [true/false]
  -k, --key                          Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version            Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"target", "update", "db"},
       R"h(Updates an existing db target

Options:

      --new-name                               New target name
  -n, --name                                  *Target name
  -t, --db-type                               *Database type: mysql/mssql/hanadb/postgres/mongodb/snowflake/oracle/cassandra/redshift/redis
      --user-name                              Database user name
      --host                                   Database host
      --pwd                                    Database password
      --port                                   Database port
      --db-name                                Database name
      --snowflake-api-private-key              RSA Private key (base64 encoded)
      --snowflake-api-private-key-file-name    The path to the file containing the private key
      --snowflake-api-private-key-passphrase   The Private key passphrase
      --db-server-certificates                 Set of root certificate authorities in base64 encoding used by clients to verify server certificates
      --db-server-name                         Server name is used to verify the hostname on the returned certificates unless InsecureSkipVerify is provided. It is also included in the client's handshake to support virtual hosting unless it is an IP address
      --skip-server-name-validation            Skip server name verification while still validating the certificate chain
      --azure-client-id                        Azure client id (relevant for "cloud-service-provider" only)
      --azure-tenant-id                        Azure tenant id (relevant for "cloud-service-provider" only)
      --azure-client-secret                    Azure client secret (relevant for "cloud-service-provider" only)
      --cloud-service-provider                 Cloud service provider (currently only supports Azure)
      --connection-type[=credentials]          Type of connection to mssql database [credentials/cloud-identity/wallet/parent-target]
      --parent-target-name                     Name of the parent target, relevant only when connection-type is parent-target
      --ssl                                    Enable/Disable SSL [true/false]
      --ssl-certificate                        SSL CA certificate in base64 encoding generated from a trusted Certificate Authority (CA)
      --enable-mtls[=false]                    Enable/Disable mTLS [true/false]. SSL is required when enable-mtls=true
      --client-certificate                     client certificate (relevant only if --enable-mtls=true)
      --client-private-key                     client private key (relevant only if --enable-mtls=true)
      --client-key-passphrase                  Key-passphrase, (relevant only if --enable-mtls=true)
      --snowflake-account                      Snowflake account name
      --oracle-service-name                    Oracle db service name
      --oracle-wallet-login-type               Oracle Wallet login type (password/mtls)
      --oracle-wallet-path                     Path to Oracle wallet (where cwallet.sso and ewallet.p12 reside)
      --oracle-wallet-sso-file-data            Oracle wallet sso file data in base64
      --oracle-wallet-p12-file-data            Oracle wallet p12 file data in base64
      --mongodb-atlas                          Flag, set database type to "mongodb" and the flag to "true" to create Mongo Atlas target
      --mongodb-default-auth-db                MongoDB server default authentication database
      --mongodb-uri-options                    MongoDB server URI options (e.g. replicaSet=mySet&authSource=authDB)
      --mongodb-atlas-project-id               MongoDB Atlas project ID
      --mongodb-atlas-api-public-key           MongoDB Atlas public key
      --mongodb-atlas-api-private-key          MongoDB Atlas private key
      --cluster-mode                           Flag, if set, define this target as cluster mode. relevant for MsSQL targets.
      --comment                                [Deprecated: Use description instead]
      --description                            Description of the object
      --max-versions                           Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                           Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                       Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                               Lock TTL in minutes for lock-on-read (default 60)
  -k, --key                                    Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version                      Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                      Protection from accidental deletion of this object, [true/false]
      --profile, --token                       Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                              The universal identity token, Required only for universal_identity authentication
  -h, --help                                   display help information
      --json[=false]                           Set output format to JSON
      --jq-expression                          JQ expression to filter result output
      --no-creds-cleanup[=false]               Do not clean local temporary expired creds
)h"},
      {{"target", "update", "f5-big-ip"},
       R"h(Updates an existing f5-big-ip target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
      --description                Description of the object
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read               Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock           Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                   Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection          Protection from accidental deletion of this object, [true/false]
  -u, --url                        F5 BIG-IP target URL
      --username                   F5 username with permission to manage certificate
      --password                   F5 BIG-IP password
  -k, --key                        Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"target", "update", "github"},
       R"h(Updates an existing github target

Options:

  -n, --name                                       *Target name
      --new-name                                    New target name
      --github-app-id                               Github application id
      --github-app-private-key                      Github application private key (base64 encoded key)
      --github-base-url[=https://api.github.com/]   Github base url
      --description                                 Description of the object
      --max-versions                                Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                                Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                            Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                    Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection                           Protection from accidental deletion of this object, [true/false]
  -k, --key                                         Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version                           Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                            Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                   The universal identity token, Required only for universal_identity authentication
  -h, --help                                        display help information
      --json[=false]                                Set output format to JSON
      --jq-expression                               JQ expression to filter result output
      --no-creds-cleanup[=false]                    Do not clean local temporary expired creds
)h"},
      {{"target", "update", "gitlab"},
       R"h(Updates an existing gitlab target

Options:

  -n, --name                              *Target name
      --new-name                           New target name
      --gitlab-access-token                Gitlab access token
      --certificate                        Gitlab tls certificate (base64 encoded)
      --gitlab-url[=https://gitlab.com/]   Gitlab base url
      --description                        Description of the object
      --max-versions                       Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read                       Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                   Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                           Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection                  Protection from accidental deletion of this object, [true/false]
  -k, --key                                Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version                  Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                   Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                          The universal identity token, Required only for universal_identity authentication
  -h, --help                               display help information
      --json[=false]                       Set output format to JSON
      --jq-expression                      JQ expression to filter result output
      --no-creds-cleanup[=false]           Do not clean local temporary expired creds
)h"},
      {{"target", "update", "hashi-vault"},
       R"h(Updates an existing hashi-vault target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
  -U, --hashi-url                  HashiCorp Vault API URL, e.g. https://vault.example.com:8200
  -T, --vault-token                Vault access token with sufficient permissions
      --namespace                  List of vault namespaces. To specify multiple namespaces use argument multiple times: --namespace ns1 -namespace ns2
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
      {{"target", "update", "keycloak"},
       R"h(Updates an existing Keycloak target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
      --url                        Keycloak URL
      --realm                      Keycloak realm
      --client-id                  Keycloak service account client ID
      --client-secret              Keycloak service account client secret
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
      {{"target", "update", "okta"},
       R"h(Updates an existing Okta target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
      --url                        Okta URL
      --api-token                  Okta API token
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
      {{"target", "update", "ping"},
       R"h(Updates an existing ping target

Options:

  -n, --name                        *Target name
      --new-name                     New target name
  -u, --ping-url                    *Ping URL
  -s, --privileged-user             *Ping Federate privileged user
  -p, --password                    *Ping Federate privileged user password
  -i, --administrative-port[=9999]   Ping Federate administrative port
  -j, --authorization-port[=9031]    Ping Federate authorization port
  -k, --key                          Key name. The key will be used to encrypt the target secret value. If key name is not specified, the account default protection key is used
      --keep-prev-version            Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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
      {{"target", "update", "rabbitmq"},
       R"h(Updates an existing rabbitmq target

Options:

  -n, --name                      *Target name
      --new-name                   New target name
      --description                Description of the object
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
      --lock-on-read               Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock           Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                   Lock TTL in minutes for lock-on-read (default 60)
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --user                       RabbitMQ server user
      --pwd                        RabbitMQ server password
      --uri                        RabbitMQ server URI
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
