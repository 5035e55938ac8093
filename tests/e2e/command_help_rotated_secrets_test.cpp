// The help of the rotated-secret commands: the create and update forms of every kind, the
// value, list and provisioning commands, and the older flat create and update commands. Each
// kind's own flags come in their order, with their short names, defaults and required marks,
// then the shared rotator flags and the common closing flags.
#include "command_help.h"

namespace morvelin::e2e {
namespace {
// The cloud accounts: AliCloud, AWS, Azure and GCP.
TEST_F(CommandHelp, RotatedSecretCloudAccountKinds) {
  ExpectHelp({
      {{"rotated-secret", "create", "alicloud"},
       R"h(Creates new alicloud rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/access-key]
      --access-key-id                                 The access key id to rotate (relevant only for rotator-type=access-key)
      --access-key                                    The access key to rotate (relevant only for rotator-type=access-key)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --grace-rotation                                Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --grace-rotation-timing                         When to create the new version relativly to the rotation date [after/before]
      --grace-rotation-interval                       The number of days to wait before deleting the old key (must be bigger than rotation-interval)
      --grace-rotation-hour[=0]                       The Hour of the grace rotation in UTC
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "alicloud"},
       R"h(Updates an alicloud rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --access-key-id                                 The access key id to rotate (relevant only for rotator-type=access-key)
      --access-key                                    The access key to rotate (relevant only for rotator-type=access-key)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --grace-rotation                                Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --grace-rotation-timing                         When to create the new version relativly to the rotation date [after/before]
      --grace-rotation-interval                       The number of days to wait before deleting the old key (must be bigger than rotation-interval)
      --grace-rotation-hour[=0]                       The Hour of the grace rotation in UTC
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "aws"},
       R"h(Creates new aws rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/api-key]
      --api-id                                        API ID to rotate (relevant only for rotator-type=api-key)
      --api-key                                       API key to rotate (relevant only for rotator-type=api-key)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --grace-rotation                                Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --grace-rotation-timing                         When to create the new version relativly to the rotation date [after/before]
      --grace-rotation-interval                       The number of days to wait before deleting the old key (must be bigger than rotation-interval)
      --grace-rotation-hour[=0]                       The Hour of the grace rotation in UTC
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-aws-account-id                  The AWS account id
      --aws-region[=us-east-2]                        Aws Region
      --secure-access-aws-native-cli                  The AWS native cli
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "aws"},
       R"h(Updates new aws rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --api-id                                        API ID to rotate (relevant only for rotator-type=api-key)
      --api-key                                       API key to rotate (relevant only for rotator-type=api-key)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-aws-account-id                  The AWS account id
      --aws-region[=us-east-2]                        Aws Region
      --secure-access-aws-native-cli                  The AWS native cli
      --grace-rotation                                Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --grace-rotation-timing                         When to create the new version relativly to the rotation date [after/before]
      --grace-rotation-interval                       The number of days to wait before deleting the old key (must be bigger than rotation-interval)
      --grace-rotation-hour[=0]                       The Hour of the grace rotation in UTC
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "azure"},
       R"h(Creates new azure rotated secret item. 

Options:

  -n, --name                                          *Rotated secret name
  -r, --target-name                                   *The target name to associate
      --description                                    Description of the object
      --rotator-type                                  *The rotator type. options: [target/password/api-key/azure-storage-account]
      --app-id                                         Id of the azure app that hold the serect to be rotated (relevant only for rotator-type=api-key & authentication-credentials=use-target-creds)
      --api-id                                         API ID to rotate (relevant only for rotator-type=api-key)
      --api-key                                        API key to rotate (relevant only for rotator-type=api-key)
      --storage-account-key-name                       The name of the storage account key to rotate [key1/key2/kerb1/kerb2] (relevat to azure-storage-account)
      --username                                       The user principal name to rotate his password (relevant only for rotator-type=password)
      --password                                       The user principal password (relevant only for rotator-type=password)
      --explicitly-set-sa[=false]                      If set, explicitly provide the storage account details [true/false]
      --resource-group-name                            The resource group name (only relevant when explicitly-set-sa=true)
      --resource-name                                  The name of the storage account (only relevant when explicitly-set-sa=true)
      --secure-access-disable-concurrent-connections   Enable this flag to prevent simultaneous use of the same secret
      --skip-dry-run                                   If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]            Gateway URL (Configuration Management port)
  -k, --key                                            The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                    Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                              The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                              The Rotation hour
      --rotation-event-in                              How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                                The length of the password to be generated
      --max-versions                                   Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                     Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                    Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                    Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                               Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                             Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters       Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters         Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers               Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters    Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                   Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                               Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                       Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]    The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                           Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                        Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                        Lock this secret for read/update while an TVX session is active
      --secure-access-web                              Enable Web Trellant
      --secure-access-url                              Destination URL to inject secrets.
      --secure-access-web-browsing                     Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                        Web-Proxy via Morvelin's Trellant (TVX)
      --grace-rotation                                 Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --grace-rotation-timing                          When to create the new version relativly to the rotation date [after/before]
      --grace-rotation-interval                        The number of days to wait before deleting the old key (must be bigger than rotation-interval)
      --grace-rotation-hour[=0]                        The Hour of the grace rotation in UTC
  -t, --tag                                            Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                              Protection from accidental deletion of this object, [true/false]
      --profile, --token                               Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                      The universal identity token, Required only for universal_identity authentication
  -h, --help                                           display help information
      --json[=false]                                   Set output format to JSON
      --jq-expression                                  JQ expression to filter result output
      --no-creds-cleanup[=false]                       Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "azure"},
       R"h(Updates new azure rotated secret item. 

