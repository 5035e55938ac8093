// The help of the universal-identity token commands.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// The rotation lists its token flag as --uid-token first, then --token, under
// its name and both aliases; the other four take the profile flags.
TEST_F(CommandHelp, UidTokens) {
  ExpectHelp({
      {{"uid-generate-token"},
       R"h(Generate a new token using Morvelin Universal Identity

Options:

  -n, --auth-method-name          *The universal identity auth method name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"uid-create-child-token"},
       R"h(Create a new child token using Morvelin Universal Identity

Options:

      --child-deny-rotate[=false]        Deny from new child to rotate
      --child-deny-inheritance[=false]   Deny from new child to create their own children
      --child-ttl[=0]                    New child token ttl
  -n, --auth-method-name                 The universal identity auth method name, required only when uid-token is not provided
      --uid-token-id, --tid              The ID of the uid-token, required only when uid-token is not provided
      --comment                          [Deprecated: Use description instead]
      --description                      Description of the object
      --profile, --token                 Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                        The universal identity token, Required only for universal_identity authentication
  -h, --help                             display help information
      --json[=false]                     Set output format to JSON
      --jq-expression                    JQ expression to filter result output
      --no-creds-cleanup[=false]         Do not clean local temporary expired creds
)h"},
      {{"uid-list-children"},
       R"h(List the token children ids of Morvelin Universal Identity

Options:

  -n, --auth-method-name           The universal identity auth method name, required only when uid-token is not provided
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"uid-revoke-token"},
       R"h(Revoke token using Morvelin Universal Identity

Options:

  -r, --revoke-type               *revokeSelf/revokeAll (delete only this token/this token and his children)
  -t, --revoke-token              *the universal identity token/token-id to revoke
  -n, --auth-method-name           The universal identity auth method name
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"uid-rotate-token"},
       R"h(Rotate Morvelin Universal Identity token

Options:

  -t, --uid-token, --token         The Universal identity token
      --fork[=false]               Create a new child token with default parameters 
      --send-manual-ack-token      The new rotated token to send manual ack for (with uid-token=the-orig-token)
      --with-manual-ack[=false]    Disable automatic ack 
  -o, --output-file                Path to the output file.
  -i, --input-file                 Path to the input file.
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"rotate-token"},
       R"h(Rotate Morvelin Universal Identity token

Options:

  -t, --uid-token, --token         The Universal identity token
      --fork[=false]               Create a new child token with default parameters 
      --send-manual-ack-token      The new rotated token to send manual ack for (with uid-token=the-orig-token)
      --with-manual-ack[=false]    Disable automatic ack 
  -o, --output-file                Path to the output file.
  -i, --input-file                 Path to the input file.
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"uid-send-manual-rotate-ack"},
       R"h(Rotate Morvelin Universal Identity token

Options:

  -t, --uid-token, --token         The Universal identity token
      --fork[=false]               Create a new child token with default parameters 
      --send-manual-ack-token      The new rotated token to send manual ack for (with uid-token=the-orig-token)
      --with-manual-ack[=false]    Disable automatic ack 
  -o, --output-file                Path to the output file.
  -i, --input-file                 Path to the input file.
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

}  // namespace
}  // namespace morvelin::e2e
