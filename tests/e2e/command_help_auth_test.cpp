// The help of the login and profile commands.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// auth takes its own --profile (no --token), the Kerberos flags before --gateway-url, and hides
// the older spellings of its flags.
TEST_F(CommandHelp, Login) {
  // An entry pairs the command words, in their own inner braces, with the help text expected for
  // them. The raw literal opens directly before the summary and closes on a line of its own, so
  // the text has no leading newline and ends with one. A bracket after a flag is its default:
  // --access-type[=access_key] has one, --access-id has none. Descriptions start three spaces
  // after the widest flag, here --disable-kerberos-fast[=true] with 30 characters, so they begin
  // 33 characters after the start of the long names. A wider flag or a longer default moves the
  // descriptions of the whole table.
  ExpectHelp({
      {{"auth"},
       R"h(Authenticate to the service and returns a token to be used as a profile to execute the CLI without the need for re-authentication

This command authenticate to the service and saves the temporary credentials, so that it can be used again (via the token) until they expire without the need for re-authenticate every time

Options:

      --access-id                      Access ID
      --access-type[=access_key]       Access Type (access_key/password/saml/ldap/k8s/azure_ad/oidc/aws_iam/alicloud/universal_identity/jwt/gcp/cert/oci/kerberos)
      --access-key                     Access key (relevant only for access-type=access_key)
      --cloud-id                       The cloud identity (relevant only for access-type=azure_ad,aws_iam,alicloud,gcp,oci)
      --azure-cloud[=AzureCloud]       Azure cloud environment to use. Values: AzureCloud (default), AzureUSGovernment, AzureChinaCloud.
      --uid-token                      The universal_identity token (relevant only for access-type=universal_identity)
      --jwt                            The Json Web Token (relevant only for access-type=jwt/oidc)
      --admin-password                 Password (relevant only for access-type=password)
      --admin-email                    Email (relevant only for access-type=password)
      --account-id                     Account id (relevant only for access-type=password where the email address is associated with more than one account)
      --oidc-sp                        OIDC Service Provider (relevant only for access-type=oidc, inferred if empty), supported SPs: google, github
      --ldap_proxy_url                 Address URL for LDAP proxy (relevant only for access-type=ldap)
      --username                       LDAP username (relevant only for access-type=ldap)
      --password                       LDAP password (relevant only for access-type=ldap)
      --gcp-audience[=morvelin.io]     GCP audience to use in signed JWT (relevant only for access-type=gcp)
      --k8s-auth-config-name           The K8S Auth config name (relevant only for access-type=k8s)
      --k8s-service-account-token      The K8S service account token
      --cert-file-name                 Name of the cert file to use (relevant only for access-type=cert)
      --cert-data                      Certificate data encoded in base64. Used if file was not provided. (relevant only for access-type=cert)
      --key-file-name                  Name of the private key file to use (relevant only for access-type=cert)
      --key-data                       Private key data encoded in base64. Used if file was not provided.(relevant only for access-type=cert)
      --signed-cert-challenge          Signed certificate challenge encoded in base64. (relevant only for access-type=cert)
      --cert-challenge                 Certificate challenge encoded in base64. (relevant only for access-type=cert)
      --oci-auth-type[=apikey]         The type of the OCI configuration to use [instance/apikey/resource] (relevant only for access-type=oci)
      --oci-group-ocid                 A list of Oracle Cloud IDs groups (relevant only for access-type=oci)
      --use-remote-browser[=false]     Returns a link to complete the authentication remotely (relevant only for access-type=saml/oidc)
      --krb5conf-file-path             The path to a valid krb5.conf file, specifying the settings and parameters required for Kerberos authentication.
      --krb5conf-file-data             Base64-encoded content of a valid krb5.conf file, specifying the settings and parameters required for Kerberos authentication.
      --keytab-file-path               The path to a valid keytab file, containing the user entry.
      --keytab-file-data               Base64-encoded content of a valid keytab file, containing the service account's entry.
      --gateway-spn                    Optional, the service principal name of the gateway as registered in LDAP (i.e., HTTP/gateway)
      --kerberos-username              Optional, the username for the entry within the keytab to authenticate via Kerberos
      --disable-kerberos-fast[=true]   Disable the Kerberos FAST negotiation
      --kerberos-token                 Optional, Kerberos token for the gateway SPN, used by SPNEGO for authentication
      --gateway-url                    Gateway URL relevant only for access-type=k8s/oauth2/saml/oidc/kerberos
      --auth-via-gateway[=false]       Route the interactive OIDC/SAML browser login through the Gateway (gateway-url) instead of Morvelin Auth (relevant only for access-type=saml/oidc)
      --debug[=false]                  Set to 'true' for a printout of the authorization jwts'
      --profile                        Use a CLI profile for authentication (located at $HOME/.morvelin/profiles)
  -h, --help                           display help information
      --json[=false]                   Set output format to JSON
      --jq-expression                  JQ expression to filter result output
      --no-creds-cleanup[=false]       Do not clean local temporary expired creds
)h"},
  });
}