Options:

  -n, --name                                          *Rotated secret name
      --new-name                                       New item name
      --description[=default_metadata]                 Description of the object
      --app-id                                         Id of the azure app that hold the serect to be rotated (relevant only for rotator-type=api-key & authentication-credentials=use-target-creds)
      --api-id                                         API ID to rotate (relevant only for rotator-type=api-key)
      --api-key                                        API key to rotate (relevant only for rotator-type=api-key)
      --storage-account-key-name                       The name of the storage account key to rotate [key1/key2/kerb1/kerb2] (relevat to azure-storage-account)
      --username                                       The user principal name to rotate his password (relevant only for rotator-type=password)
      --password                                       The user principal password (relevant only for rotator-type=password)
      --explicitly-set-sa[=false]                      If set, explicitly provide the storage account details [true/false]
      --resource-group-name                            The resource group name (only relevant when explicitly-set-sa=true)
      --resource-name                                  The name of the storage account (only relevant when explicitly-set-sa=true)
      --secure-access-disable-concurrent-connections   Enable this flag to prevent simultaneous use of the same secret
      --skip-dry-run                                   If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]            Gateway URL (Configuration Management port)
  -k, --key                                            The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                    Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                              The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                              The Rotation hour
      --rotation-event-in                              How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                                The length of the password to be generated
      --max-versions                                   Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                     Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                    Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                    Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                               Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                             Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters       Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters         Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers               Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters    Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                   Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                               Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                       Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]    The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                           Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                        Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                        Lock this secret for read/update while an TVX session is active
      --secure-access-web                              Enable Web Trellant
      --secure-access-url                              Destination URL to inject secrets.
      --secure-access-web-browsing                     Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                        Web-Proxy via Morvelin's Trellant (TVX)
      --add-tag                                        List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                         List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --grace-rotation                                 Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --grace-rotation-timing                          When to create the new version relativly to the rotation date [after/before]
      --grace-rotation-interval                        The number of days to wait before deleting the old key (must be bigger than rotation-interval)
      --grace-rotation-hour[=0]                        The Hour of the grace rotation in UTC
      --keep-prev-version                              Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                              Protection from accidental deletion of this object, [true/false]
      --profile, --token                               Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                      The universal identity token, Required only for universal_identity authentication
  -h, --help                                           display help information
      --json[=false]                                   Set output format to JSON
      --jq-expression                                  JQ expression to filter result output
      --no-creds-cleanup[=false]                       Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "gcp"},
       R"h(Creates new gcp rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --rotator-type                                 *The rotator type. options: [target/service-account-rotator]
      --gcp-key-file-path                             Path to file with the service account private key
      --gcp-key                                       Base64-encoded service account private key text
      --gcp-service-account-email                     The email of the gcp service account to rotate
      --gcp-service-account-key-id                    The key id of the gcp service account to rotate
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --description                                   Description of the object
      --grace-rotation                                Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --grace-rotation-timing                         When to create the new version relativly to the rotation date [after/before]
      --grace-rotation-interval                       The number of days to wait before deleting the old key (must be bigger than rotation-interval)
      --grace-rotation-hour[=0]                       The Hour of the grace rotation in UTC
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "gcp"},
       R"h(Updates new gcp rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotator-type                                 *The rotator type. options: [target/service-account-rotator]
      --gcp-key-file-path                             Path to file with the service account private key
      --gcp-key                                       Base64-encoded service account private key text
      --gcp-service-account-email                     The email of the gcp service account to rotate
      --gcp-service-account-key-id                    The key id of the gcp service account to rotate
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --grace-rotation                                Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --grace-rotation-timing                         When to create the new version relativly to the rotation date [after/before]
      --grace-rotation-interval                       The number of days to wait before deleting the old key (must be bigger than rotation-interval)
      --grace-rotation-hour[=0]                       The Hour of the grace rotation in UTC
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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

