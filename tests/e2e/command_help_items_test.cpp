// The help of the item and secret commands, flag by flag as a user reads it with -h.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// The reads: the value, the listing and the description of items.
TEST_F(CommandHelp, ItemReads) {
  // In list-items the descriptions of --filter, --advanced-filter and --path end in a space that
  // belongs to the expected text, so an editor that strips trailing whitespace changes this test.
  // That command also has a second paragraph between its title and the options, and its
  // descriptions sit one column further right than in get-tags, because
  // --auto-pagination[=enabled] is 27 characters against 26 for --no-creds-cleanup[=false]. In
  // describe-item no flag is starred, since name, display id and item id are listed as separate
  // ways to point at the item; the other commands here that take --name mark it required.
  ExpectHelp({
      {{"get-secret-value"},
       R"h(Get static secret value

Options:

  -n, --name                      *Secret name
      --version                    Secret version, if negative value N is provided (--version=-N) the last N versions will return (maximum 20)
      --ignore-cache[=false]       Retrieve the Secret value without checking the Gateway's cache [true/false]. This flag is only relevant when using the RestAPI
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"get-rotated-secret-value"},
       R"h(Get rotated secret value. [Deprecated: Use rotated-secret get-value command]

Options:

  -n, --name                      *Secret name
      --version                    Secret version
      --host                       Get rotated secret value of specific Host (relevant only for Linked Target)
      --ignore-cache[=false]       Retrieve the Secret value without checking the Gateway's cache [true/false]. This flag is only relevant when using the RestAPI
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"list-items"},
       R"h(List items

List of all accessible items

Options:

  -t, --type                        The item types list of the requested items. In case it is empty, all types of items will be returned. options: [key, static-secret, dynamic-secret, rotated-secret, ssh-cert-issuer, pki-cert-issuer, classic-key, oidc-app, certificate, wdx]
      --sub-types                   Optional the items sub types
      --filter                      Filter by item name or part of it 
      --advanced-filter             Filter by item name/username/website or part of it 
      --tag                         Filter by item tag
      --path                        Path to folder 
      --current-folder[=false]      List only items in the current folder (excludes subfolders)
      --tvx-only[=false]            Filter by items with TVX functionality enabled
      --kvt-only[=false]            Filter by items with KVT functionality enabled
      --minimal-view[=false]        Show only basic information of the items
      --modified-after              List only secrets modified after specified date (in unix time)
      --accessibility[=regular]     In case of an item in a user's personal folder [regular/personal]
      --pagination-token            Next page reference
      --auto-pagination[=enabled]   Retrieve all items using pagination, when disabled retrieving only first 1000 items
      --profile, --token            Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                   The universal identity token, Required only for universal_identity authentication
  -h, --help                        display help information
      --json[=false]                Set output format to JSON
      --jq-expression               JQ expression to filter result output
      --no-creds-cleanup[=false]    Do not clean local temporary expired creds
)h"},
      {{"get-tags"},
       R"h(Get tags

Options:

  -n, --name                      *The item name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"describe-item"},
       R"h(Get the item details

Options:

  -n, --name                                 Item name
  -d, --display-id                           The display id of the item
  -I, --item-id                              Item id of the item
      --show-versions[=false]                Include all item versions in reply
      --gateway-details[=false]              Output will include additional gateway details (e.g cluster URL)
      --bastion-details[=false]              Output will include additional bastion details
      --services-details[=false]             Include all associated services details
      --der-certificate-format[=false]       The certificate will be displayed in DER format
      --item-custom-fields-details[=false]   Include all item custom fields details
      --accessibility[=regular]              In case of an item in a user's personal folder [regular/personal]
      --profile, --token                     Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                            The universal identity token, Required only for universal_identity authentication
  -h, --help                                 display help information
      --json[=false]                         Set output format to JSON
      --jq-expression                        JQ expression to filter result output
      --no-creds-cleanup[=false]             Do not clean local temporary expired creds
)h"},
  });
}

