// The help of the access commands: roles, their rules and associations, groups, policies and OIDC applications.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// Roles: the twelve access flags read the same on create and update, and create lists the
// event-forwarder names next to the event-forwarder access; update keeps the old description
// unless told otherwise.
TEST_F(CommandHelp, Roles) {
  // ExpectHelp copies each command, appends "-h" to the copy and runs it, so {"create-role"}
  // becomes create-role -h. It wants exit code 0, an empty error stream and the exact text.
  // Descriptions start three spaces after the widest flag of that command. On create-role that
  // flag is --no-creds-cleanup[=false], 26 characters after a 6-character indent, so text starts
  // at column 35 counted from 0. On update-role, --description[=default_comment] has 31 characters
  // and moves the column to 40. Adding, removing or renaming the widest flag therefore changes the
  // padding of each line in that help, not just its own.
  ExpectHelp({
      {{"create-role"},
       R"h(Creates a new role

Options:

  -n, --name                      *Role name
      --audit-access               Allow this role to view audit logs. Currently only 'none', 'own', 'scoped' and 'all' values are supported, allowing associated auth methods to view audit logs produced by the same auth methods.
      --analytics-access           Allow this role to view analytics. Currently only 'none', 'own' and 'all' values are supported, allowing associated auth methods to view reports produced by the same auth methods.
      --gw-analytics-access        Allow this role to view gw analytics. Currently only 'none', 'scoped' and 'all' values are supported, allowing associated auth methods to view reports produced by the same auth methods.
      --tvx-reports-access         Allow this role to view TVX Clusters. Currently only 'none', 'scoped' and 'all' values are supported.
      --kvt-reports-access         Allow this role to view Kovantis Dashboard. Currently only 'none', 'scoped' and 'all' values are supported.
      --usage-reports-access       Allow this role to view Usage reports. Currently only 'none' and 'all' values are supported.
      --event-center-access        Allow this role to view Event Center. Currently only 'none', 'scoped' and 'all' values are supported.
      --event-forwarders-access    Allow this role to manage Event Forwarders. Currently only 'none' and 'all' values are supported.
      --event-forwarders-name      Allow this role to manage the following Event Forwarders.
      --reverse-rbac-access        Allow this role to view Reverse RBAC. Supported values: 'scoped', 'all'.
      --zez-access                 Allow this role to access Razedora & Vodizur Urezizeridad. Currently only 'none', 'scoped' and 'all' values are supported.
      --unlock-secrets             Allow this role to force-unlock locked secrets. Currently only 'none', 'scoped' and 'all' values are supported.
      --approve-access-request     Allow this role to approve Access Requests for items. Currently only 'none', 'scoped' and 'all' values are supported. 'scoped' allows listing specific (bound) Auth Methods when approving; 'all' allows listing all Auth Methods account-wide when approving. In both cases, the approver can only grant permissions they themselves already hold on the requested item or target. Does not affect TVX approval authority.
      --comment                    [Deprecated: Use description instead]
      --description                Description of the object
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"update-role"},
       R"h(Update role details

Options:

  -n, --name                           *Role name
      --new-name                        New Role name
      --audit-access                    Allow this role to view audit logs. Currently only 'none', 'own', 'scoped' and 'all' values are supported, allowing associated auth methods to view audit logs produced by the same auth methods.
      --analytics-access                Allow this role to view analytics. Currently only 'none', 'own' and 'all' values are supported, allowing associated auth methods to view reports produced by the same auth methods.
      --gw-analytics-access             Allow this role to view gw analytics. Currently only 'none', 'scoped' and 'all' values are supported, allowing associated auth methods to view reports produced by the same auth methods.
      --tvx-reports-access              Allow this role to view TVX Clusters. Currently only 'none', 'scoped' and 'all' values are supported.
      --kvt-reports-access              Allow this role to view Kovantis Dashboard. Currently only 'none', 'scoped' and 'all' values are supported.
      --usage-reports-access            Allow this role to view Usage reports. Currently only 'none' and 'all' values are supported.
      --event-center-access             Allow this role to view Event Center. Currently only 'none', 'scoped' and 'all' values are supported.
      --event-forwarders-access         Allow this role to manage Event Forwarders. Currently only 'none' and 'all' values are supported.
      --reverse-rbac-access             Allow this role to view Reverse RBAC. Supported values: 'scoped', 'all'.
      --zez-access                      Allow this role to access Razedora & Vodizur Urezizeridad. Currently only 'none', 'scoped' and 'all' values are supported.
      --unlock-secrets                  Allow this role to force-unlock locked secrets. Currently only 'none', 'scoped' and 'all' values are supported.
      --approve-access-request          Allow this role to approve Access Requests for items. Currently only 'none', 'scoped' and 'all' values are supported. 'scoped' allows listing specific (bound) Auth Methods when approving; 'all' allows listing all Auth Methods account-wide when approving. In both cases, the approver can only grant permissions they themselves already hold on the requested item or target. Does not affect TVX approval authority.
      --new-comment[=default_comment]   [Deprecated: Use description instead]
      --description[=default_comment]   Description of the object
      --delete-protection               Protection from accidental deletion of this object, [true/false]
      --profile, --token                Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                       The universal identity token, Required only for universal_identity authentication
  -h, --help                            display help information
      --json[=false]                    Set output format to JSON
      --jq-expression                   JQ expression to filter result output
      --no-creds-cleanup[=false]        Do not clean local temporary expired creds
)h"},
      {{"get-role"},
       R"h(Get role details

Options:

  -n, --name                      *Role name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"list-roles"},
       R"h(List of all roles in the account

Options:

      --filter                     Filter by role name or part of it 
      --pagination-token           Next page reference
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"delete-role"},
       R"h(Delete a role

Options:

  -n, --name                      *Role name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"delete-roles"},
       R"h(Delete multiple roles from a given path