// The API-key services: Docker Hub, Okta and OpenAI.
TEST_F(CommandHelp, RotatedSecretServiceKinds) {
  ExpectHelp({
      {{"rotated-secret", "create", "dockerhub"},
       R"h(Creates new dockerhub rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --description                                   Description of the object
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "dockerhub"},
       R"h(Updates new dockerhub rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "okta"},
       R"h(Creates a rotated secret for an Okta user password.

Options:

  -n, --name                                           *Rotated secret name
  -r, --target-name                                    *The target name to associate
      --description                                     Description of the object
      --rotated-username                                username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                                rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                    If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]             Gateway URL (Configuration Management port)
  -k, --key                                             The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                     Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                               The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                               The Rotation hour
      --rotation-event-in                               How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                                 The length of the password to be generated
      --max-versions                                    Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                      Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                     Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                     Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                                 Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                                Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                              Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters        Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters          Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers                Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters     Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                    Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                                Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                        Lock TTL in minutes for lock-on-read (default 60)
      --rotator-type                                   *The rotator type. options: [password]
      --authentication-credentials[=use-target-creds]   The credentials to connect with use-target-creds
  -t, --tag                                             Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                               Protection from accidental deletion of this object, [true/false]
      --profile, --token                                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                       The universal identity token, Required only for universal_identity authentication
  -h, --help                                            display help information
      --json[=false]                                    Set output format to JSON
      --jq-expression                                   JQ expression to filter result output
      --no-creds-cleanup[=false]                        Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "okta"},
       R"h(Updates an Okta rotated secret item

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials                    The credentials to connect with use-target-creds
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "openai"},
       R"h(Creates new openai rotated secret item that rotates the target's admin API key.

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --api-key-id                                    The id of the admin API key to rotate (relevant only for rotator-type=api-key)
      --api-key                                       The admin API key to rotate (relevant only for rotator-type=api-key)
      --rotator-type                                 *The rotator type. options: [target/api-key]
      --description                                   Description of the object
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "openai"},
       R"h(Updates openai rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --api-key-id                                    The id of the admin API key to rotate (relevant only for rotator-type=api-key)
      --api-key                                       The admin API key to rotate (relevant only for rotator-type=api-key)
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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

// The SQL databases.
TEST_F(CommandHelp, RotatedSecretSqlKinds) {
  ExpectHelp({
      {{"rotated-secret", "create", "mssql"},
       R"h(Creates new mssql rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-db-schema                       The DB schema
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "mssql"},
       R"h(Updates new mssql rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-db-schema                       The DB schema
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "mysql"},
       R"h(Creates new mysql rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "mysql"},
       R"h(Updates new mysql rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "oracledb"},
       R"h(Creates new oracledb rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "oracledb"},
       R"h(Updates new oracledb rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "postgresql"},
       R"h(Creates new postgresql rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-db-schema                       The DB schema
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "postgresql"},
       R"h(Updates new postgresql rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-db-schema                       The DB schema
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "redshift"},
       R"h(Creates new redshift rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "redshift"},
       R"h(Updates new redshift rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "snowflake"},
       R"h(Creates new snowflake rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password/key]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password/key)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --private-key                                   The user's current RSA private key in base64 (relevant only for rotator-type=key)
      --private-key-file-name                         File holding the user's current RSA private key in PEM format (relevant only for rotator-type=key)
      --rotation-statement                            The rotation statement the gateway runs to rotate the user's credentials
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "snowflake"},
       R"h(Updates new snowflake rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password/key)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --private-key                                   The user's current RSA private key in base64 (relevant only for rotator-type=key)
      --private-key-file-name                         File holding the user's current RSA private key in PEM format (relevant only for rotator-type=key)
      --rotation-statement                            The rotation statement the gateway runs to rotate the user's credentials
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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