// The writes: create, update, roll back, move and delete.
TEST_F(CommandHelp, ItemWrites) {
  // The description of --multiline in create-secret and update-secret-val contains a real line
  // break between its quotes, so the closing quote and parenthesis stand at the start of a line.
  // Indenting or joining that line would alter the text; the parenthesis doesn't end the literal,
  // which closes only at the delimiter with the h. Short flags change meaning between commands: -v
  // is the value in create-secret but the required old version in rollback-secret. For
  // delete-item, --version defaults to -1, the entire item, while 0 means the last version. In
  // delete-items neither --path nor --item is starred, so the help shows both as optional.
  ExpectHelp({
      {{"create-secret"},
       R"h(Creates a new static secret item

Options:

  -n, --name                                     *Secret name
      --type[=generic]                            Secret type [generic/password]
  -v, --value                                     The secret value (relevant only for type 'generic')
  -f, --format[=text]                             Secret format [text/json/key-value] (relevant only for type 'generic')
      --url, --inject-url                         Comma separated list of URLs associated with the item (relevant only for type 'password')
  -p, --password                                  Password value (relevant only for type 'password')
  -u, --username                                  Username value (relevant only for type 'password')
  -c, --custom-field                              Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --custom-field fieldName1=value1 -c fieldName2=value2 (relevant only for type 'password')
  -t, --tag                                       Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                        Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
  -k, --key                                       The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --multiline[=false]                         The provided value is a multiline value (separated by '
')
      --max-versions                              Set the maximum number of versions, limited by the account settings defaults.
      --secure-access-enable                      Enable/Disable trellant, [true/false]
      --secure-access-ssh-creds                   Static-Secret values contains SSH Credentials, either Private Key or Password [password/private-key]
      --secure-access-url                         Destination URL to inject secrets.
      --secure-access-web-browsing                Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                   Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-certificate-issuer          Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                        Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-ssh-user                    Override the SSH username as indicated in SSH Certificate Issuer
      --secure-access-rdp-user                    Remote Desktop Username
      --host-provider                             Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                    A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction   Enforce connections only to allowed TVX hosts
      --gateway-url                               Defines which Gateway (Gateway URL) is related to a secret item. This is recommended when using Desktop Application
      --lock-during-tvx-session                   Lock this secret for read/update while an TVX session is active
      --lock-on-read                              Lock this secret or target after each successful value read [true/false]
      --lock-ttl                                  Lock TTL in minutes for lock-on-read (default 60)
  -m, --metadata                                  [Deprecated: Use description instead]
      --description                               Description of the object
      --accessibility[=regular]                   In case of an item in a user's personal folder [regular/personal]
      --delete-protection                         Protection from accidental deletion of this object, [true/false]
      --change-event                              Trigger an event when a secret value changed [true/false] (Relevant only for Static Secret)
      --input-rule                                Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                               Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                               Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                           Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                          Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --profile, --token                          Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                 The universal identity token, Required only for universal_identity authentication
  -h, --help                                      display help information
      --json[=false]                              Set output format to JSON
      --jq-expression                             JQ expression to filter result output
      --no-creds-cleanup[=false]                  Do not clean local temporary expired creds
)h"},
      {{"update-secret-val"},
       R"h(Update static secret value

Options:

  -n, --name                      *Secret name
  -v, --value                      The secret value (relevant only for type 'generic')
  -f, --format[=text]              Secret format [text/json/key-value] (relevant only for type 'generic')
      --url, --inject-url          Comma separated list of URLs associated with the item (relevant only for type 'password')
  -p, --password                   Password value (relevant only for type 'password')
  -u, --username                   Username value (relevant only for type 'password')
  -c, --custom-field               Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --custom-field fieldName1=value1 -c fieldName2=value2 (relevant only for type 'password')
  -k, --key                        The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --multiline[=false]          The provided value is a multiline value (separated by '
')
      --last-version[=0]           The last version number before the update
      --new-version[=false]        [Deprecated: Use keep-prev-version instead] Whether to create a new version
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"rollback-secret"},
       R"h(Rollback secret to older version

Options:

  -n, --name                      *Secret name
  -v, --old-version               *Old secret version to rollback to
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"update-item"},
       R"h(Update item name and metadata

Options:

  -n, --name                                     *Current item name
      --new-name                                  New item name
      --add-tag                                   List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                    List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --max-versions                              Set the maximum number of versions, limited by the account settings defaults.
      --secure-access-enable                      Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                   Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                   Lock this secret for read/update while an TVX session is active
      --secure-access-certificate-issuer          Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-api                         Trellant SSH control API endpoint. E.g. https://my.tvx.ssh:9900 (relevant only for ssh cert issuer)
      --secure-access-ssh                         Trellant SSH server. E.g. my.tvx.ssh:22 (relevant only for ssh cert issuer)
      --secure-access-ssh-creds-user              SSH username to connect to target server, must be in 'Allowed Users' list (relevant only for ssh cert issuer)
      --secure-access-ssh-creds                   Secret values contains SSH Credentials, either Private Key or Password [password/private-key] (relevant only for Static-Secret or Rotated-secret)
      --secure-access-host                        Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-add-host                    List of the new hosts that will be attached to TVX servers host. To specify multiple tags use argument multiple times: --secure-access-add-host host1 --secure-access-add-host host2
      --secure-access-rm-host                     List of the existent hosts that will be removed from TVX servers host. To specify multiple tags use argument multiple times: --secure-access-rm-host host1 --secure-access-rm-host host2
      --secure-access-url                         Destination URL to inject secrets.
      --secure-access-rdp-domain                  Required when the Dynamic Secret is used for a domain user (relevant only for RDP Dynamic-Secret)
      --secure-access-rdp-user                    Override the RDP Domain username
      --secure-access-rd-gateway-server           RD Gateway server (relevant only for rdp)
      --secure-access-allow-external-user         Allow providing external user for a domain users [true/false]
      --secure-access-db-schema                   The DB schema (relevant only for DB Dynamic-Secret)
      --secure-access-db-name                     The DB name (relevant only for DB)
      --secure-access-aws-account-id              The AWS account id (relevant only for aws)
      --secure-access-aws-region                  The AWS region (relevant only for aws)
      --secure-access-cluster-endpoint            The K8s cluster endpoint URL (relevant only for EKS/GKE/K8s Dynamic-Secret)
      --secure-access-dashboard-url               The K8s dashboard url (relevant only for k8s)
      --host-provider                             Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                    A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-web-browsing                Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                   Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-aws-native-cli              The AWS native cli (relevant only for aws)
      --secure-access-allow-port-forwarding       Enable Port forwarding while using CLI access (relevant only for EKS/GKE/K8s Dynamic-Secret)
      --secure-access-use-internal-ssh-access     Use internal SSH access
      --secure-access-enforce-hosts-restriction   Enforce connections only to allowed TVX hosts
      --gateway-url                               Defines which Gateway (Gateway URL) is related to a secret item. This is recommended when using Desktop Application
      --input-rule                                Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                               Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                               Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                           Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                          Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --change-event                              Trigger an event when a secret value changed [true/false] (Relevant only for Static Secret)
  -e, --expiration-event-in                       How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
  -c, --cert-file-path                            Path to a file that contain the certificate in a PEM format. Used for updating RSA keys' certificates.
      --cert-file-data                            PEM Certificate in a Base64 format. Used for updating RSA keys' certificates.
      --certificate-format                        The format of the returned certificate [pem/der].
      --item-custom-fields                        Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --gcp-sm-regions                            GCP Secret Manager regions for regional secrets (comma-separated, e.g., us-east1,us-west1). Max 12 regions. QJN with GCP targets only.
      --qjn-tags                                  Comma-separated list of tags to apply to all secrets created/synced on the remote QJN (QJN items only)
      --use-tags-as-filter                        Whether to filter the QJN secret list using the specified qjn-tags [true/false] (QJN items only)
      --new-metadata[=default_metadata]           [Deprecated: Use description instead]
      --description[=default_metadata]            Description of the object
      --accessibility[=regular]                   In case of an item in a user's personal folder [regular/personal]
      --delete-protection                         Protection from accidental deletion of this object, [true/false]
      --lock-on-read                              Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                          Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                  Lock TTL in minutes for lock-on-read (default 60)
      --profile, --token                          Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                 The universal identity token, Required only for universal_identity authentication
  -h, --help                                      display help information
      --json[=false]                              Set output format to JSON
      --jq-expression                             JQ expression to filter result output
      --no-creds-cleanup[=false]                  Do not clean local temporary expired creds
)h"},
      {{"move-objects"},
       R"h(Move/Rename objects

Options:

  -s, --source                    *Source path to move the objects from
  -t, --target                    *Target path to move the objects to
  -o, --objects-type[=item]        The objects type to move (item/auth_method/role)
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"delete-item"},
       R"h(Delete an item or an item version

Options:

  -n, --name                        *Item name
      --version[=-1]                 The specific version you want to delete - 0=last version, -1=entire item with all versions (default)
      --delete-in-days[=7]           The number of days to wait before deleting the item (relevant for keys only)
      --delete-immediately[=false]   When delete-in-days=-1, must be set
      --accessibility[=regular]      In case of an item in a user's personal folder [regular/personal]
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"delete-items"},
       R"h(Delete multiple items from a given path

Options:

  -p, --path                       Path to delete the items from
      --item                       List of items to delete
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"delete-personal-folder"},
       R"h(Delete personal folder

Options:

      --unique-id                  The unique identifier of the account whose personal folder is to be deleted
      --access-id                  The Access ID of the user whose personal folder is targeted for deletion by the administrator
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// The MCP-server secrets: one form per authentication kind; the update forms take no tags or description.
TEST_F(CommandHelp, McpSecrets) {
  // A one-word entry asks for the help of the command group, which has only -h and a list of
  // subcommands; a two-word entry such as create-mcp-secret with bearer-token asks for the full
  // flags of one form. A new authentication kind therefore needs a line in both group listings as
  // well as its own create and update entries. The authorization-code forms repeat the
  // client-credentials flags and add --oauth-redirect-uri and --oauth-refresh-token. In all six
  // forms only --name and --url are starred, not the credentials. The update forms offer
  // --last-version and --keep-prev-version where the create forms have --max-versions and
  // --delete-protection.
  ExpectHelp({
      {{"create-mcp-secret"},
       R"h(Create an MCP secret with an authentication configuration

Options:

  -h, --help   display help information

Commands:

  bearer-token               Create an MCP secret using Bearer Token authentication
  oauth-authorization-code   Create an MCP secret using OAuth 2.0 Authorization Code authentication
  oauth-client-credentials   Create an MCP secret using OAuth 2.0 Client Credentials authentication
)h"},
      {{"create-mcp-secret", "bearer-token"},
       R"h(Create an MCP secret using Bearer Token authentication

Options:

  -n, --name                      *Secret name
      --url                       *URL of the service
      --bearer-token               Bearer token value
  -k, --key                        The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
  -t, --tag                        Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
  -m, --metadata                   [Deprecated: Use description instead]
      --description                Description of the object
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --input-rule                 Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis            Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum           Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"create-mcp-secret", "oauth-client-credentials"},
       R"h(Create an MCP secret using OAuth 2.0 Client Credentials authentication

Options:

  -n, --name                      *Secret name
      --url                       *URL of the service
      --oauth-client-id            OAuth client ID
      --oauth-client-secret        OAuth client secret
      --oauth-token-url            OAuth token endpoint URL
      --oauth-scopes               OAuth scopes (comma-separated or repeat the flag)
  -k, --key                        The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
  -t, --tag                        Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
  -m, --metadata                   [Deprecated: Use description instead]
      --description                Description of the object
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --input-rule                 Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis            Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum           Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"create-mcp-secret", "oauth-authorization-code"},
       R"h(Create an MCP secret using OAuth 2.0 Authorization Code authentication

Options:

  -n, --name                      *Secret name
      --url                       *URL of the service
      --oauth-client-id            OAuth client ID
      --oauth-client-secret        OAuth client secret
      --oauth-token-url            OAuth token endpoint URL
      --oauth-scopes               OAuth scopes (comma-separated or repeat the flag)
      --oauth-redirect-uri         OAuth redirect URI the authorization server redirects to after consent
      --oauth-refresh-token        OAuth refresh token to seed the authorization-code flow
  -k, --key                        The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
  -t, --tag                        Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --max-versions               Set the maximum number of versions, limited by the account settings defaults.
  -m, --metadata                   [Deprecated: Use description instead]
      --description                Description of the object
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --input-rule                 Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis            Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum           Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"update-mcp-secret"},
       R"h(Update an MCP secret's authentication configuration

Options:

  -h, --help   display help information

Commands:

  bearer-token               Update an MCP secret's Bearer Token authentication
  oauth-authorization-code   Update an MCP secret's OAuth 2.0 Authorization Code authentication
  oauth-client-credentials   Update an MCP secret's OAuth 2.0 Client Credentials authentication
)h"},
      {{"update-mcp-secret", "bearer-token"},
       R"h(Update an MCP secret's Bearer Token authentication

Options:

  -n, --name                      *Secret name
      --url                       *URL of the service
      --bearer-token               Bearer token value
  -k, --key                        The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --last-version               The last version number before the update
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --input-rule                 Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis            Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum           Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"update-mcp-secret", "oauth-client-credentials"},
       R"h(Update an MCP secret's OAuth 2.0 Client Credentials authentication

Options:

  -n, --name                      *Secret name
      --url                       *URL of the service
      --oauth-client-id            OAuth client ID
      --oauth-client-secret        OAuth client secret
      --oauth-token-url            OAuth token endpoint URL
      --oauth-scopes               OAuth scopes (comma-separated or repeat the flag)
  -k, --key                        The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --last-version               The last version number before the update
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --input-rule                 Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis            Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum           Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"update-mcp-secret", "oauth-authorization-code"},
       R"h(Update an MCP secret's OAuth 2.0 Authorization Code authentication

