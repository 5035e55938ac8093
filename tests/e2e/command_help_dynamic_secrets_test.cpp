// The help of the dynamic-secret commands: the group nodes, list, get and delete, and a set of
// create and update kinds.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// The group node holds the help flag only; list, get and delete take the gateway address, whose
// help names the local gateway as its default.
TEST_F(CommandHelp, DynamicSecretGroupAndReads) {
  // Each entry pairs the words of a command with its help text. The raw string opens right after
  // the bracket, so the text has no leading newline, and it ends with one. Only )h" closes it, so
  // brackets and quotes inside need no escapes. Descriptions start three spaces after the widest
  // flag: --gateway-url with its default is 37 characters, and 6 of indent + 37 + 3 puts them at
  // offset 46. The star of a required flag takes the space just before, offset 45. A longer flag
  // therefore moves every line of its block. The group node follows the same rule: 2 + 9 for
  // get-value + 3 gives 14.
  ExpectHelp({
      {{"dynamic-secret"},
       R"h(Commands to interact with a Dynamic Secret

Options:

  -h, --help   display help information

Commands:

  create      Commands to create a Dynamic Secret
  delete      Deletes dynamic secret
  get         Get dynamic secret details
  get-value   Get dynamic secret value
  list        List available dynamic secrets
  tmp-creds   Commands to update, get, and delete a Dynamic Secret temporary creds
  update      Commands to update a Dynamic Secret
)h"},
      {{"dynamic-secret", "list"},
       R"h(List available dynamic secrets

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "get"},
       R"h(Get dynamic secret details

Options:

  -n, --name                                 *Dynamic secret name
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "delete"},
       R"h(Deletes dynamic secret

Options:

  -n, --name                                 *Dynamic secret name
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
  });
}

// The producer commands: the shared resource flags first, the kind's own, then the shared
// records; the hidden connection flags stay out of the help, the required webhook addresses are
// marked.
TEST_F(CommandHelp, DynamicSecretProducerKinds) {
  // Where the password policy flags appear, the widest is 45 characters, so descriptions start at
  // 6 + 45 + 3 = 54; the custom kind lacks them and stays at 46. The mysql update text matches its
  // create text except for the title and the leading --new-name, so a change to a shared mysql
  // flag belongs in both. Order and defaults differ by kind and can't be copied across blindly:
  // redis lists --gateway-url before --acl-rules, while mysql and aws list it after
  // --custom-username-template, and --secure-access-web shows [=true] for aws but no default for
  // mysql.
  ExpectHelp({
      {{"dynamic-secret", "create", "mysql"},
       R"h(Creates MySQL dynamic secret

Options:

      --skip-dry-run                                  If set, dry-run will be skipped [true/false]
  -n, --name                                         *Dynamic secret name
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --target-name                                   Name of existing target to use in dynamic secret creation
      --mysql-statements                              MySQL Creation statements
      --mysql-revocation-statements                   MySQL Revocation statements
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
      {{"dynamic-secret", "create", "aws"},
       R"h(Creates AWS dynamic secret

Options:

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
      {{"dynamic-secret", "update", "mysql"},
       R"h(Updates MySQL dynamic secret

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
      --mysql-statements                              MySQL Creation statements
      --mysql-revocation-statements                   MySQL Revocation statements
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
      {{"dynamic-secret", "create", "custom"},
       R"h(Creates a custom webhook based dynamic secret

Options:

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
      {{"dynamic-secret", "create", "redis"},
       R"h(Creates Redis dynamic secret

Options:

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
  });
}

// The value and the temporary credentials: the time-out shows its default; the temporary
// credentials take the shared resource flags first.
TEST_F(CommandHelp, DynamicSecretValueAndTmpCreds) {
  // With no --gateway-url in get-value, the widest flag is --no-creds-cleanup[=false] at 26
  // characters, so descriptions start at 6 + 26 + 3 = 35; both tmp-creds texts list the address
  // and go back to 46. Short flags belong to their command: -t means --new-ttl-min in tmp-creds
  // update, but --tag in the create and update kinds above. The credentials ID is starred in
  // update and unstarred in delete, which also lists --revoke-all. The place of --host differs
  // too: before --gateway-url in update, after --soft-delete in delete.
  ExpectHelp({
      {{"dynamic-secret", "get-value"},
       R"h(Get dynamic secret value

Options:

  -n, --name                      *Dynamic secret name
      --host                       Host
      --target                     Target Name
      --args                       Optional arguments as key=value pairs or JSON objects; both forms may be combined, e.g. --args=csr=base64_encoded_csr --args=common_name=bar
      --dbname                     Optional override of the DB name (works only if the dynamic secret allows it; only relevant for MSSQL)
      --timeout[=15]               Timeout in seconds
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "tmp-creds", "update"},
       R"h(Update ttl of dynamic secret temporary credentials

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
  -i, --tmp-creds-id                         *Tmp Creds ID
  -t, --new-ttl-min                          *New TTL in Minutes
      --host                                  Host
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"dynamic-secret", "tmp-creds", "delete"},
       R"h(Revoke dynamic secret temporary credentials

Options:

      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -n, --name                                 *Dynamic secret name
      --input-rule                            Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                           Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                           Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                       Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                      Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
  -i, --tmp-creds-id                          Tmp Creds ID
      --revoke-all                            Revoke All Tmp Creds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --soft-delete                           Soft Delete
      --host                                  Host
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