// The vault tokens and the other databases.
TEST_F(CommandHelp, RotatedSecretOtherDatabaseKinds) {
  ExpectHelp({
      {{"rotated-secret", "create", "hashi-vault"},
       R"h(Creates new HashiCorp Vault rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --description                                   Description of the object
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "hashi-vault"},
       R"h(Updates new HashiCorp Vault rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "aerospike"},
       R"h(Creates new aerospike rotated secret item.

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "aerospike"},
       R"h(Updates new aerospike rotated secret item.

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "cassandra"},
       R"h(Creates new cassandra rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "cassandra"},
       R"h(Updates new cassandra rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "hanadb"},
       R"h(Creates new hanadb rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "hanadb"},
       R"h(Updates new hanadb rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "mongodb"},
       R"h(Creates new mongodb rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "mongodb"},
       R"h(Updates new mongodb rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                         The DB name (relevant only for DB)
      --secure-access-web                             Enable Web Trellant
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "redis"},
       R"h(Creates new redis rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "redis"},
       R"h(Updates new redis rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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

// The appliances, the log platforms and the custom rotator (f5-big-ip has no update form).
TEST_F(CommandHelp, RotatedSecretApplianceAndCustomKinds) {
  ExpectHelp({
      {{"rotated-secret", "create", "f5-big-ip"},
       R"h(Creates new f5-big-ip rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "splunk"},
       R"h(Creates new splunk rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --rotator-type                                 *The rotator type. options: [target/password/token/hec-token]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --token-owner                                   The owner of the token (relevant only for rotator-type=token)
      --audience                                      The audience of the token (relevant only for rotator-type=token)
      --splunk-token                                  The current token to store; when empty a new token is created (relevant only for rotator-type=token)
      --hec-token-name                                The name of the HEC input to manage (relevant only for rotator-type=hec-token)
      --hec-token                                     The current HEC token to store; when empty a new HEC input is created (relevant only for rotator-type=hec-token)
      --expiration-date                               The expiration date of the token, YYYY-MM-DD (relevant only for rotator-type=token)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --description                                   Description of the object
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "splunk"},
       R"h(Updates new splunk rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --token-owner                                   The owner of the token (relevant only for rotator-type=token)
      --audience                                      The audience of the token (relevant only for rotator-type=token)
      --splunk-token                                  The current token to store; when empty a new token is created (relevant only for rotator-type=token)
      --hec-token                                     The current HEC token to store; when empty a new HEC input is created (relevant only for rotator-type=hec-token)
      --expiration-date                               The expiration date of the token, YYYY-MM-DD (relevant only for rotator-type=token)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "custom"},
       R"h(Creates new custom rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --custom-payload                                Secret payload to be sent with rotation request
      --enable-password-policy                        Enable password policy [true/false]
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --timeout-sec[=40]                              Maximum allowed time in seconds for the custom rotator to return the results
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                             Enable Web Trellant
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rdp-domain                      Default domain name server. i.e. microsoft.com
      --secure-access-rdp-user                        Override the RDP Domain username
      --secure-access-allow-external-user             Allow providing external user for a domain users
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-ssh-user                        Override the SSH username as indicated in SSH Certificate Issuer
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "custom"},
       R"h(Updates new custom rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --custom-payload                                Secret payload to be sent with rotation request
      --enable-password-policy                        Enable password policy [true/false]
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --timeout-sec                                   Maximum allowed time in seconds for the custom rotator to return the results
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                             Enable Web Trellant
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rdp-domain                      Default domain name server. i.e. microsoft.com
      --secure-access-rdp-user                        Override the RDP Domain username
      --secure-access-allow-external-user             Allow providing external user for a domain users
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-ssh-user                        Override the SSH username as indicated in SSH Certificate Issuer
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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

// The SSH and Windows hosts and the LDAP directories.
TEST_F(CommandHelp, RotatedSecretHostAndDirectoryKinds) {
  ExpectHelp({
      {{"rotated-secret", "create", "ssh"},
       R"h(Creates new ssh rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password/key]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --same-password                                 Rotate same password for each host from the Linked Target (relevant only for Linked Target)
      --rotator-custom-cmd                            Custom rotation command
      --key-data-base64                               Private key file contents encoded using base64 (relevant only for rotator-type=key)
      --key-file-path                                 Path to the private key file in PEM format (relevant only for rotator-type=key)
      --public-key-remote-path                        The path to the public key that will be rotated on the server
      --key-algorithm[=ED25519]                       The algorithm of a key the gateway generates when no private key is given [ED25519/RSA2048/RSA3072/RSA4096/ECDSA256/ECDSA384/ECDSA521]
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-target-type                     Specify target type. Options are ssh or rdp
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rdp-domain                      Default domain name server. i.e. microsoft.com
      --secure-access-rdp-user                        Override the RDP Domain username
      --secure-access-allow-external-user             Allow providing external user for a domain users
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-ssh-user                        Override the SSH username as indicated in SSH Certificate Issuer
      --secure-access-ssh-creds                       Static-Secret values contains SSH Credentials, either Private Key or Password [password/private-key]
      --secure-access-web[=true]                      Enable Web Trellant
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "ssh"},
       R"h(Updates new ssh rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotator-type                                 *The rotator type. options: [target/password/key]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --same-password                                 Rotate same password for each host from the Linked Target (relevant only for Linked Target)
      --rotator-custom-cmd                            Custom rotation command
      --key-data-base64                               Private key file contents encoded using base64 (relevant only for rotator-type=key)
      --key-file-path                                 Path to the private key file in PEM format (relevant only for rotator-type=key)
      --public-key-remote-path                        The path to the public key that will be rotated on the server
      --key-algorithm                                 The algorithm of a key the gateway generates when no private key is given [ED25519/RSA2048/RSA3072/RSA4096/ECDSA256/ECDSA384/ECDSA521], ED25519 on create
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-target-type                     Specify target type. Options are ssh or rdp
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rdp-domain                      Default domain name server. i.e. microsoft.com
      --secure-access-rdp-user                        Override the RDP Domain username
      --secure-access-allow-external-user             Allow providing external user for a domain users
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-ssh-user                        Override the SSH username as indicated in SSH Certificate Issuer
      --secure-access-ssh-creds                       Static-Secret values contains SSH Credentials, either Private Key or Password [password/private-key]
      --secure-access-web[=true]                      Enable Web Trellant
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "windows"},
       R"h(Creates new windows rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --same-password                                 Rotate same password for each host from the Linked Target (relevant only for Linked Target)
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rdp-domain                      Default domain name server. i.e. microsoft.com
      --secure-access-rdp-user                        Override the RDP Domain username
      --secure-access-allow-external-user             Allow providing external user for a domain users
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "windows"},
       R"h(Updates new windows rotated secret item.

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotator-type                                 *The rotator type. options: [target/password]
      --rotated-username                              username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                              rotated-username password (relevant only for rotator-type=password)
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --same-password                                 Rotate same password for each host from the Linked Target (relevant only for Linked Target)
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-rdp-domain                      Default domain name server. i.e. microsoft.com
      --secure-access-rdp-user                        Override the RDP Domain username
      --secure-access-allow-external-user             Allow providing external user for a domain users
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "create", "ldap"},
       R"h(Creates new ldap rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
  -r, --target-name                                  *The target name to associate
      --description                                   Description of the object
      --rotator-type                                 *The rotator type. options: [target/ldap]
      --rotated-username                              The LDAP user whose password is rotated (relevant only for rotator-type=ldap)
      --rotated-password                              The current password of rotated-username (relevant only for rotator-type=ldap)
      --user-dn                                       Base DN to Perform User Search
      --user-attribute                                LDAP User Attribute, Default value "cn"
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-rdp-domain                      Default domain name server. i.e. microsoft.com
      --secure-access-web                             Enable Web Trellant
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
  -t, --tag                                           Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --delete-protection                             Protection from accidental deletion of this object, [true/false]
      --profile, --token                              Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                     The universal identity token, Required only for universal_identity authentication
  -h, --help                                          display help information
      --json[=false]                                  Set output format to JSON
      --jq-expression                                 JQ expression to filter result output
      --no-creds-cleanup[=false]                      Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "update", "ldap"},
       R"h(Updates new ldap rotated secret item. 