Options:

  -n, --name                      *Secret name
      --url                       *URL of the service
      --oauth-client-id            OAuth client ID
      --oauth-client-secret        OAuth client secret
      --oauth-token-url            OAuth token endpoint URL
      --oauth-scopes               OAuth scopes (comma-separated or repeat the flag)
      --oauth-redirect-uri         OAuth redirect URI the authorization server redirects to after consent
      --oauth-refresh-token        OAuth refresh token to seed the authorization-code flow
  -k, --key                        The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --last-version               The last version number before the update
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --input-rule                 Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis            Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum           Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// Hidden from the command list, still with their help: alias-details sends no credentials, so it
// takes no profile flags; the password figures of calc-password-security-info are not flags.
TEST_F(CommandHelp, HiddenItemCommands) {
  // Being absent from the command list doesn't exempt a command from these checks, so a change to
  // the shared output flags has to be made here too. In alias-details both of its own flags are
  // required, and it keeps --json, --jq-expression and --no-creds-cleanup although the profile
  // pair is left out. In calc-password-security-info the options are just the shared ones, and a
  // second paragraph follows the title, as in list-items. Both blocks still align at offset 35,
  // because --no-creds-cleanup[=false] remains their widest flag.
  ExpectHelp({
      {{"alias-details"},
       R"h(Get the alias details

Options:

  -a, --account-alias             *Account alias
  -n, --auth-method-name          *Auth method name
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"calc-password-security-info"},
       R"h(Calculate a password security info

Calculate password security information based on its complexity and breach data

Options:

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