// configure takes no --token or --uid-token; its --gateway-url shows no default.
TEST_F(CommandHelp, Configure) {
  // The gap before the descriptions comes from one row: --k8s-token-path with its default path is
  // 70 characters, so with three spaces the descriptions begin 73 characters after the start of
  // the long names. Changing that default path realigns the table. The access types number 12
  // against the 15 of auth: ldap, universal_identity and jwt are left out, and so are the flags
  // that serve them, such as --ldap_proxy_url and --jwt. The --tvx-ctrl-* rows, --session-caching
  // and --display-stages hold defaults for connect and show no bracketed value here, although
  // connect itself shows https and 9900 for the protocol and the port.
  ExpectHelp({
      {{"configure"},
       R"h(Configure client profile.

Note: the values you provide for the Access ID and the Access Key will be written to the morvelin profiles directory (~/.morvelin/profiles/)

Options:

      --profile[=default]                                                      The profile name to be created or replaced
      --access-id                                                              Access ID
      --access-key                                                             Access Key (relevant only for access-type=access_key)
      --access-type[=access_key]                                               Access Type (access_key/password/azure_ad/saml/oidc/aws_iam/alicloud/gcp/k8s/cert/oci/kerberos)
      --admin-password                                                         Password (relevant only for access-type=password)
      --admin-email                                                            Email (relevant only for access-type=password)
      --account-id                                                             Account id (relevant only for access-type=password where the email address is associated with more than one account)
      --oidc-sp                                                                OIDC Service Provider (relevant only for access-type=oidc, inferred if empty), supported SPs: google, github
      --azure-ad-object-id                                                     Azure Active Directory ObjectId (relevant only for access-type=azure_ad)
      --azure-cloud[=AzureCloud]                                               Azure cloud environment to use. Values: AzureCloud (default), AzureUSGovernment, AzureChinaCloud.
      --gcp-audience[=morvelin.io]                                             GCP audience to use in signed JWT (relevant only for access-type=gcp)
      --gateway-url                                                            Gateway URL stored in the profile (relevant for access-type=k8s/kerberos, and the address for --force-gateway-routing)
      --auth-via-gateway[=false]                                               Route the interactive OIDC/SAML browser login through the Gateway (gateway-url) instead of Morvelin Auth (relevant only for access-type=saml/oidc)
      --force-gateway-routing[=false]                                          Route every CLI command through the Gateway (gateway-url); stored in the settings file and applies to all profiles
      --trusted-tls-certificate                                                Path of a TLS certificate file to trust instead of the system roots (same as MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE); an empty value removes the stored path
      --k8s-auth-config-name                                                   The K8S Auth config name (relevant only for access-type=k8s)
      --k8s-token-path[=/var/run/secrets/kubernetes.io/serviceaccount/token]   Path to a projected service account token to use instead of the default one (relevant only for access-type=k8s)
      --cert-file-name                                                         Name of the cert file to use (relevant only for access-type=cert)
      --cert-data                                                              Certificate data encoded in base64. Used if file was not provided. (relevant only for access-type=cert)
      --key-file-name                                                          Name of the private key file to use (relevant only for access-type=cert)
      --key-data                                                               Private key data encoded in base64. Used if file was not provided.(relevant only for access-type=cert)
      --oci-auth-type[=apikey]                                                 The type of the OCI configuration to use [instance/apikey/resource] (relevant only for access-type=oci)
      --oci-group-ocid                                                         A list of Oracle Cloud IDs groups (relevant only for access-type=oci)
      --default-location-prefix                                                Default path prefix for the names of items, targets and auth methods
      --legacy-signing-alg-name[=false]                                        Set this option to output legacy ('ssh-rsa-cert-v01@openssh.com') signing algorithm name in the ssh certificate.
      --cert-issuer-name                                                       SSH certificate issuer name
      --cert-username                                                          The username to sign in the SSH certificate (use a comma-separated list for more than one username)
      --public-key-file-path                                                   SSH public key file path: the identity (private key) for public-key authentication is read from this file
      --tvx-ctrl-subdomain                                                     Default TVX control API URL prefix for 'morvelin connect' (e.g. bastion-api for bastion-api.example.com)
      --tvx-ctrl-path                                                          Default TVX control API path for 'morvelin connect' (e.g. /bastion-api for example.com/bastion-api)
      --tvx-ctrl-proto                                                         Default TVX control API protocol for 'morvelin connect' [http/https]
      --tvx-ctrl-port                                                          Default TVX control API port for 'morvelin connect'
      --tvx-ssh-port                                                           Default TVX SSH port for 'morvelin connect', used when --via-tvx has no port
      --session-caching                                                        Default for 'morvelin connect' to cache temporary session credentials [true/false]
      --display-stages                                                         Default for 'morvelin connect' to print connection stages [true/false]
      --ssh-extra-args                                                         Default additional SSH arguments for 'morvelin connect' (except -i)
      --ssh-command                                                            Default path to the SSH executable for 'morvelin connect', e.g. /usr/bin/ssh
      --krb5conf-file-path                                                     The path to a valid krb5.conf file, specifying the settings and parameters required for Kerberos authentication.
      --krb5conf-file-data                                                     Base64-encoded content of a valid krb5.conf file, specifying the settings and parameters required for Kerberos authentication.
      --keytab-file-path                                                       The path to a valid keytab file, containing the user entry.
      --keytab-file-data                                                       Base64-encoded content of a valid keytab file, containing the service account's entry.
      --gateway-spn                                                            Optional, the service principal name of the gateway as registered in LDAP (i.e., HTTP/gateway)
      --kerberos-username                                                      Optional, the username for the entry within the keytab to authenticate via Kerberos
      --disable-kerberos-fast[=true]                                           Disable the Kerberos FAST negotiation
      --kerberos-token                                                         Optional, Kerberos token for the gateway SPN, used by SPNEGO for authentication
  -h, --help                                                                   display help information
      --json[=false]                                                           Set output format to JSON
      --jq-expression                                                          JQ expression to filter result output
      --no-creds-cleanup[=false]                                               Do not clean local temporary expired creds
)h"},
  });
}

// The profile commands: set-default-profile has no default profile name, unconfigure removes "default".
TEST_F(CommandHelp, Profiles) {
  // Three commands go through one call, and their --profile rows are alike but not
  // interchangeable. In get-default-profile the flag picks the credentials to run with, so it is
  // listed together with --token and followed by --uid-token. In the other two it names the
  // profile to act on, so it stands alone, and only unconfigure gives it a default. The widest
  // flag in all three is --no-creds-cleanup[=false] with 26 characters, so the descriptions line
  // up at 29 even where --profile[=default] takes 19. The longer explanation, where a command has
  // one, sits between the summary and the options.
  ExpectHelp({
      {{"get-default-profile"},
       R"h(Display current default profile information

Options:

      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"set-default-profile"},
       R"h(Set the default profile for CLI commands.

Sets the default profile used when --profile is not specified. Persisted in ~/.morvelin/settings.

Options:

      --profile                    The profile name to set as default
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"unconfigure"},
       R"h(Remove Configuration of client profile.

Note: the profile you provide will be removed from the morvelin profiles file (~/.morvelin/profiles)

Options:

      --profile[=default]          The profile name to be removed
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

}  // namespace
}  // namespace morvelin::e2e
