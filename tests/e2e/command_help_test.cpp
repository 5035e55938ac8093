// Each command's whole help, as a user reads it with -h: names, short names,
// defaults, required marks, order and usage texts of every flag.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// The key commands: no flag for the certificate digest (set by the command), -e for the expiry
// events, both defaults of derive-key shown with their required marks.
TEST_F(CommandHelp, Keys) {
  // Each entry pairs the command words with the help text expected for them. The raw strings keep
  // spaces, quotes and newlines as typed, so column padding and the final newline belong to the
  // expected text. A star before the usage text marks a required flag and [=value] shows a
  // default; the two are independent, as --key-len[=32] in derive-key has both while
  // --parallelism[=1] has only the default. Short names belong to one command: -s is --split-level
  // for create-key but --salt for derive-key. Similar entries also differ in detail:
  // --rotation-interval reads 7-365 for create-qmx-key and 1-365 for create-classic-key.
  ExpectHelp({
      {{"create-key"},
       R"h(Creates a new key. [Deprecated: Use command create-qmx-key]

Options:

  -n, --name                                      *Key name
  -a, --alg                                       *Key type; options: [AES128GCM, AES256GCM, AES128SIV, AES256SIV, AES128CBC, AES256CBC, RSA1024, RSA2048, RSA3072, RSA4096]
  -t, --tag                                        List of the tags attached to this key. To specify multiple tags use argument multiple times: -t Tag1 -t Tag2
  -s, --split-level[=3]                            The number of fragments that the item will be split into (not includes customer fragment)
  -f, --customer-frg-id                            The customer fragment ID that will be used to create the key (if empty, the key will be created independently of a customer fragment)
      --generate-self-signed-certificate[=false]    Whether to generate a self signed certificate with the key. If set, --certificate-ttl must be provided.
      --certificate-ttl                            TTL in days for the generated certificate. Required only for generate-self-signed-certificate.
      --certificate-common-name                    Common name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-organization                   Organization name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-country                        Country name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-locality                       Locality for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-province                       Province name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --hash-algorithm[=SHA256]                    Specifies the hash algorithm used for the encryption key's operations, available options: [SHA256, SHA384, SHA512] (only for RSA and EC keys)
      --conf-file-path                             Path to the configuration file that contains csr config data
      --conf-file-data                             The csr config data in base64 encoding
  -m, --metadata                                   [Deprecated: Use description instead]
      --description                                Description of the object
      --delete-protection                          Protection from accidental deletion of this object, [true/false]
      --profile, --token                           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                  The universal identity token, Required only for universal_identity authentication
  -h, --help                                       display help information
      --json[=false]                               Set output format to JSON
      --jq-expression                              JQ expression to filter result output
      --no-creds-cleanup[=false]                   Do not clean local temporary expired creds
)h"},
      {{"create-qmx-key"},
       R"h(Creates a new QMX key

Options:

  -n, --name                                      *QMXKey name
  -a, --alg                                       *QMXKey type; options: [AES128GCM, AES256GCM, AES128SIV, AES256SIV, AES128CBC, AES256CBC, RSA1024, RSA2048, RSA3072, RSA4096]
  -t, --tag                                        List of the tags attached to this QMX key. To specify multiple tags use argument multiple times: -t Tag1 -t Tag2
  -s, --split-level[=3]                            The number of fragments that the item will be split into (not includes customer fragment)
  -f, --customer-frg-id                            The customer fragment ID that will be used to create the QMX key (if empty, the key will be created independently of a customer fragment)
      --generate-self-signed-certificate[=false]    Whether to generate a self signed certificate with the key. If set, --certificate-ttl must be provided.
      --certificate-ttl                            TTL in days for the generated certificate. Required only for generate-self-signed-certificate.
      --certificate-common-name                    Common name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-organization                   Organization name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-country                        Country name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-locality                       Locality for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-province                       Province name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --hash-algorithm[=SHA256]                    Specifies the hash algorithm used for the encryption key's operations, available options: [SHA256, SHA384, SHA512] (only for RSA and EC keys)
      --conf-file-path                             Path to the configuration file that contains csr config data
      --conf-file-data                             The csr config data in base64 encoding
      --certificate-format                         The format of the returned certificate [pem/der].
  -e, --expiration-event-in                        How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --auto-rotate                                Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                          The number of days to wait between every automatic rotation (7-365)
      --rotation-event-in                          How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --item-custom-fields                         Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
  -m, --metadata                                   [Deprecated: Use description instead]
      --description                                Description of the object
      --delete-protection                          Protection from accidental deletion of this object, [true/false]
      --profile, --token                           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                  The universal identity token, Required only for universal_identity authentication
  -h, --help                                       display help information
      --json[=false]                               Set output format to JSON
      --jq-expression                              JQ expression to filter result output
      --no-creds-cleanup[=false]                   Do not clean local temporary expired creds
)h"},
      {{"create-classic-key"},
       R"h(Creates a new Classic Key

Options:

  -n, --name                                      *Classic key name
  -a, --alg                                       *Key type; options: [AES128GCM, AES256GCM, AES128SIV, AES256SIV, AES128CBC, AES256CBC, RSA1024, RSA2048, RSA3072, RSA4096, EC256, EC384, GPG, MLDSA44, MLDSA65, MLDSA87, MLKEM768, MLKEM1024, MLKEM768X25519]; MLDSA* are post-quantum ML-DSA signing keys, MLKEM* are post-quantum ML-KEM (HPKE) encryption keys
  -u, --gateway-url[=http://localhost:8000]        Gateway URL (Configuration Management port)
  -p, --key-file-path                              Path to file with the classic key value provided by user
      --key-data                                   Base64-encoded classic key value provided by user
  -c, --cert                                       Path to a file that contain the certificate in a PEM format.
      --cert-file-data                             PEM Certificate in a Base64 format.
      --gpg-alg                                    gpg alg: Relevant only if GPG key type selected; options: [RSA1024, RSA2048, RSA3072, RSA4096, Ed25519]
  -k, --protection-key-name                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --generate-self-signed-certificate[=false]    Whether to generate a self signed certificate with the key. If set, --certificate-ttl must be provided.
      --certificate-ttl                            TTL in days for the generated certificate. Required only for generate-self-signed-certificate.
      --certificate-common-name                    Common name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-organization                   Organization name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-country                        Country name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-locality                       Locality for the generated certificate. Relevant only for generate-self-signed-certificate.
      --certificate-province                       Province name for the generated certificate. Relevant only for generate-self-signed-certificate.
      --hash-algorithm[=SHA256]                    Specifies the hash algorithm used for the encryption key's operations, available options: [SHA256, SHA384, SHA512] (only for RSA and EC keys)
      --conf-file-path                             Path to the configuration file that contains csr config data
      --conf-file-data                             The csr config data in base64 encoding
      --certificate-format                         The format of the returned certificate [pem/der].
  -e, --expiration-event-in                        How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --auto-rotate                                Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]
      --rotation-interval                          The number of days to wait between every automatic rotation (1-365)
      --rotation-event-in                          How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
  -t, --tag                                        Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields                         Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
  -m, --metadata                                   [Deprecated: Use description instead]
      --description                                Description of the object
      --delete-protection                          Protection from accidental deletion of this object, [true/false]
      --profile, --token                           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                  The universal identity token, Required only for universal_identity authentication
  -h, --help                                       display help information
      --json[=false]                               Set output format to JSON
      --jq-expression                              JQ expression to filter result output
      --no-creds-cleanup[=false]                   Do not clean local temporary expired creds
)h"},
      {{"derive-key"},
       R"h(Perform a key derivation on a static secret

Options:

  -n, --name                      *Static Secret full name
  -a, --alg[=pbkdf2]              *Kdf algorithm [pbkdf2, argon2id]
  -s, --salt                       Base64 encoded salt value. If not provided, the salt will be generated as part of the operation. The salt should be securely-generated random bytes, minimum 64 bits, 128 bits is recommended
  -l, --key-len[=32]              *The derived key length for the output, default length is 32 bytes
  -i, --iter                      *The number of iterations
      --hash-function[=sha256]     The hash function to use (relevant for pbkdf2) [sha256, sha512]
      --parallelism[=1]            The number of threads to use (relevant for argon2id)
      --mem[=16384]                The memory paramter in KB (relevant for argon2id)
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// The certificate items take the -e expiration-event flag of the key commands.
TEST_F(CommandHelp, Certificates) {
  // Only --name carries the required mark in both forms. The certificate can come from
  // --certificate or --certificate-data, so neither flag is marked, and leaving out both is
  // reported when create-certificate runs, as FlagsAreTheListedOnes checks. The update form is not
  // a copy of the create form: it replaces -t, --tag with --add-tag and --rm-tag, has no
  // --item-custom-fields, and adds --keep-prev-version. In both, the usage text starts three
  // spaces after the longest flag, the 26 characters of --no-creds-cleanup[=false], with the last
  // of those spaces being the column for the star.
  ExpectHelp({
      {{"create-certificate"},
       R"h(Creates a new certificate item

Options:

  -n, --name                      *Certificate name
  -c, --certificate                Path to a file that contain the certificate. Supported formats are: pem,cer,crt,pfx,p12.
      --certificate-data           Content of the certificate in a Base64 format.
      --format[=pem]               CertificateFormat of the certificate and private key, possible values: cer,crt,pem,pfx,p12. Required when passing inline certificate content with --certificate-data or --key-data, otherwise format is derived from the file extension.
      --passphrase                 Passphrase to decrypt pkcs12/pks certificate data.
  -p, --private-key                Path to the file with the certificate's private key. CertificateFormat should be the same as provided for the certificate.
      --key-data                   Content of the certificate's private key in a Base64 format.
  -e, --expiration-event-in        How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
  -k, --key                        The name of a key to use to encrypt the certificate's key' (if empty, the account default protectionKey key will be used)
  -t, --tag                        Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --item-custom-fields         Additional custom fields to associate with the item, to specify multiple fields repeat the argument: --item-custom-fields fieldName1=value1 --item-custom-fields fieldName2=value2
  -m, --metadata                   [Deprecated: Use description instead]
      --description                Description of the object
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"update-certificate-value"},
       R"h(Updates a certificate item

Options:

  -n, --name                      *Certificate name
  -c, --certificate                Path to a file that contain the certificate. Supported formats are: pem,cer,crt,pfx,p12.
      --certificate-data           Content of the certificate in a Base64 format.
      --format[=pem]               CertificateFormat of the certificate and private key, possible values: cer,crt,pem,pfx,p12. Required when passing inline certificate content with --certificate-data or --key-data, otherwise format is derived from the file extension.
      --passphrase                 Passphrase to decrypt pkcs12/pks certificate data.
  -p, --private-key                Path to the file with the certificate's private key. CertificateFormat should be the same as provided for the certificate.
      --key-data                   Content of the certificate's private key in a Base64 format.
  -e, --expiration-event-in        How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
  -k, --key                        The name of a key to use to encrypt the certificate's key (if empty, the account default protectionKey key will be used)
      --add-tag                    List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                     List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
  -m, --metadata                   [Deprecated: Use description instead]
      --description                Description of the object
      --keep-prev-version          Whether to keep previous version, options:[true, false]. If not set, use default according to account settings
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

// The GCP create forms mark the defaulted audience required; the OIDC and SAML group forms list
// the SCIM flags before the sub-claims delimiters; the OIDC usage texts are the documented ones.
TEST_F(CommandHelp, AuthMethods) {
  // Grouped and deprecated spellings have separate entries, so a change to a shared flag must be
  // made in each. The two GCP entries differ only in their first line, but the deprecated OIDC
  // entries also lack the four SCIM flags, so --delimiters directly follows --gateway-url there.
  // Update forms put --new-name ahead of --name. GCP lists --unique-identifier without a short
  // name or star, while OIDC and SAML have -u and require it. A longer flag moves the whole text
  // column: the 28 characters of --idp-metadata-xml-file-path put SAML's two places right of
  // OIDC's, whose longest flag has 26.
  ExpectHelp({
      {{"auth-method", "create", "gcp"},
       R"h(Create a new Auth Method that will be able to authenticate using GCP IAM Service Account credentials or GCE instance credentials

Options:

  -n, --name                        *Auth Method name
      --description                  Auth Method description
      --owner                        Auth Method owner (free text, up to 255 characters). On update only: omit to keep the current owner, or pass an empty value to clear it
      --access-expires[=0]           Access expiration date in Unix timestamp (select 0 for access without expiry date)
      --bound-ips                    A comma-separated CIDR block list to allow client access
      --gw-bound-ips                 A comma-separated CIDR block list as a trusted Gateway entity
      --force-sub-claims             enforce role-association must include sub claims
      --jwt-ttl[=0]                  creds expiration time in minutes. If not set, use default according to account settings (see get-account-settings)
      --product-type                 Choose the relevant product type for the auth method [sm, tvx, pm, dp, ca, kvt]
      --allowed-client-type          limit the auth method usage for specific client types [cli,ui,gateway-admin,sdk,mobile,extension]
      --audit-logs-claims            Subclaims to include in audit logs. e.g "--audit-logs-claims email --audit-logs-claims username"
      --expiration-event-in          How many days before the expiration of the auth method would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --delete-protection            Protection from accidental deletion of this object, [true/false]
  -t, --type                        *The type of the GCP Auth Method (iam/gce)
  -a, --audience[=morvelin.io]      *The audience to verify in the JWT received by the client
      --service-account-creds-file   Service Account creds key file path
      --service-account-creds-data   Service Account creds data, base64 encoded
      --bound-projects               A list of GCP project IDs. Only entities belonging to any of the provided projects can authenticate
      --bound-service-accounts       A list of service accounts; the caller must be one of them
      --bound-zones                  GCE only: a list of zones that a GCE instance must belong to in order to be authenticated
      --bound-regions                GCE only: a list of regions that a GCE instance must belong to in order to be authenticated
      --bound-labels                 GCE only: labels formatted as key:value that must be set on authorized GCE instances
      --unique-identifier            A unique identifier (ID) value should be configured, such as a sub claim name. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here; it is used to distinguish between different identities
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"create-auth-method-gcp"},
       R"h(Create a new Auth Method that will be able to authenticate using GCP IAM Service Account credentials or GCE instance credentials. [Deprecated: Use auth-method]

Options:

  -n, --name                        *Auth Method name
      --description                  Auth Method description
      --owner                        Auth Method owner (free text, up to 255 characters). On update only: omit to keep the current owner, or pass an empty value to clear it
      --access-expires[=0]           Access expiration date in Unix timestamp (select 0 for access without expiry date)
      --bound-ips                    A comma-separated CIDR block list to allow client access
      --gw-bound-ips                 A comma-separated CIDR block list as a trusted Gateway entity
      --force-sub-claims             enforce role-association must include sub claims
      --jwt-ttl[=0]                  creds expiration time in minutes. If not set, use default according to account settings (see get-account-settings)
      --product-type                 Choose the relevant product type for the auth method [sm, tvx, pm, dp, ca, kvt]
      --allowed-client-type          limit the auth method usage for specific client types [cli,ui,gateway-admin,sdk,mobile,extension]
      --audit-logs-claims            Subclaims to include in audit logs. e.g "--audit-logs-claims email --audit-logs-claims username"
      --expiration-event-in          How many days before the expiration of the auth method would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --delete-protection            Protection from accidental deletion of this object, [true/false]
  -t, --type                        *The type of the GCP Auth Method (iam/gce)
  -a, --audience[=morvelin.io]      *The audience to verify in the JWT received by the client
      --service-account-creds-file   Service Account creds key file path
      --service-account-creds-data   Service Account creds data, base64 encoded
      --bound-projects               A list of GCP project IDs. Only entities belonging to any of the provided projects can authenticate
      --bound-service-accounts       A list of service accounts; the caller must be one of them
      --bound-zones                  GCE only: a list of zones that a GCE instance must belong to in order to be authenticated
      --bound-regions                GCE only: a list of regions that a GCE instance must belong to in order to be authenticated
      --bound-labels                 GCE only: labels formatted as key:value that must be set on authorized GCE instances
      --unique-identifier            A unique identifier (ID) value should be configured, such as a sub claim name. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here; it is used to distinguish between different identities
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"auth-method", "create", "oidc"},
       R"h(Create a new Auth Method that will be able to authenticate using OIDC

Options:

  -n, --name                      *Auth Method name
      --description                Auth Method description
      --owner                      Auth Method owner (free text, up to 255 characters). On update only: omit to keep the current owner, or pass an empty value to clear it
      --access-expires[=0]         Access expiration date in Unix timestamp (select 0 for access without expiry date)
      --bound-ips                  A comma-separated CIDR block list to allow client access
      --gw-bound-ips               A comma-separated CIDR block list as a trusted Gateway entity
      --force-sub-claims           enforce role-association must include sub claims
      --jwt-ttl[=0]                creds expiration time in minutes. If not set, use default according to account settings (see get-account-settings)
      --product-type               Choose the relevant product type for the auth method [sm, tvx, pm, dp, ca, kvt]
      --allowed-client-type        limit the auth method usage for specific client types [cli,ui,gateway-admin,sdk,mobile,extension]
      --audit-logs-claims          Subclaims to include in audit logs. e.g "--audit-logs-claims email --audit-logs-claims username"
      --expiration-event-in        How many days before the expiration of the auth method would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --issuer                     Issuer URL
      --client-id                  Client ID
      --client-secret              Client Secret
  -u, --unique-identifier         *A unique identifier (ID) value should be configured for OAuth2, LDAP and SAML authentication method types and is usually a value such as the email, username, or upn for example. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here
      --allowed-redirect-uri       Allowed redirect URIs after the authentication (default is https://console.morvelin.io/login-oidc, https://zero-trust.morvelin.io, http://127.0.0.1:* and http://localhost:* )
      --required-scopes            required scopes that the oidc method will request from the oidc provider and the user must approve
      --required-scopes-prefix     a prefix to add to all required-scopes when requesting them from the oidc server (for example, azures' Application ID URI)
      --audience                   Audience claim to be used as part of the authentication flow. In case set, it must match the one configured on the Identity Provider's Application
      --gateway-url                Morvelin Gateway URL (Configuration Management port). Relevant only when working with Gateway mode
      --scim-enabled               Enable SCIM provisioning for this auth method [true/false]
      --scim-bearer-access-id      Access ID of the API Key auth method the IdP uses as the SCIM bearer
      --scim-endpoint              Where the IdP reaches the SCIM endpoint [public/private]. public is served by Morvelin, private by your own Morvelin Gateway
      --scim-gateway-url           URL of the Morvelin Gateway that serves the SCIM endpoint to the IdP (e.g. https://gw.example.com:8000). Required for the private endpoint
  -d, --delimiters                 A list of additional sub claims delimiters (relevant only for SAML, OIDC, OAuth2/JWT). To specify multiple delimiters use argument multiple times: -d # -d ^
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"auth-method", "update", "oidc"},
       R"h(Update a new Auth Method that will be able to authenticate using OIDC

Options:

      --new-name                   Auth Method new name
  -n, --name                      *Auth Method name
      --description                Auth Method description
      --owner                      Auth Method owner (free text, up to 255 characters). On update only: omit to keep the current owner, or pass an empty value to clear it
      --access-expires[=0]         Access expiration date in Unix timestamp (select 0 for access without expiry date)
      --bound-ips                  A comma-separated CIDR block list to allow client access
      --gw-bound-ips               A comma-separated CIDR block list as a trusted Gateway entity
      --force-sub-claims           enforce role-association must include sub claims
      --jwt-ttl[=0]                creds expiration time in minutes. If not set, use default according to account settings (see get-account-settings)
      --product-type               Choose the relevant product type for the auth method [sm, tvx, pm, dp, ca, kvt]
      --allowed-client-type        limit the auth method usage for specific client types [cli,ui,gateway-admin,sdk,mobile,extension]
      --audit-logs-claims          Subclaims to include in audit logs. e.g "--audit-logs-claims email --audit-logs-claims username"
      --expiration-event-in        How many days before the expiration of the auth method would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --issuer                     Issuer URL
      --client-id                  Client ID
      --client-secret              Client Secret
  -u, --unique-identifier         *A unique identifier (ID) value should be configured for OAuth2, LDAP and SAML authentication method types and is usually a value such as the email, username, or upn for example. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here
      --allowed-redirect-uri       Allowed redirect URIs after the authentication (default is https://console.morvelin.io/login-oidc, https://zero-trust.morvelin.io, http://127.0.0.1:* and http://localhost:* )
      --required-scopes            required scopes that the oidc method will request from the oidc provider and the user must approve
      --required-scopes-prefix     a prefix to add to all required-scopes when requesting them from the oidc server (for example, azures' Application ID URI)
      --audience                   Audience claim to be used as part of the authentication flow. In case set, it must match the one configured on the Identity Provider's Application
      --gateway-url                Morvelin Gateway URL (Configuration Management port). Relevant only when working with Gateway mode
      --scim-enabled               Enable SCIM provisioning for this auth method [true/false]
      --scim-bearer-access-id      Access ID of the API Key auth method the IdP uses as the SCIM bearer
      --scim-endpoint              Where the IdP reaches the SCIM endpoint [public/private]. public is served by Morvelin, private by your own Morvelin Gateway
      --scim-gateway-url           URL of the Morvelin Gateway that serves the SCIM endpoint to the IdP (e.g. https://gw.example.com:8000). Required for the private endpoint
  -d, --delimiters                 A list of additional sub claims delimiters (relevant only for SAML, OIDC, OAuth2/JWT). To specify multiple delimiters use argument multiple times: -d # -d ^
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"create-auth-method-oidc"},
       R"h(Create a new Auth Method that will be able to authenticate using OIDC. [Deprecated: Use auth-method command]

Options:

  -n, --name                      *Auth Method name
      --description                Auth Method description
      --owner                      Auth Method owner (free text, up to 255 characters). On update only: omit to keep the current owner, or pass an empty value to clear it
      --access-expires[=0]         Access expiration date in Unix timestamp (select 0 for access without expiry date)
      --bound-ips                  A comma-separated CIDR block list to allow client access
      --gw-bound-ips               A comma-separated CIDR block list as a trusted Gateway entity
      --force-sub-claims           enforce role-association must include sub claims
      --jwt-ttl[=0]                creds expiration time in minutes. If not set, use default according to account settings (see get-account-settings)
      --product-type               Choose the relevant product type for the auth method [sm, tvx, pm, dp, ca, kvt]
      --allowed-client-type        limit the auth method usage for specific client types [cli,ui,gateway-admin,sdk,mobile,extension]
      --audit-logs-claims          Subclaims to include in audit logs. e.g "--audit-logs-claims email --audit-logs-claims username"
      --expiration-event-in        How many days before the expiration of the auth method would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --issuer                     Issuer URL
      --client-id                  Client ID
      --client-secret              Client Secret
  -u, --unique-identifier         *A unique identifier (ID) value should be configured for OAuth2, LDAP and SAML authentication method types and is usually a value such as the email, username, or upn for example. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here
      --allowed-redirect-uri       Allowed redirect URIs after the authentication (default is https://console.morvelin.io/login-oidc, https://zero-trust.morvelin.io, http://127.0.0.1:* and http://localhost:* )
      --required-scopes            required scopes that the oidc method will request from the oidc provider and the user must approve
      --required-scopes-prefix     a prefix to add to all required-scopes when requesting them from the oidc server (for example, azures' Application ID URI)
      --audience                   Audience claim to be used as part of the authentication flow. In case set, it must match the one configured on the Identity Provider's Application
      --gateway-url                Morvelin Gateway URL (Configuration Management port). Relevant only when working with Gateway mode
  -d, --delimiters                 A list of additional sub claims delimiters (relevant only for SAML, OIDC, OAuth2/JWT). To specify multiple delimiters use argument multiple times: -d # -d ^
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"update-auth-method-oidc"},
       R"h(Update a new Auth Method that will be able to authenticate using OIDC. [Deprecated: Use auth-method command]

Options:

      --new-name                   Auth Method new name
  -n, --name                      *Auth Method name
      --description                Auth Method description
      --owner                      Auth Method owner (free text, up to 255 characters). On update only: omit to keep the current owner, or pass an empty value to clear it
      --access-expires[=0]         Access expiration date in Unix timestamp (select 0 for access without expiry date)
      --bound-ips                  A comma-separated CIDR block list to allow client access
      --gw-bound-ips               A comma-separated CIDR block list as a trusted Gateway entity
      --force-sub-claims           enforce role-association must include sub claims
      --jwt-ttl[=0]                creds expiration time in minutes. If not set, use default according to account settings (see get-account-settings)
      --product-type               Choose the relevant product type for the auth method [sm, tvx, pm, dp, ca, kvt]
      --allowed-client-type        limit the auth method usage for specific client types [cli,ui,gateway-admin,sdk,mobile,extension]
      --audit-logs-claims          Subclaims to include in audit logs. e.g "--audit-logs-claims email --audit-logs-claims username"
      --expiration-event-in        How many days before the expiration of the auth method would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --delete-protection          Protection from accidental deletion of this object, [true/false]
      --issuer                     Issuer URL
      --client-id                  Client ID
      --client-secret              Client Secret
  -u, --unique-identifier         *A unique identifier (ID) value should be configured for OAuth2, LDAP and SAML authentication method types and is usually a value such as the email, username, or upn for example. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here
      --allowed-redirect-uri       Allowed redirect URIs after the authentication (default is https://console.morvelin.io/login-oidc, https://zero-trust.morvelin.io, http://127.0.0.1:* and http://localhost:* )
      --required-scopes            required scopes that the oidc method will request from the oidc provider and the user must approve
      --required-scopes-prefix     a prefix to add to all required-scopes when requesting them from the oidc server (for example, azures' Application ID URI)
      --audience                   Audience claim to be used as part of the authentication flow. In case set, it must match the one configured on the Identity Provider's Application
      --gateway-url                Morvelin Gateway URL (Configuration Management port). Relevant only when working with Gateway mode
  -d, --delimiters                 A list of additional sub claims delimiters (relevant only for SAML, OIDC, OAuth2/JWT). To specify multiple delimiters use argument multiple times: -d # -d ^
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"auth-method", "create", "saml"},
       R"h(Create a new Auth Method that will be able to authenticate using SAML

Options:

  -n, --name                        *Auth Method name
      --description                  Auth Method description
      --owner                        Auth Method owner (free text, up to 255 characters). On update only: omit to keep the current owner, or pass an empty value to clear it
      --access-expires[=0]           Access expiration date in Unix timestamp (select 0 for access without expiry date)
      --bound-ips                    A comma-separated CIDR block list to allow client access
      --gw-bound-ips                 A comma-separated CIDR block list as a trusted Gateway entity
      --force-sub-claims             enforce role-association must include sub claims
      --jwt-ttl[=0]                  creds expiration time in minutes. If not set, use default according to account settings (see get-account-settings)
      --product-type                 Choose the relevant product type for the auth method [sm, tvx, pm, dp, ca, kvt]
      --allowed-client-type          limit the auth method usage for specific client types [cli,ui,gateway-admin,sdk,mobile,extension]
      --audit-logs-claims            Subclaims to include in audit logs. e.g "--audit-logs-claims email --audit-logs-claims username"
      --expiration-event-in          How many days before the expiration of the auth method would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --delete-protection            Protection from accidental deletion of this object, [true/false]
  -u, --unique-identifier           *A unique identifier (ID) value should be configured for OAuth2, LDAP and SAML authentication method types and is usually a value such as the email, username, or upn for example. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here
      --idp-metadata-url             IDP metadata url
      --allowed-redirect-uri         Allowed redirect URIs after the authentication (default is https://console.morvelin.io/login-saml, https://zero-trust.morvelin.io, http://127.0.0.1:* and http://localhost:* )
      --idp-metadata-xml-file-path   IDP metadata xml file path
      --idp-metadata-xml-data        IDP metadata as xml encoded in base64
      --use-dedicated-saml-urls      Sign the SAML login request with this auth method's own service-provider identity (dedicated entity ID and assertion consumer URLs)
      --gateway-url                  Morvelin Gateway URL (Configuration Management port). Relevant only when working with Gateway mode
      --scim-enabled                 Enable SCIM provisioning for this auth method [true/false]
      --scim-bearer-access-id        Access ID of the API Key auth method the IdP uses as the SCIM bearer
      --scim-endpoint                Where the IdP reaches the SCIM endpoint [public/private]. public is served by Morvelin, private by your own Morvelin Gateway
      --scim-gateway-url             URL of the Morvelin Gateway that serves the SCIM endpoint to the IdP (e.g. https://gw.example.com:8000). Required for the private endpoint
  -d, --delimiters                   A list of additional sub claims delimiters (relevant only for SAML, OIDC, OAuth2/JWT). To specify multiple delimiters use argument multiple times: -d # -d ^
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
      {{"auth-method", "update", "saml"},
       R"h(Update a new Auth Method that will be able to authenticate using SAML

Options:

      --new-name                     Auth Method new name
  -n, --name                        *Auth Method name
      --description                  Auth Method description
      --owner                        Auth Method owner (free text, up to 255 characters). On update only: omit to keep the current owner, or pass an empty value to clear it
      --access-expires[=0]           Access expiration date in Unix timestamp (select 0 for access without expiry date)
      --bound-ips                    A comma-separated CIDR block list to allow client access
      --gw-bound-ips                 A comma-separated CIDR block list as a trusted Gateway entity
      --force-sub-claims             enforce role-association must include sub claims
      --jwt-ttl[=0]                  creds expiration time in minutes. If not set, use default according to account settings (see get-account-settings)
      --product-type                 Choose the relevant product type for the auth method [sm, tvx, pm, dp, ca, kvt]
      --allowed-client-type          limit the auth method usage for specific client types [cli,ui,gateway-admin,sdk,mobile,extension]
      --audit-logs-claims            Subclaims to include in audit logs. e.g "--audit-logs-claims email --audit-logs-claims username"
      --expiration-event-in          How many days before the expiration of the auth method would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --delete-protection            Protection from accidental deletion of this object, [true/false]
  -u, --unique-identifier           *A unique identifier (ID) value should be configured for OAuth2, LDAP and SAML authentication method types and is usually a value such as the email, username, or upn for example. Whenever a user logs in with a token, these authentication types issue a sub claim that contains details uniquely identifying that user. This sub claim includes a key and a value, and the key is what is set here
      --idp-metadata-url             IDP metadata url
      --allowed-redirect-uri         Allowed redirect URIs after the authentication (default is https://console.morvelin.io/login-saml, https://zero-trust.morvelin.io, http://127.0.0.1:* and http://localhost:* )
      --idp-metadata-xml-file-path   IDP metadata xml file path
      --idp-metadata-xml-data        IDP metadata as xml encoded in base64
      --use-dedicated-saml-urls      Sign the SAML login request with this auth method's own service-provider identity (dedicated entity ID and assertion consumer URLs)
      --gateway-url                  Morvelin Gateway URL (Configuration Management port). Relevant only when working with Gateway mode
      --scim-enabled                 Enable SCIM provisioning for this auth method [true/false]
      --scim-bearer-access-id        Access ID of the API Key auth method the IdP uses as the SCIM bearer
      --scim-endpoint                Where the IdP reaches the SCIM endpoint [public/private]. public is served by Morvelin, private by your own Morvelin Gateway
      --scim-gateway-url             URL of the Morvelin Gateway that serves the SCIM endpoint to the IdP (e.g. https://gw.example.com:8000). Required for the private endpoint
  -d, --delimiters                   A list of additional sub claims delimiters (relevant only for SAML, OIDC, OAuth2/JWT). To specify multiple delimiters use argument multiple times: -d # -d ^
      --profile, --token             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                    The universal identity token, Required only for universal_identity authentication
  -h, --help                         display help information
      --json[=false]                 Set output format to JSON
      --jq-expression                JQ expression to filter result output
      --no-creds-cleanup[=false]     Do not clean local temporary expired creds
)h"},
  });
}

// create-passkey marks its defaulted algorithm required.
TEST_F(CommandHelp, Access) {
  // The list has a single case, but keeps the same nesting as the other tests, so another command
  // can be added as a further pair. In the expected text --alg has both [=EC256] and the star,
  // while --accessibility has a default and no star, so a default alone does not bring the mark.
  // This command lists --description without the deprecated -m, --metadata that the key creation
  // commands still show, and its algorithm choices include EC521, which create-classic-key does
  // not list.
  ExpectHelp({
      {{"create-passkey"},
       R"h(Creates a new Passkey

Options:

  -n, --name                      *Classic key name
  -a, --alg[=EC256]               *Passkey type; options: [EC256, EC384, EC521]
  -u, --username                   Username value
      --origin-url                 A list of URLs which are websites for this passkey
  -k, --protection-key-name        The name of the key that protects the classic key value (if empty, the account default key will be used)
  -t, --tag                        Add tags attached to this object. To specify multiple tags use argument multiple times: --tag Tag1 -t Tag2
      --description                Description of the object
      --accessibility[=regular]    In case of an item in a user's personal folder [regular/personal]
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

// What the help shows is what the parser takes.
TEST_F(CommandHelp, FlagsAreTheListedOnes) {
  // Both flags that the create-key help marks as required, --name and --alg, are given here with
  // an algorithm from its list. That leaves --CertificateDigestAlgo as the thing to be refused. It
  // is the certificate digest that the Keys test expects to be absent from the help, so this run
  // checks that a flag missing from the listing is also rejected on the command line, even when a
  // value follows it.
  auto digest = Run({"create-key", "-n", "/k", "-a", "AES128GCM", "--CertificateDigestAlgo", "sha1"});
  // EXPECT_EQ lets the test go on after a mismatch, so a wrong exit code does not hide the error
  // text checked next, and the second command is still run.
  EXPECT_EQ(digest.exitCode, 1);
  // The whole error output is compared, including the ERR! prefix and the closing newline, so a
  // usage dump or a second message after this line would fail the test. The message names the
  // option but not its value sha1. Changing the wording or the prefix for undefined options means
  // changing this string too.
  EXPECT_EQ(digest.err, "ERR! undefined option --CertificateDigestAlgo\n");
  // -e gets past the flags: the certificate is the first thing missing.
  auto events = Run({"create-certificate", "-n", "/c", "-e", "1", "-e", "5"});
  // The exit code is 1 here as well as for the undefined option above, so it cannot show which of
  // the two failures happened. The error text has to tell them apart: a refusal of -e would also
  // be a failure, but not with the message expected below.
  EXPECT_EQ(events.exitCode, 1);
  // Reaching this message shows that -e was accepted, and accepted twice, as its usage text
  // promises for several events. The run gives a name but neither source of the certificate, so
  // the message names both flags that could supply it. Unlike the undefined option error, this one
  // has no ERR! prefix, and the exact comparison holds that difference in place. If
  // create-certificate gains a check that runs before this one, these arguments must satisfy it,
  // or the test no longer shows that -e got through.
  EXPECT_EQ(events.err, "must provide either --certificate or --certificate-data\n");
}

}  // namespace
}  // namespace morvelin::e2e