Options:

  -n, --name                                         *Rotated secret name
      --new-name                                      New item name
      --description[=default_metadata]                Description of the object
      --rotated-username                              The LDAP user whose password is rotated (relevant only for rotator-type=ldap)
      --rotated-password                              The current password of rotated-username (relevant only for rotator-type=ldap)
      --user-dn                                       Base DN to Perform User Search
      --user-attribute                                LDAP User Attribute, Default value "cn"
      --skip-dry-run                                  If set, the gateway skips its trial rotation [true/false]
  -u, --gateway-url[=http://localhost:8000]           Gateway URL (Configuration Management port)
  -k, --key                                           The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                   Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                             The number of days to wait between every automatic rotation (1-365). custom rotator interval will be set in minutes
      --rotation-hour[=0]                             The Rotation hour
      --rotation-event-in                             How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --password-length                               The length of the password to be generated
      --max-versions                                  Set the maximum number of versions, limited by the account settings defaults.
      --input-rule                                    Agentic input rule in name=...,rule=... format (e.g. name=rule1,rule=Sanitize input). For multiple rules repeat this flag.
      --output-rule                                   Agentic output rule in name=...,rule=... format (e.g. name=rule1,rule=Mask secrets). For multiple rules repeat this flag.
      --kvt-enabled                                   Enable Kovantis rule enforcement [true/false]. When false, custom input/output rules are not enforced.
      --enable-kovantis                               Turns Kovantis on or off for this item [true/false]
      --enable-ai-quorum                              Turns on AI Quorum checks, Quorum models are consulted in addition to the Default model before a risky action is allowed [true/false]
      --item-custom-fields                            Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
      --password-policy-contains-capital-letters      Specifies whether the generated temporary password must contain at least one uppercase character from the ISO basic Latin alphabet (A to Z). [true/false]
      --password-policy-contains-lower-letters        Specifies whether the generated temporary password must contain at least one lowercase character from the ISO basic Latin alphabet (a to z). [true/false]
      --password-policy-contains-numbers              Specifies whether the generated temporary password must contain at least one numeric character (0 to 9). [true/false]
      --password-policy-contains-special-characters   Specifies whether the generated temporary password must contain at least one non-alphanumeric character, for example: ! @ # $. [true/false]
      --lock-on-read                                  Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                              Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                      Lock TTL in minutes for lock-on-read (default 60)
      --authentication-credentials[=use-user-creds]   The credentials to connect with use-user-creds/use-target-creds
      --secure-access-enable                          Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                       Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                       Lock this secret for read/update while an TVX session is active
      --secure-access-rdp-domain                      Default domain name server. i.e. microsoft.com
      --secure-access-web                             Enable Web Trellant
      --secure-access-url                             Destination URL to inject secrets.
      --secure-access-web-browsing                    Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                       Web-Proxy via Morvelin's Trellant (TVX)
      --host-provider                                 Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                        A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction       Enforce connections only to allowed TVX hosts
      --secure-access-host                            Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-certificate-issuer              Path to the SSH Certificate Issuer for your Morvelin Trellant
      --add-tag                                       List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                        List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --keep-prev-version                             Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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

// Reading a value and listing.
TEST_F(CommandHelp, RotatedSecretValueAndList) {
  ExpectHelp({
      {{"rotated-secret", "get-value"},
       R"h(Get rotated secret value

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
      {{"rotated-secret", "list"},
       R"h(List available rotated secrets

Options:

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

// The SSH key provisioning group.
TEST_F(CommandHelp, RotatedSecretProvision) {
  ExpectHelp({
      {{"rotated-secret", "provision", "create"},
       R"h(Create an SSH key provisioning association on an SSH key-rotator. provision-on-rotation provisions this target after a key rotation and defaults to true

Options:

  -n, --name                                 *Rotated secret name
  -r, --target-name                          *Provisioning target name
      --provision-keys[=public-key]           Keys to provision: public-key or private-key
      --public-key-remote-path                Remote path for the public key
      --private-key-remote-path               Remote path for the private key
      --private-key-passphrase                Passphrase used to encrypt the private key file
      --provision-on-rotation[=true]          Provision keys to this target after each successful key rotation
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "provision", "update"},
       R"h(Update an SSH key provisioning association on an SSH key-rotator. Omit provision-on-rotation to keep the current value

Options:

  -n, --name                                 *Rotated secret name
  -r, --target-name                          *Provisioning target name
      --new-target-name                       New provisioning target name, to move the association to another target
      --provision-keys                        Keys to provision: public-key or private-key
      --public-key-remote-path                Remote path for the public key
      --private-key-remote-path               Remote path for the private key
      --private-key-passphrase                Passphrase used to encrypt the private key file
      --provision-on-rotation                 Provision keys to this target after each successful key rotation; omit to keep the current value
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "provision", "delete"},
       R"h(Delete an SSH key provisioning association from a rotated secret

Options:

  -n, --name                      *Rotated secret name
  -r, --target-name               *Provisioning target name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"rotated-secret", "provision", "push"},
       R"h(Provision SSH rotated secret keys to the associated target

Options:

  -n, --name                                 *Rotated secret name
  -r, --target-name                          *Provisioning target name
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

// The older flat create and update commands.
TEST_F(CommandHelp, FlatRotatedSecretCommands) {
  ExpectHelp({
      {{"gateway-create-rotated-secret"},
       R"h(Creates a new rotated secret item. [Deprecated: Use rotated-secret create commands]

Options:

  -n, --name                                          *Secret name
  -r, --target-name                                   *The target name to associate
  -u, --gateway-url[=http://localhost:8000]            Gateway URL (Configuration Management port)
  -t, --tag                                            Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
  -k, --key                                            The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --auto-rotate                                    Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                              The number of days to wait between every automatic key rotation (1-365) or minutes for the custom rotator
      --rotation-hour[=0]                              The Rotation Hour
      --rotator-type                                  *The rotator type password/target/api-key/ldap/azure-storage-account/custom/service-account
      --rotator-creds-type                             [Deprecated: Use authentication-credentials instead]
      --authentication-credentials[=use-user-creds]    The credentials to connect with use-user-creds/use-target-creds
      --rotator-custom-cmd                             Custom rotation command (relevant only for ssh target)
      --ssh-username                                   [Deprecated: Use rotated-username instead]
      --ssh-password                                   [Deprecated: Use rotated-password instead]
      --api-id                                         API ID to rotate (relevant only for rotator-type=api-key)
      --api-key                                        API key to rotate (relevant only for rotator-type=api-key)
      --grace-rotation                                 Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --rotated-username                               username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)
      --rotated-password                               rotated-username password (relevant only for rotator-type=password)
      --same-password                                  Rotate same password for each host from the Linked Target (relevant only for Linked Target)
      --user-dn                                        LDAP User Base DN
      --user-attribute                                 LDAP User Attribute, Default value "cn"
      --app-id                                         ID of the azure app that hold the serect to be rotated (relevant only for rotator-type=api-key & target-type=azure)
      --custom-payload                                 Secret payload to be sent with rotation request (relevant only for rotator-type=custom)
      --storage-account-key-name                       The name of the storage account key to rotate [key1/key2/kerb1/kerb2] (relevat to azure-storage-account)
      --gcp-key-file-path                              Path to file with the service account private key
      --gcp-key                                        Base64-encoded service account private key text
      --gcp-service-account-email                      The email of the gcp service account to rotate
      --gcp-service-account-key-id                     The key id of the gcp service account to rotate
      --password-length                                The length of the password to be generated
      --secure-access-enable                           Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                        Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                        Lock this secret for read/update while an TVX session is active
      --host-provider                                  Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                         A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-enforce-hosts-restriction        Enforce connections only to allowed TVX hosts
      --secure-access-certificate-issuer               Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                              Enable Web Trellant
      --secure-access-url                              Destination URL to inject secrets.
      --secure-access-host                             Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                          The DB name (relevant only for DB)
      --secure-access-db-schema                        The DB schema
      --secure-access-aws-account-id                   The AWS account id
      --secure-access-aws-native-cli                   The AWS native cli
      --secure-access-web-browsing                     Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                        Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-rdp-domain                       Required when the Dynamic Secret is used for a domain user
      --secure-access-rdp-user                         Override the RDP Domain username
      --secure-access-allow-external-user              Allow providing external user for a domain users
      --aws-region[=us-east-2]                         Aws Region
      --secure-access-disable-concurrent-connections   Enable this flag to prevent simultaneous use of the same secret
      --lock-on-read                                   Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                               Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                       Lock TTL in minutes for lock-on-read (default 60)
  -m, --metadata                                       [Deprecated: Use description instead]
      --description                                    Description of the object
      --delete-protection                              Protection from accidental deletion of this object, [true/false]
      --profile, --token                               Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                      The universal identity token, Required only for universal_identity authentication
  -h, --help                                           display help information
      --json[=false]                                   Set output format to JSON
      --jq-expression                                  JQ expression to filter result output
      --no-creds-cleanup[=false]                       Do not clean local temporary expired creds
)h"},
      {{"update-rotated-secret"},
       R"h(Update rotated secret. [Deprecated: Use rotated-secret update commands]

Options:

  -n, --name                                          *Secret name
  -u, --gateway-url[=http://localhost:8000]            Gateway URL (Configuration Management port)
      --lock-on-read                                   Lock this secret or target after each successful value read [true/false]
      --rotate-on-unlock                               Rotate this secret or associated credentials after it is unlocked [true/false]
      --lock-ttl                                       Lock TTL in minutes for lock-on-read (default 60)
      --new-name                                       New Secret name
      --add-tag                                        List of the new tags that will be attached to this item
      --rm-tag                                         List of the existent tags that will be removed from this item
      --auto-rotate                                    Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                              The number of days to wait between every automatic key rotation (1-365) or minutes for the custom rotator
      --rotation-hour[=0]                              The Rotation Hour
      --rotator-creds-type                             The rotation credentials type use-self-creds/use-target-creds; if not given, the stored type stays
      --rotator-custom-cmd                             Custom rotation command (relevant only for ssh target)
  -k, --key                                            The name of a key that used to encrypt the secret value
      --ssh-username                                   [Deprecated: Use rotated-username instead]
      --ssh-password                                   [Deprecated: Use rotated-password instead]
      --api-id                                         API ID to rotate
      --api-key                                        API key to rotate
      --grace-rotation                                 Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --rotated-username                               username to be rotated
      --rotated-password                               rotated-username password
      --same-password                                  Rotate same password for each host from the Linked Target (relevant only for Linked Target)
      --user-dn                                        LDAP User Base DN
      --user-attribute[=cn]                            LDAP User Attribute
      --custom-payload                                 Secret payload to be sent with rotation request (relevant only for rotator-type=custom)
      --gcp-key-file-path                              Path to file with the service account private key
      --gcp-key                                        Base64-encoded service account private key text
      --storage-account-key-name                       The name of the storage account key to rotate [key1/key2/kerb1/kerb2]
      --new-version[=false]                            Deprecated
      --secure-access-enable                           Enable/Disable trellant, [true/false]
      --rotate-after-disconnect                        Rotate after TVX session ends [false/true/0 (immediate) or minutes to delay]
      --lock-during-tvx-session                        Lock this secret for read/update while an TVX session is active
      --secure-access-certificate-issuer               Path to the SSH Certificate Issuer for your Morvelin Trellant
      --secure-access-web                              Enable Web Trellant
      --secure-access-url                              Destination URL to inject secrets.
      --secure-access-host                             Target servers for connections, For multiple values repeat this flag. (In case of Linked Target association, host(s) will inherit Linked Target hosts - Relevant only for Dynamic Secrets/producers)
      --secure-access-db-name                          The DB name (relevant only for DB)
      --secure-access-db-schema                        The DB schema
      --secure-access-aws-account-id                   The AWS account id
      --secure-access-rdp-domain                       Required when the Dynamic Secret is used for a domain user
      --secure-access-rdp-user                         Override the RDP Domain username
      --secure-access-allow-external-user              Allow providing external user for a domain users [true/false]
      --secure-access-disable-concurrent-connections   Enable this flag to prevent simultaneous use of the same secret
      --host-provider                                  Host provider type [explicit/target], Default Host provider is explicit, Relevant only for TVX items
      --target                                         A list of targets to be associated with an TVX item, To specify multiple targets use argument multiple times
      --secure-access-web-browsing                     Secure browser via Morvelin's Trellant (TVX)
      --secure-access-web-proxy                        Web-Proxy via Morvelin's Trellant (TVX)
      --secure-access-aws-native-cli                   The AWS native cli (relevant only for aws)
      --secure-access-allow-port-forwarding            Enable Port forwarding while using CLI access (relevant only for EKS/GKE/K8s Dynamic-Secret)
      --secure-access-use-internal-ssh-access          Use internal SSH access
      --secure-access-enforce-hosts-restriction        Enforce connections only to allowed TVX hosts
      --aws-region                                     Aws Region
      --new-metadata[=default_metadata]                [Deprecated: Use description instead]
      --description[=default_metadata]                 Description of the object
      --keep-prev-version                              Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
      --profile, --token                               Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                      The universal identity token, Required only for universal_identity authentication
  -h, --help                                           display help information
      --json[=false]                                   Set output format to JSON
      --jq-expression                                  JQ expression to filter result output
      --no-creds-cleanup[=false]                       Do not clean local temporary expired creds
)h"},
  });
}

}  // namespace
}  // namespace morvelin::e2e
