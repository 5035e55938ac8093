// The help of the remote-session commands.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// connect: the bastion flags stay hidden; the control API is reached over https unless told otherwise.
TEST_F(CommandHelp, Connect) {
  // The -T row ends with a space after the closing quote. The raw literal keeps it as part of the
  // expected text, so an editor that strips trailing blanks would change the test. The raw form
  // also lets the --k8s-tunnel row hold double quotes without escapes. Each table has its own
  // width: --ssh-legacy-signing-alg[=false] is 32 characters and puts the descriptions of connect
  // at 35, while --allowed-urls-only[=false] is 27 and puts those of list-tvx-bastions at 30. The
  // rows both commands share therefore have different padding and can't be copied from one block
  // to the other. Letter case matters too: -v is --via-tvx, -V is --ssh-version.
  ExpectHelp({
      {{"connect"},
       R"h(Perform trellant

Options:

  -t, --target                           Target resource, example formats: user@ssh-server[:port], us-east-2, mysql-server:3306, etc.
  -v, --via-tvx                          TVX host, which the connection will go through. e.g.: tvx-host:port.
  -g, --gateway-url                      The Gateway URL (configuration management) address, e.g. http://localhost:8000
  -c, --cert-issuer-name                 Morvelin Certificate Issuer Name. If not specified it will be taken from the CLI profile, then from item details
  -i, --identity-file                    Selects a file from which the identity (private key) for public key authentication is read.  The default is ~/.ssh/id_dsa, ~/.ssh/id_ecdsa, ~/.ssh/id_ed25519 and ~/.ssh/id_rsa.
      --generate-key                     Generates a one-time RSA private key for the session, deleted when done
  -n, --name                             Path to Secret, based on the required connection
      --ssh-extra-args                   Additional SSH arguments (except -i)
      --tvx-ctrl-proto[=https]           TVX API Protocol [http/https]
      --tvx-ctrl-subdomain               TVX control API URL prefix. e.g. tvx-api for tvx-api.tvx-host
      --tvx-ctrl-path                    TVX control API path. e.g. /tvx-api for tvx-host/tvx-api
      --tvx-ctrl-port[=9900]             TVX control API port. e.g. 9900 for tvx-host:9900
      --gateway-rest-endpoint            Gateway RestAPI URL. e.g. https://api.example.com
  -V, --ssh-version                      Output local SSH client version
      --ssh-legacy-signing-alg[=false]   Set this option to use the legacy ('ssh-rsa-cert-v01@openssh.com') signing algorithm name in the certificate
      --ssh-command                      Path to SSH executable. e.g. /usr/bin/ssh
  -T, --tunnel                           SSH tunnel param. e.g. -T='-L :5555:0.0.0.0:5555' 
  -C, --command                          Command to execute on the target (useful for non interactive-mode). e.g. -C='ls -al'
      --k8s-tunnel                       Create an SSH tunnel with a k8s proxy on a specific local port (1024-65535) (If provided, "command"&"tunnel" flags are ignored)
  -J, --justification                    User connection justification
      --requested-ttl                    For how long to grant the requested access, in minutes. Defaults to 60 when not provided
      --debug                            Output debug prints
      --profile, --token                 Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                        The universal identity token, Required only for universal_identity authentication
  -h, --help                             display help information
      --json[=false]                     Set output format to JSON
      --jq-expression                    JQ expression to filter result output
      --no-creds-cleanup[=false]         Do not clean local temporary expired creds
)h"},
      {{"list-tvx-bastions"},
       R"h(List of all TVX Bastions in the account

Options:

      --allowed-urls-only[=false]   Filter the response to show only bastions allowed URLs
      --profile, --token            Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                   The universal identity token, Required only for universal_identity authentication
  -h, --help                        display help information
      --json[=false]                Set output format to JSON
      --jq-expression               JQ expression to filter result output
      --no-creds-cleanup[=false]    Do not clean local temporary expired creds
)h"},
  });
}

}  // namespace
}  // namespace morvelin::e2e
