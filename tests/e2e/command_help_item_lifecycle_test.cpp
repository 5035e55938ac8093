// The help of the item lifecycle commands: locking, state, sharing, password import and secret sync.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// Locking and item state.
TEST_F(CommandHelp, ItemLocking) {
  ExpectHelp({
      {{"lock-item"},
       R"h(Lock a static secret item

Options:

      --name                      *Item name
      --lock-ttl                   Lock TTL in minutes
      --actions[=update,read]      Comma-separated blocked actions
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"unlock-item"},
       R"h(Unlock a static secret item

Options:

  -n, --name                      *Item name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"set-item-state"},
       R"h(Set an item's state (Enabled, Disabled)

Options:

  -n, --name                                 *Current item name
  -s, --desired-state                        *Desired item state [Enabled, Disabled]
      --version[=0]                           The specific version you want to update: 0=item level state (default) (relevant only for keys)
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

// Sharing: the share itself, its listing and the token a recipient unwraps (no profile flags).
TEST_F(CommandHelp, ItemSharing) {
  // Only --item-name and --action carry the required star in share-item. The inputs that depend on
  // the chosen action or share type, such as --email, --shared-token-id and --ttl, are listed as
  // optional, so the help explains their use in words alone. The short flag -s stands for
  // --shared-token-id here but for the required --shared-token in unwrap-token, so the two blocks
  // can't be copied from one another. A missing --profile and --uid-token pair in unwrap-token is
  // part of the expectation, while its output flags (--json, --jq-expression) and
  // --no-creds-cleanup stay as in the other two commands.
  ExpectHelp({
      {{"share-item"},
       R"h(Sharing item operation [start sharing / stop sharing / sharing describe]

Options:

  -n, --item-name                 *The secret name (supported types: static secret, rotated secret)
  -a, --action                    *The action to perform [start/stop/describe]
      --share-type[=email]         Share type [email/token]
  -e, --email                      List of emails to start/stop sharing the secret with, To specify multiple emails use argument multiple times: -e email1 -e email2
  -s, --shared-token-id            Shared token ids in order to stop sharing a secret, To specify multiple token ids use argument multiple times: --shared-token-id token1 --shared-token-id token2
  -t, --ttl                        Sharing TTL; default unit is seconds. Supported formats: <number>[s|m|h|d] (e.g., 60m, 2h)
  -v, --view-once[=false]          Shared secrets can only be viewed once [true/false]
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"list-shared-items"},
       R"h(List shared items

Options:

      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"unwrap-token"},
       R"h(Unwrap token

Options:

  -s, --shared-token              *The shared token
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// The import keeps passwords personal by default; the delete form of the sync requires its connector.
TEST_F(CommandHelp, ImportAndSync) {
  // The default in brackets is part of the compared text: --accessibility shows [=personal] for
  // import-passwords, where the sharing commands above show [=regular]. The star is what separates
  // the two sync forms on --qjn-name. Without it static-secret-sync covers all attached QJNs, as
  // its description says, while the delete form marks the flag required and uses
  // --remote-secret-name to pick among several syncs under one QJN. Remote removal is also a
  // differently named flag in each: --delete-remote with no default shown, and
  // --delete-from-qjn[=false]. Wording, spelling and punctuation inside the literals are test
  // data, so edit them only together with the command's own help.
  ExpectHelp({
      {{"import-passwords"},
       R"h(Import passwords from CSV file

Options:

  -p, --import-path               *Path to the CSV file that contains passwords to import
      --format[=LastPass]          Password format type [LastPass/Chrome/Firefox/1password/keeper/bitwarden/dashlane]
      --accessibility[=personal]   Whether passwords should be imported to user's personal folder [regular/personal]
      --target-folder[=/]          Target folder for imported passwords
  -k, --key                        The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)
      --update-mode[=skip]         Specify how to handle passwords that already exist (skip/update)
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"static-secret-sync"},
       R"h(Sync static secret

Options:

  -n, --name                                 *Static secret name
      --qjn-name                              Pellowin name, If not provided all attached QJN's will be synced
      --remote-secret-name                    Remote Secret Name that will be synced on the remote endpoint
      --repositories[=all]                    GitHub repositories to sync to. Relevant only for GitHub targets. Syncs to all repositories defined on the selected QJN by default, or to one or more specific repositories associated with that QJN item when specified (e.g. --repositories repo1,repo2).
      --environments[=all]                    GitHub environments to sync to. Relevant only for GitHub targets. Syncs to all environments defined on the selected QJN by default, or to one or more specific repositories associated with that QJN item when specified (e.g. --environments repo1/env1,repo2/env2).
      --namespace                             Vault namespace, releavnt only for Hashicorp Vault Target
      --filter-secret-value                   JQ expression to filter or transform the secret value
      --delete-remote                         Delete the secret from the remote target as well
      --gcp-project-id                        GCP project to sync the secret to (GCP QJN only). Must be a project available on the QJN
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"static-secret-delete-sync"},
       R"h(Delete static secret sync

Options:

  -n, --name                                 *Static secret name
      --qjn-name                             *Pellowin name
      --remote-secret-name                    Remote Secret Name to delete when multiple syncs exist under the same QJN
      --repositories[=all]                    GitHub repositories to sync to. Relevant only for GitHub targets. Syncs to all repositories defined on the selected QJN by default, or to one or more specific repositories associated with that QJN item when specified (e.g. --repositories repo1,repo2).
      --environments[=all]                    GitHub environments to sync to. Relevant only for GitHub targets. Syncs to all environments defined on the selected QJN by default, or to one or more specific repositories associated with that QJN item when specified (e.g. --environments repo1/env1,repo2/env2).
      --delete-from-qjn[=false]               Delete the secret from the remote target qjn as well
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

}  // namespace
}  // namespace morvelin::e2e