Options:

  -p, --path                      *The path to delete the roles from
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// Role rules: item-rule by default.
TEST_F(CommandHelp, RoleRules) {
  // The two rule-type lists are separate texts and must not be folded into one shared string. The
  // set form names eleven types, among them target-rule; the delete form names fourteen, without
  // target-rule but with usage-reports-rule, event-rule, event-forwarder-rule and
  // reverse-rbac-rule. The required marks differ too: --path has no star on set, where
  // --file-rules can point to a JSON file of rules, but has one on delete. The star takes the
  // column just before the text, so gaining or losing it leaves the words themselves in place. The
  // printed default of --ttl is 0.
  ExpectHelp({
      {{"set-role-rule"},
       R"h(Set a rule to a role

Options:

  -r, --role-name                 *The role name to be updated
  -p, --path                       The path the rule refers to
  -c, --capability                 List of the approved/denied capabilities in the path options: [read, create, update, delete, list, deny] for tvx-rule type: [allow_access, request_access, justify_access_only, approval_authority, upload_files, download_files] for kvt-rule type: [allow_access]
      --rule-type[=item-rule]      item-rule, target-rule, role-rule, auth-method-rule, search-rule, reports-rule, gw-reports-rule, tvx-reports-rule, kvt-reports-rule, tvx-rule, kvt-rule
      --ttl[=0]                    The time (in minutes) until the rule expires. If not used the rule will apply until manually removed.
  -f, --file-rules                 A path to a JSON file contains multiple rule-role settings
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"delete-role-rule"},
       R"h(Delete a rule from a role

Options:

  -r, --role-name                 *The role name to be updated
  -p, --path                      *The path the rule refers to
      --rule-type[=item-rule]      item-rule, role-rule, auth-method-rule, search-rule, reports-rule, gw-reports-rule, tvx-reports-rule, kvt-reports-rule, tvx-rule, kvt-rule, usage-reports-rule, event-rule, event-forwarder-rule, reverse-rbac-rule
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// Associations: sub-claims are case-sensitive by default.
TEST_F(CommandHelp, Associations) {
  // The letter -a changes meaning within this group: on assoc-role-am it is --am-name, on the
  // other three it is --assoc-id, so an option line can't be copied from one case to another by
  // its letter. The texts differ slightly as well: update-assoc adds [true/false] to the
  // --case-sensitive line, and each --assoc-id line has its own ending. update-assoc offers no
  // flag for the role or the auth method, just the sub-claims and their case handling.
  // --case-sensitive[=true] is 23 characters, shorter than --no-creds-cleanup[=false] at 26, so
  // the text column stays at 35 in all four helps.
  ExpectHelp({
      {{"assoc-role-am"},
       R"h(Create an association between role and auth method

Options:

  -r, --role-name                 *The role to associate
  -a, --am-name                   *The auth method to associate
  -s, --sub-claims                 key/val of sub claims, e.g group=admins,developers
  -c, --case-sensitive[=true]      Treat sub claims as case-sensitive
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"update-assoc"},
       R"h(Update the sub-claims of an association between role and auth method

Options:

  -a, --assoc-id                  *The association id to be updated
  -s, --sub-claims                 key/val of sub claims, e.g group=admins,developers
  -c, --case-sensitive[=true]      Treat sub claims as case-sensitive [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"describe-role-am-assoc"},
       R"h(Describe role association details

Options:

  -a, --assoc-id                  *The association id
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"delete-assoc"},
       R"h(Delete an association between role and auth method

Options:

  -a, --assoc-id                  *The association id to be deleted
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// Groups: the alias is required on update as well as on create, while --new-name is optional and
// exists just on update. As in the other tests, each help ends with the same six option lines,
// from --profile to --no-creds-cleanup. They are written out in full for each command, so a change
// to one shared flag means editing every case in this file, and a longer shared flag may also move
// the text column. TEST_F builds a new fixture object for each test, so this one can run alone
// with the filter CommandHelp.Groups.
TEST_F(CommandHelp, Groups) {
  // The filter line of list-groups ends with a space after "part of it", as the one of list-roles
  // does. That space belongs to the expected bytes, so an editor that strips trailing blanks would
  // make the comparison fail with a difference that is hard to see. Each raw string starts right
  // after the opening parenthesis, so the help has no blank first line, and closes on a line of
  // its own, so the help must end with one newline. Indenting the closing mark would add spaces to
  // the expected text.
  ExpectHelp({
      {{"create-group"},
       R"h(Creates a new group

Options:

  -n, --name                      *Group name
  -g, --group-alias               *A short group alias
      --description                Description of the object
  -u, --user-assignment            A json string defining the user assignment for this group
  -f, --user-assignment-file       A path to file containing a json defining the user assignment for this group
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"update-group"},
       R"h(Updates a group

Options:

  -n, --name                      *Group name
      --new-name                   Group new name
  -g, --group-alias               *A short group alias
      --description                Description of the object
  -u, --user-assignment            A json string defining the user assignment for this group
  -f, --user-assignment-file       A path to file containing a json defining the user assignment for this group
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"get-group"},
       R"h(Returns a group's info

Options:

  -n, --name                      *Group name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"list-groups"},
       R"h(Lists groups

Options:

      --filter                     Filter by group name or part of it 
      --pagination-token           Next page reference
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"delete-group"},
       R"h(Deletes a group

Options:

  -n, --name                      *Group name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// Policies: a group of verbs; only the keys policy has a create and an update form.
TEST_F(CommandHelp, Policies) {
  // These commands are several words, one vector element each, and "-h" goes after the last:
  // {"policy", "create", "keys"} runs as policy create keys -h and so asks for the help of the
  // innermost verb. Joining the words into one string would pass a single argument instead. A
  // failure prints the whole vector, which tells the policy verbs apart. In both keys forms
  // --max-rotation-interval-days, 28 characters, sets the text column to 37; get, list and delete
  // fall back to 35. Create states the default of --object-types inside its sentence, not as
  // [=value] after the flag, and update states none.
  ExpectHelp({
      {{"policy", "create", "keys"},
       R"h(Create a new keys policy

Options:

  -p, --path                        *The path the policy refers to
      --max-rotation-interval-days   Set the maximum rotation interval for automatic key rotation.
      --allowed-algorithms           Specify allowed key algorithms (e.g., [RSA2048,AES128GCM])
      --allowed-key-types            Specify allowed key protection types (qmx, classic-key)
      --allowed-key-names            Specify allowed protection key names. To enforce using the account's default protection key, use 'default-account-key'
  -t, --object-types                 The object types this policy will apply to (items, targets). Defaults to [items, targets].
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"policy", "update", "keys"},
       R"h(Update an existing keys policy

Options:

  -i, --id                          *Policy id
  -p, --path                         New policy path
      --max-rotation-interval-days   Set the maximum rotation interval for automatic key rotation.
      --allowed-algorithms           Specify allowed key algorithms (e.g., [RSA2048,AES128GCM])
      --allowed-key-types            Specify allowed key protection types (qmx, classic-key)
      --allowed-key-names            Specify allowed protection key names. To enforce using the account's default protection key, use 'default-account-key'
  -t, --object-types                 The object types this policy will apply to (items, targets)
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"policy", "get"},
       R"h(Retrieve an account policy by ID

Options:

  -i, --id                        *Policy id
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"policy", "list"},
       R"h(List account policies

Options:

      --paths                      Filter by exact policy paths
      --types                      Filter by policy types
      --object-type                Filter by object types (items or targets)
      --aggregate                  Aggregate missing configurations from parent policies (requires --paths)
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"policy", "delete"},
       R"h(Delete an account policy by ID.

Options:

  -i, --id                        *Policy id
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// OIDC applications: the item flags follow the application's own.
TEST_F(CommandHelp, OidcApps) {
  // Update repeats the application's own flags and --key, but has none of the custom fields, tag,
  // metadata, description, accessibility or delete-protection lines that create shows. A new item
  // flag on create therefore doesn't imply a change to the update text. --scopes prints the
  // default openid in both forms. The widest flag of both is --permission-assignment-file with 28
  // characters, which puts the text at column 37, whereas rotate-oidc-client-secret, with just a
  // name and the shared flags, keeps column 35. In the raw strings the apostrophes, brackets and
  // parentheses stand exactly as the user sees them.
  ExpectHelp({
      {{"create-oidc-app"},
       R"h(Creates a new oidc application

Options:

  -n, --name                        *OIDC application name
  -r, --redirect-uris                A comma separated list of allowed redirect uris
  -s, --scopes[=openid]              A comma separated list of allowed scopes
  -a, --audience                     A comma separated list of allowed audiences
      --public                       Set this flag if the app is public (cannot keep secrets)
  -p, --permission-assignment        A json string defining the access permission assignment for this app
  -f, --permission-assignment-file   A path to a file containing a json defining the access permission assignment for this app
      --item-custom-fields           Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
  -t, --tag                          Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
  -k, --key                          The name of a key that used to encrypt the OIDC application (if empty, the account default protectionKey key will be used)
  -m, --metadata                     [Deprecated: Use description instead]
      --description                  Description of the object
      --accessibility[=regular]      In case of an item in a user's personal folder [regular/personal]
      --delete-protection            Protection from accidental deletion of this object, [true/false]
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"update-oidc-app"},
       R"h(Updates an oidc application

Options:

  -n, --name                        *OIDC application name
  -r, --redirect-uris                A comma separated list of allowed redirect uris
  -s, --scopes[=openid]              A comma separated list of allowed scopes
  -a, --audience                     A comma separated list of allowed audiences
      --public                       Set this flag if the app is public (cannot keep secrets)
  -p, --permission-assignment        A json string defining the access permission assignment for this app
  -f, --permission-assignment-file   A path to a file containing a json defining the access permission assignment for this app
  -k, --key                          The name of a key that used to encrypt the OIDC application (if empty, the account default protectionKey key will be used)
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"rotate-oidc-client-secret"},
       R"h(Rotates an OIDC client secret

Options:

  -n, --name                      *OIDC application name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// The account commands: the access-key reset and the user events, whose checks are the command's own.
TEST_F(CommandHelp, AccountAccess) {
  // No option of create-user-event carries a star, so its help marks nothing as required, in
  // contrast to --name on reset-access-key. Its --description comes before the deprecated
  // --comment, the reverse of create-role, and the order counts because the whole text is compared
  // at once. The double quotes around "target" and the secret types need no backslashes in a raw
  // string; adding them would put backslashes into the expected output. The missing space in
  // "delete,tvx_transparently_connect" is likewise part of the expected bytes, so tidying it here
  // alone would fail the test.
  ExpectHelp({
      {{"reset-access-key"},
       R"h(Reset an access key

Options:

  -n, --name                      *Auth Method name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"create-user-event"},
       R"h(Create new user event

Options:

      --item-name                  Name of the item to which event is related
      --item-type                  Type of the item. Can be either "target" or type of the secret eg "static_secret"/"dynamic_secret"
      --event-type                 Event type. Possible values: request-access/apply-justification etc
      --event-source               Event source
      --capabilities               List of the required capabilities, options: [read, update, delete,tvx_transparently_connect]. Relevant only for request-access event types
      --request-access-ttl         For how long to grant the requested access, in minutes
      --description                Description of the object
      --comment                    [Deprecated: Use description instead]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// The hidden admin password change: both passwords required.
TEST_F(CommandHelp, AdminPassword) {
  // Here -n stands for --new-password and -p for --current-password, not for a name and a path as
  // in other commands, and the new password is listed before the current one. The run passes
  // neither of them, just change-admin-account-password -h, and still expects exit code 0 and an
  // empty error stream. Help must therefore be answered before missing required flags are
  // reported; if that order were swapped, this case would fail, and so would the other cases with
  // starred options. The command is called by its full name, so the test doesn't depend on it
  // appearing in any listing.
  ExpectHelp({
      {{"change-admin-account-password"},
       R"h(Changes an admin account's password

Options:

  -n, --new-password              *New password
  -p, --current-password          *Current password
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
