// The help of the gateway administration commands, flat and in the gateway tree.
#include "command_help.h"

namespace morvelin::e2e {
namespace {

// The flat commands: each takes -u, --gateway-url with the local configuration address shown.
TEST_F(CommandHelp, GatewayFlat) {
  ExpectHelp({
      {{"gateway-get-config"},
       R"h(Get gateway configuration details

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-list-rotated-secrets"},
       R"h(List available rotated secrets. [Deprecated: Use rotated-secret list command]

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-download-customer-fragments"},
       R"h(Download gateway customer fragments

Options:

  -f, --file-folder[=.]                       Path to the folder in which to save customer fragments file (for example, '.'). A new file will be created in that folder: customer_fragments.json
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-update-tls-cert"},
       R"h(Updates Gateway TLS certificate

Options:

      --cert-data                             TLS Certificate (base64 encoded)
      --cert-file-name                        Path to the file containing the TLS Certificate (if cert-data is supplied this flag is ignored)
      --key-data                              TLS Private Key (base64 encoded)
      --key-file-name                         Path to the file containing the TLS Private Key (if key-data is supplied this flag is ignored)
  -e, --expiration-event-in                   How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-get-ldap-auth-config"},
       R"h(Gets Ldap Auth config

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-update-ldap-auth-config"},
       R"h(Updates Ldap Auth config

Options:

      --ldap-enable                           Enabling ldap authentication
      --access-id                             The access ID of the Ldap auth method
      --signing-key-data                      The private key (base64 encoded), associated with the public key defined in the Ldap auth
      --signing-key-file-name                 the path to the file containing the private key
      --ldap-url                              LDAP Server URL, e.g. ldap://example.com:389
  -t, --ldap-ca-cert                          LDAP CA Certificate (base64 encoded)
      --ldap-ca-cert-file-name                the path to the file containing the CA certificate
      --anonymous-search                      Enable LDAP Anonymous Search
      --bind-dn                               LDAP Bind DN
      --bind-dn-password                      Password for LDAP Bind DN
      --user-dn                               User Base DN
      --user-attribute                        LDAP User Attribute
      --group-dn                              Base DN to perform group membership search
      --group-filter                          A template from which the gateway builds the group membership query; it can use the context variables UserDN and Username
      --group-attr                            LDAP attribute to follow on objects returned by ldap_group_filter in order to enumerate user group membership
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"list-gateways"},
       R"h(List of all Gateways in the account

Options:

      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"delete-gateway-cluster"},
       R"h(Delete gateway cluster

Options:

  -c, --cluster-name              *Gateway Cluster, e.g. acc-abcd12345678/p-123456789012/defaultCluster
      --force                      Delete cluster even if there is an active gateway or associated secrets. All Gateway secrets will be deleted.
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"add-gw-access-id"},
       R"h(Adds Sub Admins to the list of who can access Gateway

Options:

  -c, --cluster-name              *The name of the updated cluster
  -a, --access-id                 *The access id to be able to access the gateway.
  -s, --sub-claims                 key/val of sub claims, e.g group=admins,developers
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
      {{"delete-gw-access-id"},
       R"h(Deletes Sub Admins from the list of who can access Gateway

Options:

  -c, --cluster-name              *The name of the updated cluster
  -a, --access-id                 *The access id to be stripped of access to the gateway.
      --profile, --token           Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                  The universal identity token, Required only for universal_identity authentication
  -h, --help                       display help information
      --json[=false]               Set output format to JSON
      --jq-expression              JQ expression to filter result output
      --no-creds-cleanup[=false]   Do not clean local temporary expired creds
)h"},
  });
}

// gateway-update-item: rotation settings of the gateway's own items.
TEST_F(CommandHelp, GatewayUpdateItem) {
  ExpectHelp({
      {{"gateway-update-item"},
       R"h(Updates gateway item

Options:

  -n, --name                                 *Item name
  -t, --type                                 *Item type; options: [classic-key, rotated-secret]
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --new-name                              New item name
      --add-tag                               List of the new tags that will be attached to this item. To specify multiple tags use argument multiple times: --add-tag Tag1 --add-tag Tag2
      --rm-tag                                List of the existent tags that will be removed from this item. To specify multiple tags use argument multiple times: --rm-tag Tag1 --rm-tag Tag2
      --auto-rotate                           [true/false] Sets automatic rotation to be enabled or disabled, if enabled rotation will be triggered periodically based on --rotation-interval
      --rotation-interval                     The number of days to wait between every automatic rotation (1-365),custom rotator interval will be set in minutes
      --rotation-hour                         The Hour of the rotation in UTC (relevant only for --type=rotated-secret)
      --rotation-event-in                     How many days before the rotation of the item would you like to be notified. To specify multiple events, use argument multiple times: --rotation-event-in 1 --rotation-event-in 5
      --rotator-creds-type[=use-self-creds]   The credentials to connect with use-self-creds/use-target-creds (relevant only for --type=rotated-secret)
      --new-version                           [Deprecated: Use keep-prev-version instead] Whether to create a new version
      --custom-payload                        Secret payload to be sent with rotation request (relevant only for rotator-type=custom)
      --api-id                                API ID to rotate (relevant only for rotator-type=api-key)
      --api-key                               API key to rotate (relevant only for rotator-type=api-key)
      --app-id                                Id of the azure app that hold the serect to be rotated (relevant only for azure & rotator-type=api-key & authentication-credentials=use-target-creds)
      --grace-rotation                        Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]
      --rotated-username                      The user name to rotate: with use-self-creds it changes its own password, with use-target-creds the target's credentials are used (relevant only for rotator-type=password)
      --rotated-password                      rotated-username password (relevant only for rotator-type=password)
  -k, --key                                   The name of the key that protects the item value (if empty, the account default key will be used)
      --gcp-key-file-path                     Path to file with the service account private key
      --gcp-key                               Base64-encoded service account private key text
      --gcp-service-account-email             The email of the gcp service account to rotate (relevant only when rotator-type=servcie-account-rotator)
      --gcp-service-account-key-id            The key id of the gcp service account to rotate (relevant only when rotator-type=servcie-account-rotator)
      --password-length                       The length of the password to be generated
      --new-metadata[=default_metadata]       [Deprecated: Use description instead]
      --description[=default_metadata]        Description of the object
      --keep-prev-version                     Whether to keep previous version, options:[true, false] (relevant only for --type=rotated-secret). If not set, use default according to account settings
      --delete-protection                     Protection from accidental deletion of this object, [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
  });
}

// Kubernetes auth configurations: update requires the new name, the partial update has no defaults.
TEST_F(CommandHelp, GatewayK8sAuth) {
  // The update page is the create page plus a starred --new-name just before the gateway URL, so a
  // change to a shared flag belongs in both entries. The partial update stars only --name, moves
  // --new-name up to second place and leaves out --cluster-api-type. It shows no default for
  // --token-exp, --k8s-issuer and --disable-issuer-validation, but still shows [=token] on
  // --k8s-auth-type. Without the 40-character --k8s-issuer[=kubernetes/serviceaccount], its
  // descriptions start at column 46, while create and update need 6 + 40 + 3 = 49.
  ExpectHelp({
      {{"gateway-create-k8s-auth-config"},
       R"h(Creates K8S Auth config

Options:

  -n, --name                                    *K8S Auth config name
      --access-id                               *The access ID of the Kubernetes auth method
      --signing-key                              The private key (base64 encoded) associated with the public key defined in the Kubernetes auth
      --token-exp[=300]                          Time in seconds of expiration of the Morvelin Kube Auth Method token
  -i, --use-gw-service-account                   Use the GW's service account
      --cluster-api-type[=native_k8s]            Cluster access type. options: [native_k8s, rancher]
      --k8s-host                                 The URL of the kubernetes API server
      --k8s-ca-cert                              The CA Certificate (base64 encoded) to use to call into the kubernetes API server
      --k8s-auth-type[=token]                    Native K8S auth type, [token/certificate]. (relevant for native_k8s only)
      --k8s-client-certificate                   Content of the k8 client certificate (PEM format) in a Base64 format
      --k8s-client-certificate-file              Path to a file that contain the k8s client certificate in PEM format
      --k8s-client-key                           Content of the k8 client private key (PEM format) in a Base64 format
      --k8s-client-key-file                      Path to a file that contain the k8s client private key in PEM format
      --token-reviewer-jwt                       A Kubernetes service account JWT used to access the TokenReview API to validate other JWTs (relevant for native_k8s only)
      --rancher-api-key                          The api key used to access the TokenReview API to validate other JWTs (relevant for rancher only)
      --rancher-cluster-id                       The cluster id as define in rancher (relevant for rancher only)
      --k8s-issuer[=kubernetes/serviceaccount]   The Kubernetes JWT issuer name. If not set, this <kubernetes/serviceaccount> will be used by default.
      --disable-issuer-validation[=true]         Disable issuer validation [true/false]
  -u, --gateway-url[=http://localhost:8000]      Gateway URL (Configuration Management port)
      --profile, --token                         Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                The universal identity token, Required only for universal_identity authentication
  -h, --help                                     display help information
      --json[=false]                             Set output format to JSON
      --jq-expression                            JQ expression to filter result output
      --no-creds-cleanup[=false]                 Do not clean local temporary expired creds
)h"},
      {{"gateway-get-k8s-auth-config"},
       R"h(Gets K8S Auth config

Options:

  -n, --name                                 *K8S Auth config name
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-update-k8s-auth-config"},
       R"h(Updates K8S Auth config

Options:

  -n, --name                                    *K8S Auth config name
      --access-id                               *The access ID of the Kubernetes auth method
      --signing-key                              The private key (base64 encoded) associated with the public key defined in the Kubernetes auth
      --token-exp[=300]                          Time in seconds of expiration of the Morvelin Kube Auth Method token
  -i, --use-gw-service-account                   Use the GW's service account
      --cluster-api-type[=native_k8s]            Cluster access type. options: [native_k8s, rancher]
      --k8s-host                                 The URL of the kubernetes API server
      --k8s-ca-cert                              The CA Certificate (base64 encoded) to use to call into the kubernetes API server
      --k8s-auth-type[=token]                    Native K8S auth type, [token/certificate]. (relevant for native_k8s only)
      --k8s-client-certificate                   Content of the k8 client certificate (PEM format) in a Base64 format
      --k8s-client-certificate-file              Path to a file that contain the k8s client certificate in PEM format
      --k8s-client-key                           Content of the k8 client private key (PEM format) in a Base64 format
      --k8s-client-key-file                      Path to a file that contain the k8s client private key in PEM format
      --token-reviewer-jwt                       A Kubernetes service account JWT used to access the TokenReview API to validate other JWTs (relevant for native_k8s only)
      --rancher-api-key                          The api key used to access the TokenReview API to validate other JWTs (relevant for rancher only)
      --rancher-cluster-id                       The cluster id as define in rancher (relevant for rancher only)
      --k8s-issuer[=kubernetes/serviceaccount]   The Kubernetes JWT issuer name. If not set, this <kubernetes/serviceaccount> will be used by default.
      --disable-issuer-validation[=true]         Disable issuer validation [true/false]
      --new-name                                *K8S Auth config new-name
  -u, --gateway-url[=http://localhost:8000]      Gateway URL (Configuration Management port)
      --profile, --token                         Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                The universal identity token, Required only for universal_identity authentication
  -h, --help                                     display help information
      --json[=false]                             Set output format to JSON
      --jq-expression                            JQ expression to filter result output
      --no-creds-cleanup[=false]                 Do not clean local temporary expired creds
)h"},
      {{"gateway-partial-update-k8s-auth-config"},
       R"h(Update explicit settings in K8s Auth config.

Options:

  -n, --name                                 *K8S Auth config name
      --new-name                              K8S Auth config new-name
      --access-id                             The access ID of the Kubernetes auth method
      --signing-key                           The private key (base64 encoded) associated with the public key defined in the Kubernetes auth
      --token-exp                             Time in seconds of expiration of the Morvelin Kube Auth Method token
  -i, --use-gw-service-account                Use the GW's service account [true/false]
      --k8s-host                              The URL of the kubernetes API server
      --k8s-ca-cert                           The CA Certificate (base64 encoded) to use to call into the kubernetes API server
      --k8s-auth-type[=token]                 Native K8S auth type, [token/certificate]. (relevant for native_k8s only)
      --k8s-client-certificate                Content of the k8 client certificate (PEM format) in a Base64 format
      --k8s-client-certificate-file           Path to a file that contain the k8s client certificate in PEM format
      --k8s-client-key                        Content of the k8 client private key (PEM format) in a Base64 format
      --k8s-client-key-file                   Path to a file that contain the k8s client private key in PEM format
      --token-reviewer-jwt                    A Kubernetes service account JWT used to access the TokenReview API to validate other JWTs (relevant for native_k8s only)
      --rancher-api-key                       The api key used to access the TokenReview API to validate other JWTs (relevant for rancher only)
      --rancher-cluster-id                    The cluster id as define in rancher (relevant for rancher only)
      --k8s-issuer                            The Kubernetes JWT issuer name. If not set, this <kubernetes/serviceaccount> will be used by default.
      --disable-issuer-validation             Disable issuer validation [true/false]
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-delete-k8s-auth-config"},
       R"h(Deletes K8S Auth config

Options:

  -n, --name                                 *K8S Auth config name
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

// Allowed access: sub-claims are case-sensitive by default.
TEST_F(CommandHelp, GatewayAllowedAccess) {
  // Create and update differ in their title and in --new-name, which update lists ahead of --name
  // and without a star, so a rename is optional. Both star --name and --access-id, which means an
  // update has to repeat the access id even when it stays the same. The list of permissions is
  // written out in both entries, and a permission added to one has to be added to the other. Get
  // and delete share one set of options and differ only in the title. Short letters belong to
  // their command: -c is --case-sensitive here but --cluster-name in GatewayFlat.
  ExpectHelp({
      {{"gateway-create-allowed-access"},
       R"h(Creates Allowed Access

Options:

  -n, --name                                 *Allowed access name
      --description                           Allowed access description
      --access-id                            *The access id to be attached to this allowed access
  -s, --sub-claims                            key/val of sub claims, e.g group=admins,developers
  -p, --permissions                           Comma-seperated list of permissions for this allowed access. Available permissions: [defaults,targets,classic_keys,automatic_migration,ldap_auth,kerberos_auth,dynamic_secret,k8s_auth,log_forwarding,zero_knowledge_encryption,rotated_secret,caching,event_forwarding,admin,kmip,general,tvx_config,hsm,acme,scep,vqx,rotate_secret_value]
  -c, --case-sensitive[=true]                 Treat sub claims as case-sensitive
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-update-allowed-access"},
       R"h(Update Allowed Access

Options:

      --new-name                              New allowed access name
  -n, --name                                 *Allowed access name
      --description                           Allowed access description
      --access-id                            *The access id to be attached to this allowed access
  -s, --sub-claims                            key/val of sub claims, e.g group=admins,developers
  -p, --permissions                           Comma-seperated list of permissions for this allowed access. Available permissions: [defaults,targets,classic_keys,automatic_migration,ldap_auth,kerberos_auth,dynamic_secret,k8s_auth,log_forwarding,zero_knowledge_encryption,rotated_secret,caching,event_forwarding,admin,kmip,general,tvx_config,hsm,acme,scep,vqx,rotate_secret_value]
  -c, --case-sensitive[=true]                 Treat sub claims as case-sensitive
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-get-allowed-access"},
       R"h(Get Allowed Access

Options:

  -n, --name                                 *Allowed access name
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-delete-allowed-access"},
       R"h(Delete Allowed Access

Options:

  -n, --name                                 *Allowed access name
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

// The tree: the gateway URL comes first on the AI forms, last on the others.
TEST_F(CommandHelp, GatewayTree) {
  // A tree command is given as one word per level, such as gateway, get, defaults, where a flat
  // command is a single hyphenated word. Create stars --role on ai-model and update does not,
  // because an update may keep the role and change only the target or the model through the --new-
  // flags. Neither --target-name nor --target-id has a star, since one can be given instead of the
  // other. Column widths vary by page: --default-session-ttl-minutes[=use-existing] has 44
  // characters, so the remote-access update starts its descriptions at 6 + 44 + 3 = 53.
  ExpectHelp({
      {{"gateway", "get", "defaults"},
       R"h(Get defaults settings

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "defaults"},
       R"h(Updates defaults settings

Options:

      --saml-access-id[=use-existing]         Default SAML access-id for UI login
      --oidc-access-id[=use-existing]         Default OIDC access-id for UI login
      --cert-access-id[=use-existing]         Default Certificate access-id for UI login
      --key[=Default]                         The name of the gateway default encryption key
      --event-on-status-change                Trigger an event when Gateway status is changed [true/false]
      --zud-route-version                     Zud route version to use [1/2]
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "get", "cache"},
       R"h(Get cache settings

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "cache"},
       R"h(Updates cache settings

Options:

      --enable-cache                          Enable cache [true/false]
      --stale-timeout[=60]                    Stale timeout in minutes, cache entries which are not accessed within timeout will be removed from cache
      --enable-proactive                      Enable proactive caching [true/false]
      --minimum-fetch-interval[=5]            When using Cache or/and Proactive Cache, additional secrets will be fetched upon requesting a secret, based on the requestor's access policy. Define minimum fetching interval to avoid over fetching in a given time frame
      --backup-interval[=1]                   Secure backup interval in minutes. To ensure service continuity in case of power cycle and network outage secrets will be backed up periodically per backup interval
      --cache-item-metadata                   Serve item metadata (describe-item and classic key details) from an on-demand cache, refreshed after the minimum fetching interval [true/false]
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "get", "remote-access"},
       R"h(Gets remote access config

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "remote-access"},
       R"h(Updates remote access config

Options:

      --allowed-urls[=use-existing]                  List of valid URLs to redirect from the Portal back to the remote access server (in a comma-delimited list)
      --allowed-ssh-url[=use-existing]               Specify a valid SSH-URL to tunnel to SSH session
      --default-session-ttl-minutes[=use-existing]   Default session TTL in minutes
      --legacy-ssh-algorithm                         Signs SSH certificates using legacy ssh-rsa-cert-01@openssh.com signing algorithm [true/false]
      --rdp-target-configuration[=use-existing]      Specify the usernameSubClaim that exists inside the IDP JWT, e.g. email
      --ssh-target-configuration[=use-existing]      Specify the usernameSubClaim that exists inside the IDP JWT, e.g. email
      --kexalgs[=use-existing]                       Decide which algorithm will be used as part of the SSH initial hand-shake process
      --hide-session-recording                       Specifies whether to show/hide if the session is currently recorded [true/false]
      --keyboard-layout[=use-existing]               Enable support for additional keyboard layouts
  -u, --gateway-url[=http://localhost:8000]          Gateway URL (Configuration Management port)
      --profile, --token                             Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                    The universal identity token, Required only for universal_identity authentication
  -h, --help                                         display help information
      --json[=false]                                 Set output format to JSON
      --jq-expression                                JQ expression to filter result output
      --no-creds-cleanup[=false]                     Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "remote-access-desktop-app"},
       R"h(Updates remote access desktop app config

Options:

      --desktop-app-ssh-cert-issuer           Specify the default SSH-CERT-ISSUER that will be used as a fallback for Desktop Application
      --desktop-app-secure-web-access-url     Specify the Web Access URL to be used by the Desktop Application
      --desktop-app-secure-web-proxy          Specify the URL for secure web proxy to be used by the Desktop Application
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "remote-access-rdp-recording"},
       R"h(Updates remote access rdp recordings config

Options:

      --rdp-session-recording                    Enable recording of rdp session [true/false]
      --rdp-session-storage                      Rdp session recording storage destination [local/aws/azure]
      --rdp-session-recording-quality[=medium]   RDP session recording quality [low/medium/high]
      --rdp-session-recording-compress           Whether to compress recording files before upload
      --rdp-session-recording-encryption-key     If provided, this key will be used to encrypt uploaded recordings
      --aws-storage-region                       The region where the storage is located
      --aws-storage-bucket-name                  The AWS bucket name. For more information refer to https://docs.aws.amazon.com/AmazonS3/latest/userguide/bucketnamingrules.html
      --aws-storage-bucket-prefix                The folder name in S3 bucket. For more information refer to https://docs.aws.amazon.com/AmazonS3/latest/userguide/using-prefixes.html
      --aws-storage-access-key-id                AWS access key id. For more information refer to https://docs.aws.amazon.com/IAM/latest/UserGuide/id_credentials_access-keys.html
      --aws-storage-secret-access-key            AWS secret access key. For more information refer to https://docs.aws.amazon.com/IAM/latest/UserGuide/id_credentials_access-keys.html
      --aws-storage-endpoint-url                 Custom AWS endpoint URL for S3-compatible storage
      --azure-storage-account-name               Azure account name. For more information refer to https://learn.microsoft.com/en-us/azure/storage/common/storage-account-overview
      --azure-storage-container-name             Azure container name. For more information refer to https://learn.microsoft.com/en-us/azure/storage/blobs/storage-blobs-introduction
      --azure-storage-client-id                  Azure client id. For more information refer to https://learn.microsoft.com/en-us/entra/identity-platform/quickstart-register-app
      --azure-storage-client-secret              Azure client secret. For more information refer to https://learn.microsoft.com/en-us/entra/identity-platform/quickstart-register-app
      --azure-storage-tenant-id                  Azure tenant id. For more information refer to https://learn.microsoft.com/en-us/entra/fundamentals/how-to-find-tenant
  -u, --gateway-url[=http://localhost:8000]      Gateway URL (Configuration Management port)
      --profile, --token                         Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                                The universal identity token, Required only for universal_identity authentication
  -h, --help                                     display help information
      --json[=false]                             Set output format to JSON
      --jq-expression                            JQ expression to filter result output
      --no-creds-cleanup[=false]                 Do not clean local temporary expired creds
)h"},
      {{"gateway", "get", "ai-models"},
       R"h(Returns the full AI model list with the Default model listed first

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "create", "ai-model"},
       R"h(Adds a new AI model to a Gateway's configuration

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --target-name                           Name of the existing Morvelin AI target (Claude, Bedrock, Custom LLM, Gemini, Grok or OpenAI) backing this model
      --target-id                             Id of the existing Morvelin AI target backing this model. Use instead of --target-name to address an entry whose target was renamed
  -m, --model-name                           *The exact LLM model to call, e.g. gpt-4o or claude-sonnet-5
  -r, --role                                 *default or quorum. Setting model's role to default promotes it and demotes the current Default to Quorum
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "ai-model"},
       R"h(Updates an existing AI model on a Gateway

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --target-name                           Name of the existing Morvelin AI target (Claude, Bedrock, Custom LLM, Gemini, Grok or OpenAI) backing this model
      --target-id                             Id of the existing Morvelin AI target backing this model. Use instead of --target-name to address an entry whose target was renamed
  -m, --model-name                           *The exact LLM model to call, e.g. gpt-4o or claude-sonnet-5
  -r, --role                                  default or quorum. Setting model's role to default promotes it and demotes the current Default to Quorum
      --new-target-name                       Move this entry to a different AI target, keeping its role
      --new-target-id                         Move this entry to a different AI target by id, keeping its role
      --new-model-name                        Point this entry at a different LLM model, keeping its role
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "delete", "ai-model"},
       R"h(Removes an AI model from a Gateway's AI Insight configuration

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -t, --target-name                           Name of the existing Morvelin AI target (Claude, Bedrock, Custom LLM, Gemini, Grok or OpenAI) backing this model
      --target-id                             Id of the existing Morvelin AI target backing this model. Use instead of --target-name to address an entry whose target was renamed
  -m, --model-name                           *The exact LLM model to call, e.g. gpt-4o or claude-sonnet-5
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "ai-insight"},
       R"h(Turns AI Insight on or off for a Gateway

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -e, --enabled                              *Turns the Gateway's AI Insight on or off [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "get", "log-forwarding"},
       R"h(Command to get log forwarding configuration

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

// The migration commands other than create and update (whose requests have golden files).
TEST_F(CommandHelp, GatewayMigrations) {
  // The commands differ in how they pick a migration, and the stars show it. Delete requires --id,
  // sync and get require --name, list takes neither, and status accepts either one, so it stars
  // none of them and leaves the choice out of the page's required flags. The hint beside --id is
  // worded differently here than on the update pages of the later migration tests, so those lines
  // cannot be copied from one to the other. The help pages of the flat create and update commands
  // are in GatewayFlatMigrations.
  ExpectHelp({
      {{"gateway-delete-migration"},
       R"h(Delete migration

Options:

  -i, --id                                   *Migration ID (Can be retrieve with gateway-list-migration command)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-sync-migration"},
       R"h(Sync migration

Options:

  -n, --name                                 *Migration name
      --sync                                  true, for starting synchronization, false for stopping
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-get-migration"},
       R"h(Get migrations

Options:

  -n, --name                                 *Migration name to display
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-list-migration"},
       R"h(List migrations

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-migration-status"},
       R"h(Get migration Status

Options:

  -n, --name                                  Migration name to display
  -i, --id                                    Optional, instead of migration name, set a Migration ID (Can be retrieve with gateway-list-migration command)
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

// The certificate store of the gateway tree: the gateway URL follows the display name.
TEST_F(CommandHelp, GatewayCertificateStore) {
  // Here --gateway-url stands second, before the certificate flags, unlike most update pages of
  // GatewayTree, where it closes the command's own flags. Moving it to the usual place would
  // change the expected order. Only --name is starred: the certificate can come from a path or as
  // base64 data, so neither of those flags is marked as required. Delete keeps just the name and
  // the URL ahead of the shared options. The matching get command is covered in
  // GatewayCustomerFragments.
  ExpectHelp({
      {{"gateway", "update", "certificate-store"},
       R"h(Updating Gateway certificates store

Options:

  -n, --name                                 *Certificate Display name
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
  -p, --certificate-path                      Path to a file that contain the certificate pem format
      --certificate-data                      Content of the certificate in a Base64 format.
  -e, --expiration-event-in                   How many days before the expiration of the certificate would you like to be notified. To specify multiple events, use argument multiple times: --expiration-event-in 1 --expiration-event-in 5
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "delete", "certificate-store"},
       R"h(Updating Gateway certificates store

Options:

  -n, --name                                 *Certificate Display name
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

// Log forwarding: the common flags and the gateway URL first, then the destination's own, most of
// them keeping the stored value unless given.
TEST_F(CommandHelp, GatewayLogForwarding) {
  // The two group pages show only --help and a list of eleven destinations, whose descriptions
  // start three columns after the longest name: 2 + 16 + 3 = 21 for google-chronicle. Each line of
  // that list repeats the title of the destination's own page, so a reworded title has to change
  // in both places. All eleven log-forwarding destinations have a page here, while session
  // forwarding has only syslog, whose options equal those of the log-forwarding syslog page. The
  // same flag can differ by destination: --host shows [=use-existing] for sumologic but no default
  // for datadog or syslog.
  ExpectHelp({
      {{"gateway", "update", "log-forwarding"},
       R"h(Command to update log forwarding configuration

Options:

  -h, --help   display help information

Commands:

  aws-s3             Updates Log Forwarding config for aws-s3
  azure-analytics    Updates Log Forwarding config for azure-analytics
  datadog            Updates Log Forwarding config for datadog
  elasticsearch      Updates Log Forwarding config for elasticsearch
  google-chronicle   Updates Log Forwarding config for google-chronicle
  logstash           Updates Log Forwarding config for logstash
  logz-io            Updates Log Forwarding config for logz-io
  splunk             Updates Log Forwarding config for splunk
  stdout             Updates Log Forwarding config for standard output
  sumologic          Updates Log Forwarding config for sumologic
  syslog             Updates Log Forwarding config for syslog
)h"},
      {{"gateway", "update", "log-forwarding", "aws-s3"},
       R"h(Updates Log Forwarding config for aws-s3

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --log-folder[=use-existing]             AWS S3 destination folder for logs
      --bucket-name                           AWS S3 bucket name
      --auth-type                             AWS auth type [access_key/cloud_id/assume_role]
      --access-id                             AWS access id relevant for access_key auth-type
      --access-key                            AWS access key relevant for access_key auth-type
      --region                                AWS region
      --role-arn                              AWS role arn relevant for assume_role auth-type
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "azure-analytics"},
       R"h(Updates Log Forwarding config for azure-analytics

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --workspace-id                          Azure workspace id
      --workspace-key                         Azure workspace key
      --enable-batch[=true]                   Enable batch forwarding [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "datadog"},
       R"h(Updates Log Forwarding config for datadog

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --host                                  Datadog host
      --api-key                               Datadog api key
      --log-source[=use-existing]             Datadog log source
      --log-tags[=use-existing]               A comma-separated list of Datadog log tags formatted as "key:value" strings
      --log-service[=use-existing]            Datadog log service
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "elasticsearch"},
       R"h(Updates Log Forwarding config for elasticsearch

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --index                                 Elasticsearch index
      --server-type                           Elasticsearch server type [nodes/cloud]
      --nodes                                 Elasticsearch nodes relevant only for nodes server-type
      --cloud-id                              Elasticsearch cloud id relevant only for cloud server-type
      --auth-type                             Elasticsearch auth type [api_key/password]
      --api-key                               Elasticsearch api key relevant only for api_key auth-type
      --user-name                             Elasticsearch user name relevant only for password auth-type
      --password                              Elasticsearch password relevant only for password auth-type
      --enable-tls                            Enable tls
      --certificate-file                      Path to a file that contain elasticsearch certificate in PEM format
      --tls-certificate[=use-existing]        Elasticsearch tls certificate (PEM format) in a Base64 format
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "google-chronicle"},
       R"h(Updates Log Forwarding config for google-chronicle

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --gcp-key-file-path                     Path to file with the service account private key
      --gcp-key                               Base64-encoded service account private key text
      --customer-id                           Google chronicle customer id
      --region                                Google chronicle region [eu_multi_region/london/us_multi_region/singapore/tel_aviv/toronto/sydney/frankfurt/zurich/dammam/mumbai/tokyo]
      --log-type                              Google chronicle log type
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "logstash"},
       R"h(Updates Log Forwarding config for logstash

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --dns                                   Logstash dns
      --protocol                              Logstash protocol [tcp/udp]
      --enable-tls                            Enable tls
      --certificate-file                      Path to a file that contain logstash certificate in PEM format
      --tls-certificate[=use-existing]        Logstash tls certificate (PEM format) in a Base64 format
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "logz-io"},
       R"h(Updates Log Forwarding config for logz-io

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --logz-io-token                         Logz-io token
      --protocol                              Logz-io protocol [tcp/https]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "splunk"},
       R"h(Updates Log Forwarding config for splunk

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --splunk-url                            Splunk server URL
      --splunk-token                          Splunk token
      --source[=use-existing]                 Splunk source
      --source-type[=use-existing]            Splunk source type
      --index                                 Splunk index
      --enable-tls                            Enable tls
      --certificate-file                      Path to a file that contain splunk certificate in PEM format
      --tls-certificate[=use-existing]        Splunk tls certificate (PEM format) in a Base64 format
      --enable-batch[=true]                   Enable batch forwarding [true/false]
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "stdout"},
       R"h(Updates Log Forwarding config for standard output

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "sumologic"},
       R"h(Updates Log Forwarding config for sumologic

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --endpoint                              Sumologic endpoint URL
      --sumologic-tags[=use-existing]         A comma-separated list of Sumologic tags
      --host[=use-existing]                   Sumologic host
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "log-forwarding", "syslog"},
       R"h(Updates Log Forwarding config for syslog

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --network[=tcp]                         Syslog network [tcp/udp]
      --host                                  Syslog host
      --target-tag[=use-existing]             Syslog target tag
      --formatter[=text]                      Syslog formatter [text/cef]
      --enable-tls                            Enable tls relevant only for network type TCP
      --certificate-file                      Path to a file that contain syslog certificate in PEM format
      --tls-certificate[=use-existing]        Syslog tls certificate (PEM format) in a Base64 format
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "remote-access-session-forwarding"},
       R"h(Command to update remote access session logs forwarding configuration

Options:

  -h, --help   display help information

Commands:

  aws-s3             Updates Session Log Forwarding config for aws-s3
  azure-analytics    Updates Session Log Forwarding config for azure-analytics
  datadog            Updates Session Log Forwarding config for datadog
  elasticsearch      Updates Session Log Forwarding config for elasticsearch
  google-chronicle   Updates Session Log Forwarding config for google-chronicle
  logstash           Updates Session Log Forwarding config for logstash
  logz-io            Updates Session Log Forwarding config for logz-io
  splunk             Updates Session Log Forwarding config for splunk
  stdout             Updates Session Log Forwarding config for standard output
  sumologic          Updates Session Log Forwarding config for sumologic
  syslog             Updates Session Log Forwarding config for syslog
)h"},
      {{"gateway", "update", "remote-access-session-forwarding", "syslog"},
       R"h(Updates Session Log Forwarding config for syslog

Options:

      --enable[=true]                         Enable Log Forwarding [true/false]
      --output-format[=text]                  Logs format [text/json]
      --pull-interval[=10]                    Pull interval in seconds
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --network[=tcp]                         Syslog network [tcp/udp]
      --host                                  Syslog host
      --target-tag[=use-existing]             Syslog target tag
      --formatter[=text]                      Syslog formatter [text/cef]
      --enable-tls                            Enable tls relevant only for network type TCP
      --certificate-file                      Path to a file that contain syslog certificate in PEM format
      --tls-certificate[=use-existing]        Syslog tls certificate (PEM format) in a Base64 format
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
  });
}

// The per-kind migration forms: the common create or update flags, then exactly the kind's own
// (the kind's checks, not the flag parser, refuse what is missing), then the gateway URL.
TEST_F(CommandHelp, GatewayMigrationKinds) {
  // All eight kinds have a create page here, while update is covered by aws and active_directory
  // alone. Create starts with --name, --target-location, --protection-key and --schedule-sync, the
  // first two starred. Update starts with --id, --name and --new-name, none of them starred since
  // a migration can be found by id or by name, and adds --disable-schedule-sync after the
  // schedule. A kind's flags are repeated in the flat pages of GatewayFlatMigrations, so a change
  // to an aws or active_directory flag touches four entries and a change to a gcp flag three.
  // Double braces such as {{USERNAME}} are plain text inside the raw string.
  ExpectHelp({
      {{"gateway", "create", "migration"},
       R"h(Command to create specified gateway migration

Options:

  -h, --help   display help information

Commands:

  active_directory   Create Active Directory migration
  aws                Create AWS migration
  azure_kv           Create Azure Key Vault migration
  certificate        Create Certificate migration
  gcp                Create GCP migration
  hashi              Create HashiCorp Vault migration
  k8s                Create Kubernetes migration
  server_inventory   Create Server Inventory migration
)h"},
      {{"gateway", "create", "migration", "aws"},
       R"h(Create AWS migration

Options:

  -n, --name                                 *Migration name for display
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
  -I, --aws-key-id                            AWS Access Key ID with sufficient permissions to get all secrets, e.g. 'arn:aws:secretsmanager:[Region]:[AccountId]:secret:[/path/to/secrets/*]' (relevant only for AWS migration)
  -K, --aws-key                               AWS Secret Access Key (relevant only for AWS migration)
      --aws-region[=us-east-2]                AWS region of the required Secrets Manager (relevant only for AWS migration)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "create", "migration", "gcp"},
       R"h(Create GCP migration

Options:

  -n, --name                                 *Migration name for display
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
  -g, --gcp-key-file-path                     Path to file with the base64-encoded GCP Service Account private key with sufficient permissions to Secrets Manager, Minimum required permission is Secret Manager Secret Accessor, e.g. 'roles/secretmanager.secretAccessor' (relevant only for GCP migration)
  -G, --gcp-key-data                          Base64-encoded GCP Service Account private key text with sufficient permissions to Secrets Manager, Minimum required permission is Secret Manager Secret Accessor, e.g. 'roles/secretmanager.secretAccessor' (relevant only for GCP migration)
      --use-gw-cloud-identity                 Use the GW's Cloud IAM
      --gcp-project-id                        GCP Project ID (cross-project override)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "create", "migration", "hashi"},
       R"h(Create HashiCorp Vault migration

Options:

  -n, --name                                 *Migration name for display
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
  -U, --hashi-url                             HashiCorp Vault API URL, e.g. https://vault-mg.mycompany.com:8200 (relevant only for HasiCorp Vault migration)
      --hashi-ns                              HashiCorp Vault Namespaces is a list of namespaces which need to be imported into Morvelin Vault. For every provided namespace, all its child namespaces are imported as well, e.g. nmsp/subnmsp1/subnmsp2,nmsp/anothernmsp. By default, import all namespaces. To specify multiple namespaces use argument multiple times: --hashi-ns ns1 -hashi-ns ns2 (relevant only for HasiCorp Vault migration)
  -T, --hashi-token                           HashiCorp Vault access token with sufficient permissions to preform list & read operations on secrets objects (relevant only for HasiCorp Vault migration)
      --target-name                           Name of existing target to use to create the migration
      --hashi-json[=true]                     Import secret key as json value or independent secrets (relevant only for HasiCorp Vault migration)
      --hashi-metadata-mode                   Controls the amount of HashiCorp Vault secret metadata migrated with each secret value. Options: none|minimal|full
      --qjn-name                              Pellowin name
      --delete-remote                         Delete the secret from the remote target as well, relevant only when qjn-name is not empty (relevant only for HasiCorp Vault migration)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "create", "migration", "k8s"},
       R"h(Create Kubernetes migration

Options:

  -n, --name                                 *Migration name for display
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
      --k8s-namespace                         K8s Namespace, Use this field to import secrets from a particular namespace only. By default, the secrets are imported from all namespaces (relevant only for K8s migration)
      --k8s-url                               K8s API Server URL, e.g. https://k8s-api.mycompany.com:6443 (relevant only for K8s migration)
      --k8s-skip-system                       K8s Skip Control Plane Secrets, This option allows to avoid importing secrets from system namespaces (relevant only for K8s migration)
      --k8s-ca-certificate                    K8s Cluster CA certificate (relevant only for K8s migration with Certificate Authentication method)
      --k8s-client-cert                       K8s Client certificate with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Certificate Authentication method)
      --k8s-client-key                        K8s Client key (relevant only for K8s migration with Certificate Authentication method)
      --k8s-username                          K8s Client username with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Password Authentication method)
      --k8s-password                          K8s Client password (relevant only for K8s migration with Password Authentication method)
      --k8s-token                             K8s Bearer Token with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Token Authentication method)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "create", "migration", "azure_kv"},
       R"h(Create Azure Key Vault migration

Options:

  -n, --name                                 *Migration name for display
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
  -v, --azure-kv-name                         Azure Key Vault Name (relevant only for Azure Key Vault migration)
  -a, --azure-tenant-id                       Azure Key Vault Access tenant ID (relevant only for Azure Key Vault migration)
  -c, --azure-client-id                       Azure Key Vault Access client ID, should be Azure AD App with a service principal (relevant only for Azure Key Vault migration)
  -s, --azure-secret                          Azure Key Vault secret (relevant only for Azure Key Vault migration)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "create", "migration", "certificate"},
       R"h(Create Certificate migration

Options:

  -n, --name                                 *Migration name for display
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
  -o, --hosts                                 A comma separated list of IPs, CIDR ranges, or DNS names to scan
  -x, --exclude-hosts                         A comma separated list of IPs, CIDR ranges, or DNS names to exclude from the scan
  -p, --port-ranges[=443]                     A comma separated list of port ranges. Example: 80,8080-8085
      --expiration-event-in                   How many days before the expiration of the certificate would you like to be notified (use multiple times: --expiration-event-in 1 --expiration-event-in 5)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "create", "migration", "server_inventory"},
       R"h(Create Server Inventory migration

Options:

  -n, --name                                 *Migration name for display
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
      --si-target-name                        SSH, Windows or Linked Target Name. (Relevant only for Server Inventory migration)
      --si-users-path-template                Path location template for migrating users as Rotated Secrets e.g.: .../Users/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Server Inventory migration)
      --si-users-ignore                       Comma-separated list of Local Users which should not be migrated (Relevant only for Server Inventory migration)
      --si-tvx-enable-rdp[=false]             Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Server Inventory migration)
      --si-auto-rotate                        Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --si-rotation-interval and --si-rotation-hour parameters (Relevant only for Server Inventory migration)
      --si-rotation-interval                  The number of days to wait between every automatic rotation [1-365] (Relevant only for Server Inventory migration)
      --si-rotation-hour                      The hour of the scheduled rotation in UTC (Relevant only for Server Inventory migration)
      --si-user-groups                        Comma-separated list of groups to migrate users from. If empty, all users from all groups will be migrated (Relevant only for Server Inventory migration)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "create", "migration", "active_directory"},
       R"h(Create Active Directory migration

Options:

  -n, --name                                 *Migration name for display
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
      --ad-target-name                        Active Directory LDAP Target Name. Server type should be Active Directory (Relevant only for Active Directory migration)
      --ad-domain-name                        Active Directory Domain Name (Relevant only for Active Directory migration)
      --ad-user-base-dn                       Distinguished Name of User objects to search in Active Directory, e.g.: CN=Users,DC=example,DC=com (Relevant only for Active Directory migration)
      --ad-domain-users-path-template         Path location template for migrating domain users as Rotated Secrets e.g.: .../DomainUsers/{{USERNAME}} (Relevant only for Active Directory migration)
      --ad-user-groups                        Comma-separated list of domain groups from which privileged domain users will be migrated. If empty, migrate all users based on the --ad-user-base-dn (Relevant only for Active Directory migration)
      --ad-discover-local-users               Enable/Disable discovery of local users from each domain server and migrate them as SSH/Windows Rotated Secrets. Default is false: only domain users will be migrated. Discovery of local users might require further installation of SSH on the servers, based on the supplied computer base DN. This will be implemented automatically as part of the migration process (Relevant only for Active Directory migration)
      --ad-targets-path-template              Path location template for migrating domain servers as SSH/Windows Targets e.g.: .../Servers/{{COMPUTER_NAME}} (Relevant only for Active Directory migration)
      --ad-local-users-path-template          Path location template for migrating domain users as Rotated Secrets e.g.: .../LocalUsers/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Active Directory migration)
      --ad-certificates-path-template         Path location template for migrating certificates e.g.: /Certificates/{{COMMON_NAME}} (Relevant only for Active Directory migration)
      --ai-certificate-discovery              Enable AI-assisted certificate discovery (only when AI Insight is enabled on the Gateway)
      --ad-computer-base-dn                   Distinguished Name of Computer objects (servers) to search in Active Directory e.g.: CN=Computers,DC=example,DC=com (Relevant only for Active Directory migration)
      --ad-local-users-ignore                 Comma-separated list of Local Users which should not be migrated (Relevant only for Active Directory migration)
      --ad-os-filter                          Filter by Operating System to run the migration, can be used with wildcards, e.g. SRV20* (Relevant only for Active Directory migration)
      --ad-targets-type[=windows]             Set the target type of the domain servers [ssh/windows](Relevant only for Active Directory migration)
      --ad-ssh-port[=22]                      Set the SSH Port for further connection to the domain servers. Default is port 22 (Relevant only for Active Directory migration)
      --ad-winrm-port[=5986]                  Set the WinRM Port for further connection to the domain servers. Default is 5986 (Relevant only for Active Directory migration)
      --ad-winrm-over-http[=false]            Use WinRM over HTTP, by default runs over HTTPS
      --ad-target-format[=linked]             Relevant only for ad-discovery-types=computers. For linked, all computers will be migrated into a linked target(s). if set with regular, the migration will create a target for each computer.
      --ad-discover-services[=false]          Enable/Disable discovery of Windows services from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)
      --ad-discover-iis-app[=false]           Enable/Disable discovery of IIS application from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)
      --ad-discovery-types                    Set migration discovery types (domain-users, computers, local-users). To specify multiple types use argument multiple times: --ad-discovery-types domain-users --ad-discovery-types local-users. (Relevant only for Active Directory migration)
      --ad-tvx-enable-rdp                     Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Active Directory migration)
      --ad-auto-rotate                        Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --ad-rotation-interval and --ad-rotation-hour parameters (Relevant only for Active Directory migration)
      --ad-rotation-interval                  The number of days to wait between every automatic rotation [1-365] (Relevant only for Active Directory migration)
      --ad-rotation-hour                      The hour of the scheduled rotation in UTC (Relevant only for Active Directory migration)
      --ad-cert-expiration-event-in           How many days before the expiration of discovered certificates would you like to be notified (use multiple times: --ad-cert-expiration-event-in 1 --ad-cert-expiration-event-in 5) (Relevant only for Active Directory migration)
      --enable-password-policy                Enable password policy
      --password-length                       The length of the password to be generated (between 8 and 50)
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "migration"},
       R"h(Command to update specified gateway migration

Options:

  -h, --help   display help information

Commands:

  active_directory   Update Active Directory migration
  aws                Update AWS migration
  azure_kv           Update Azure Key Vault migration
  certificate        Update Certificate migration
  gcp                Update GCP migration
  hashi              Update HashiCorp Vault migration
  k8s                Update Kubernetes migration
  server_inventory   Update Server Inventory migration
)h"},
      {{"gateway", "update", "migration", "aws"},
       R"h(Update AWS migration

Options:

  -i, --id                                    Migration ID (Can be retrieved with gateway-list-migration command)
  -n, --name                                  Migration name
      --new-name                              New migration name
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
      --disable-schedule-sync[=false]         Disables an existing scheduled sync.
  -I, --aws-key-id                            AWS Access Key ID with sufficient permissions to get all secrets, e.g. 'arn:aws:secretsmanager:[Region]:[AccountId]:secret:[/path/to/secrets/*]' (relevant only for AWS migration)
  -K, --aws-key                               AWS Secret Access Key (relevant only for AWS migration)
      --aws-region[=us-east-2]                AWS region of the required Secrets Manager (relevant only for AWS migration)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "update", "migration", "active_directory"},
       R"h(Update Active Directory migration

Options:

  -i, --id                                    Migration ID (Can be retrieved with gateway-list-migration command)
  -n, --name                                  Migration name
      --new-name                              New migration name
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
      --disable-schedule-sync[=false]         Disables an existing scheduled sync.
      --ad-target-name                        Active Directory LDAP Target Name. Server type should be Active Directory (Relevant only for Active Directory migration)
      --ad-domain-name                        Active Directory Domain Name (Relevant only for Active Directory migration)
      --ad-user-base-dn                       Distinguished Name of User objects to search in Active Directory, e.g.: CN=Users,DC=example,DC=com (Relevant only for Active Directory migration)
      --ad-domain-users-path-template         Path location template for migrating domain users as Rotated Secrets e.g.: .../DomainUsers/{{USERNAME}} (Relevant only for Active Directory migration)
      --ad-user-groups                        Comma-separated list of domain groups from which privileged domain users will be migrated. If empty, migrate all users based on the --ad-user-base-dn (Relevant only for Active Directory migration)
      --ad-discover-local-users               Enable/Disable discovery of local users from each domain server and migrate them as SSH/Windows Rotated Secrets. Default is false: only domain users will be migrated. Discovery of local users might require further installation of SSH on the servers, based on the supplied computer base DN. This will be implemented automatically as part of the migration process (Relevant only for Active Directory migration)
      --ad-targets-path-template              Path location template for migrating domain servers as SSH/Windows Targets e.g.: .../Servers/{{COMPUTER_NAME}} (Relevant only for Active Directory migration)
      --ad-local-users-path-template          Path location template for migrating domain users as Rotated Secrets e.g.: .../LocalUsers/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Active Directory migration)
      --ad-certificates-path-template         Path location template for migrating certificates e.g.: /Certificates/{{COMMON_NAME}} (Relevant only for Active Directory migration)
      --ai-certificate-discovery              Enable AI-assisted certificate discovery (only when AI Insight is enabled on the Gateway)
      --ad-computer-base-dn                   Distinguished Name of Computer objects (servers) to search in Active Directory e.g.: CN=Computers,DC=example,DC=com (Relevant only for Active Directory migration)
      --ad-local-users-ignore                 Comma-separated list of Local Users which should not be migrated (Relevant only for Active Directory migration)
      --ad-os-filter                          Filter by Operating System to run the migration, can be used with wildcards, e.g. SRV20* (Relevant only for Active Directory migration)
      --ad-targets-type[=windows]             Set the target type of the domain servers [ssh/windows](Relevant only for Active Directory migration)
      --ad-ssh-port[=22]                      Set the SSH Port for further connection to the domain servers. Default is port 22 (Relevant only for Active Directory migration)
      --ad-winrm-port[=5986]                  Set the WinRM Port for further connection to the domain servers. Default is 5986 (Relevant only for Active Directory migration)
      --ad-winrm-over-http[=false]            Use WinRM over HTTP, by default runs over HTTPS
      --ad-target-format[=linked]             Relevant only for ad-discovery-types=computers. For linked, all computers will be migrated into a linked target(s). if set with regular, the migration will create a target for each computer.
      --ad-discover-services[=false]          Enable/Disable discovery of Windows services from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)
      --ad-discover-iis-app[=false]           Enable/Disable discovery of IIS application from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)
      --ad-discovery-types                    Set migration discovery types (domain-users, computers, local-users). To specify multiple types use argument multiple times: --ad-discovery-types domain-users --ad-discovery-types local-users. (Relevant only for Active Directory migration)
      --ad-tvx-enable-rdp                     Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Active Directory migration)
      --ad-auto-rotate                        Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --ad-rotation-interval and --ad-rotation-hour parameters (Relevant only for Active Directory migration)
      --ad-rotation-interval                  The number of days to wait between every automatic rotation [1-365] (Relevant only for Active Directory migration)
      --ad-rotation-hour                      The hour of the scheduled rotation in UTC (Relevant only for Active Directory migration)
      --ad-cert-expiration-event-in           How many days before the expiration of discovered certificates would you like to be notified (use multiple times: --ad-cert-expiration-event-in 1 --ad-cert-expiration-event-in 5) (Relevant only for Active Directory migration)
      --enable-password-policy                Enable password policy
      --password-length                       The length of the password to be generated (between 8 and 50)
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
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

// The flat migration commands carry every kind's flags, none of them required by the parser.
TEST_F(CommandHelp, GatewayFlatMigrations) {
  // The stars that remain are on flags common to all kinds: --name, --type and --target-location
  // for create, and --target-location alone for update, which has no --type. The kinds follow one
  // another as gcp, hashi, aws, azure_kv, conjur, k8s, active_directory, server_inventory and
  // certificate, not in the order of the tree's list, and conjur appears only on these flat pages.
  // Since all kinds share one page, each short letter must be unique, and case counts: -k is
  // --protection-key and -K is --aws-key, while on update -i is --id and -I is --aws-key-id. A new
  // short flag needs a letter still free here.
  ExpectHelp({
      {{"gateway-create-migration"},
       R"h(Create migration

Options:

  -n, --name                                 *Migration name for display
  -t, --type                                 *Migration type (hashi/aws/gcp/k8s/azure_kv/conjur/active_directory/server_inventory/certificate)
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
  -g, --gcp-key-file-path                     Path to file with the base64-encoded GCP Service Account private key with sufficient permissions to Secrets Manager, Minimum required permission is Secret Manager Secret Accessor, e.g. 'roles/secretmanager.secretAccessor' (relevant only for GCP migration)
  -G, --gcp-key-data                          Base64-encoded GCP Service Account private key text with sufficient permissions to Secrets Manager, Minimum required permission is Secret Manager Secret Accessor, e.g. 'roles/secretmanager.secretAccessor' (relevant only for GCP migration)
      --use-gw-cloud-identity                 Use the GW's Cloud IAM
      --gcp-project-id                        GCP Project ID (cross-project override)
  -U, --hashi-url                             HashiCorp Vault API URL, e.g. https://vault-mg.mycompany.com:8200 (relevant only for HasiCorp Vault migration)
      --hashi-ns                              HashiCorp Vault Namespaces is a list of namespaces which need to be imported into Morvelin Vault. For every provided namespace, all its child namespaces are imported as well, e.g. nmsp/subnmsp1/subnmsp2,nmsp/anothernmsp. By default, import all namespaces. To specify multiple namespaces use argument multiple times: --hashi-ns ns1 -hashi-ns ns2 (relevant only for HasiCorp Vault migration)
  -T, --hashi-token                           HashiCorp Vault access token with sufficient permissions to preform list & read operations on secrets objects (relevant only for HasiCorp Vault migration)
      --target-name                           Name of existing target to use to create the migration
      --hashi-json[=true]                     Import secret key as json value or independent secrets (relevant only for HasiCorp Vault migration)
      --hashi-metadata-mode                   Controls the amount of HashiCorp Vault secret metadata migrated with each secret value. Options: none|minimal|full
      --qjn-name                              Pellowin name
      --delete-remote                         Delete the secret from the remote target as well, relevant only when qjn-name is not empty (relevant only for HasiCorp Vault migration)
  -I, --aws-key-id                            AWS Access Key ID with sufficient permissions to get all secrets, e.g. 'arn:aws:secretsmanager:[Region]:[AccountId]:secret:[/path/to/secrets/*]' (relevant only for AWS migration)
  -K, --aws-key                               AWS Secret Access Key (relevant only for AWS migration)
      --aws-region[=us-east-2]                AWS region of the required Secrets Manager (relevant only for AWS migration)
  -v, --azure-kv-name                         Azure Key Vault Name (relevant only for Azure Key Vault migration)
  -a, --azure-tenant-id                       Azure Key Vault Access tenant ID (relevant only for Azure Key Vault migration)
  -c, --azure-client-id                       Azure Key Vault Access client ID, should be Azure AD App with a service principal (relevant only for Azure Key Vault migration)
  -s, --azure-secret                          Azure Key Vault secret (relevant only for Azure Key Vault migration)
      --conjur-url                            Conjur server base URL (relevant only for Conjur migration). If conjur-url is HTTPS and Conjur uses a private CA/self-signed certificate, make the CA bundle available on the Gateway and set CONJUR_SSL_CERT_PATH to its path.
      --conjur-account                        Conjur account name set on your Conjur server (relevant only for Conjur migration)
      --conjur-username                       Conjur username used to authenticate (relevant only for Conjur migration)
      --conjur-api-key                        Conjur API Key for the specified user (relevant only for Conjur migration)
      --k8s-namespace                         K8s Namespace, Use this field to import secrets from a particular namespace only. By default, the secrets are imported from all namespaces (relevant only for K8s migration)
      --k8s-url                               K8s API Server URL, e.g. https://k8s-api.mycompany.com:6443 (relevant only for K8s migration)
      --k8s-skip-system                       K8s Skip Control Plane Secrets, This option allows to avoid importing secrets from system namespaces (relevant only for K8s migration)
      --k8s-ca-certificate                    K8s Cluster CA certificate (relevant only for K8s migration with Certificate Authentication method)
      --k8s-client-cert                       K8s Client certificate with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Certificate Authentication method)
      --k8s-client-key                        K8s Client key (relevant only for K8s migration with Certificate Authentication method)
      --k8s-username                          K8s Client username with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Password Authentication method)
      --k8s-password                          K8s Client password (relevant only for K8s migration with Password Authentication method)
      --k8s-token                             K8s Bearer Token with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Token Authentication method)
      --ad-target-name                        Active Directory LDAP Target Name. Server type should be Active Directory (Relevant only for Active Directory migration)
      --ad-domain-name                        Active Directory Domain Name (Relevant only for Active Directory migration)
      --ad-user-base-dn                       Distinguished Name of User objects to search in Active Directory, e.g.: CN=Users,DC=example,DC=com (Relevant only for Active Directory migration)
      --ad-domain-users-path-template         Path location template for migrating domain users as Rotated Secrets e.g.: .../DomainUsers/{{USERNAME}} (Relevant only for Active Directory migration)
      --ad-user-groups                        Comma-separated list of domain groups from which privileged domain users will be migrated. If empty, migrate all users based on the --ad-user-base-dn (Relevant only for Active Directory migration)
      --ad-discover-local-users               Enable/Disable discovery of local users from each domain server and migrate them as SSH/Windows Rotated Secrets. Default is false: only domain users will be migrated. Discovery of local users might require further installation of SSH on the servers, based on the supplied computer base DN. This will be implemented automatically as part of the migration process (Relevant only for Active Directory migration)
      --ad-targets-path-template              Path location template for migrating domain servers as SSH/Windows Targets e.g.: .../Servers/{{COMPUTER_NAME}} (Relevant only for Active Directory migration)
      --ad-local-users-path-template          Path location template for migrating domain users as Rotated Secrets e.g.: .../LocalUsers/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Active Directory migration)
      --ad-certificates-path-template         Path location template for migrating certificates e.g.: /Certificates/{{COMMON_NAME}} (Relevant only for Active Directory migration)
      --ai-certificate-discovery              Enable AI-assisted certificate discovery (only when AI Insight is enabled on the Gateway)
      --ad-computer-base-dn                   Distinguished Name of Computer objects (servers) to search in Active Directory e.g.: CN=Computers,DC=example,DC=com (Relevant only for Active Directory migration)
      --ad-local-users-ignore                 Comma-separated list of Local Users which should not be migrated (Relevant only for Active Directory migration)
      --ad-os-filter                          Filter by Operating System to run the migration, can be used with wildcards, e.g. SRV20* (Relevant only for Active Directory migration)
      --ad-targets-type[=windows]             Set the target type of the domain servers [ssh/windows](Relevant only for Active Directory migration)
      --ad-ssh-port[=22]                      Set the SSH Port for further connection to the domain servers. Default is port 22 (Relevant only for Active Directory migration)
      --ad-winrm-port[=5986]                  Set the WinRM Port for further connection to the domain servers. Default is 5986 (Relevant only for Active Directory migration)
      --ad-winrm-over-http[=false]            Use WinRM over HTTP, by default runs over HTTPS
      --ad-target-format[=linked]             Relevant only for ad-discovery-types=computers. For linked, all computers will be migrated into a linked target(s). if set with regular, the migration will create a target for each computer.
      --ad-discover-services[=false]          Enable/Disable discovery of Windows services from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)
      --ad-discover-iis-app[=false]           Enable/Disable discovery of IIS application from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)
      --ad-discovery-types                    Set migration discovery types (domain-users, computers, local-users). To specify multiple types use argument multiple times: --ad-discovery-types domain-users --ad-discovery-types local-users. (Relevant only for Active Directory migration)
      --ad-tvx-enable-rdp                     Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Active Directory migration)
      --ad-auto-rotate                        Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --ad-rotation-interval and --ad-rotation-hour parameters (Relevant only for Active Directory migration)
      --ad-rotation-interval                  The number of days to wait between every automatic rotation [1-365] (Relevant only for Active Directory migration)
      --ad-rotation-hour                      The hour of the scheduled rotation in UTC (Relevant only for Active Directory migration)
      --ad-cert-expiration-event-in           How many days before the expiration of discovered certificates would you like to be notified (use multiple times: --ad-cert-expiration-event-in 1 --ad-cert-expiration-event-in 5) (Relevant only for Active Directory migration)
      --enable-password-policy                Enable password policy
      --password-length                       The length of the password to be generated (between 8 and 50)
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
      --si-target-name                        SSH, Windows or Linked Target Name. (Relevant only for Server Inventory migration)
      --si-users-path-template                Path location template for migrating users as Rotated Secrets e.g.: .../Users/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Server Inventory migration)
      --si-users-ignore                       Comma-separated list of Local Users which should not be migrated (Relevant only for Server Inventory migration)
      --si-tvx-enable-rdp[=false]             Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Server Inventory migration)
      --si-auto-rotate                        Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --si-rotation-interval and --si-rotation-hour parameters (Relevant only for Server Inventory migration)
      --si-rotation-interval                  The number of days to wait between every automatic rotation [1-365] (Relevant only for Server Inventory migration)
      --si-rotation-hour                      The hour of the scheduled rotation in UTC (Relevant only for Server Inventory migration)
      --si-user-groups                        Comma-separated list of groups to migrate users from. If empty, all users from all groups will be migrated (Relevant only for Server Inventory migration)
  -o, --hosts                                 A comma separated list of IPs, CIDR ranges, or DNS names to scan
  -x, --exclude-hosts                         A comma separated list of IPs, CIDR ranges, or DNS names to exclude from the scan
  -p, --port-ranges[=443]                     A comma separated list of port ranges. Example: 80,8080-8085
      --expiration-event-in                   How many days before the expiration of the certificate would you like to be notified (use multiple times: --expiration-event-in 1 --expiration-event-in 5)
  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway-update-migration"},
       R"h(Update migration

Options:

  -i, --id                                    Migration ID (Can be retrieved with gateway-list-migration command)
  -n, --name                                  Migration name
      --new-name                              New migration name
  -l, --target-location                      *Target location in Morvelin for imported secrets
  -k, --protection-key                        The name of the key that protects the classic key value (if empty, the account default key will be used)
      --schedule-sync                         Runs the migration automatically on the specified schedule in UTC. Accepts standard cron syntax. Limited to at most once every 24 hours.
      --disable-schedule-sync[=false]         Disables an existing scheduled sync.
  -g, --gcp-key-file-path                     Path to file with the base64-encoded GCP Service Account private key with sufficient permissions to Secrets Manager, Minimum required permission is Secret Manager Secret Accessor, e.g. 'roles/secretmanager.secretAccessor' (relevant only for GCP migration)
  -G, --gcp-key-data                          Base64-encoded GCP Service Account private key text with sufficient permissions to Secrets Manager, Minimum required permission is Secret Manager Secret Accessor, e.g. 'roles/secretmanager.secretAccessor' (relevant only for GCP migration)
      --use-gw-cloud-identity                 Use the GW's Cloud IAM
      --gcp-project-id                        GCP Project ID (cross-project override)
  -U, --hashi-url                             HashiCorp Vault API URL, e.g. https://vault-mg.mycompany.com:8200 (relevant only for HasiCorp Vault migration)
      --hashi-ns                              HashiCorp Vault Namespaces is a list of namespaces which need to be imported into Morvelin Vault. For every provided namespace, all its child namespaces are imported as well, e.g. nmsp/subnmsp1/subnmsp2,nmsp/anothernmsp. By default, import all namespaces. To specify multiple namespaces use argument multiple times: --hashi-ns ns1 -hashi-ns ns2 (relevant only for HasiCorp Vault migration)
  -T, --hashi-token                           HashiCorp Vault access token with sufficient permissions to preform list & read operations on secrets objects (relevant only for HasiCorp Vault migration)
      --target-name                           Name of existing target to use to create the migration
      --hashi-json[=true]                     Import secret key as json value or independent secrets (relevant only for HasiCorp Vault migration)
      --hashi-metadata-mode                   Controls the amount of HashiCorp Vault secret metadata migrated with each secret value. Options: none|minimal|full
      --qjn-name                              Pellowin name
      --delete-remote                         Delete the secret from the remote target as well, relevant only when qjn-name is not empty (relevant only for HasiCorp Vault migration)
  -I, --aws-key-id                            AWS Access Key ID with sufficient permissions to get all secrets, e.g. 'arn:aws:secretsmanager:[Region]:[AccountId]:secret:[/path/to/secrets/*]' (relevant only for AWS migration)
  -K, --aws-key                               AWS Secret Access Key (relevant only for AWS migration)
      --aws-region[=us-east-2]                AWS region of the required Secrets Manager (relevant only for AWS migration)
  -v, --azure-kv-name                         Azure Key Vault Name (relevant only for Azure Key Vault migration)
  -a, --azure-tenant-id                       Azure Key Vault Access tenant ID (relevant only for Azure Key Vault migration)
  -c, --azure-client-id                       Azure Key Vault Access client ID, should be Azure AD App with a service principal (relevant only for Azure Key Vault migration)
  -s, --azure-secret                          Azure Key Vault secret (relevant only for Azure Key Vault migration)
      --conjur-url                            Conjur server base URL (relevant only for Conjur migration). If conjur-url is HTTPS and Conjur uses a private CA/self-signed certificate, make the CA bundle available on the Gateway and set CONJUR_SSL_CERT_PATH to its path.
      --conjur-account                        Conjur account name set on your Conjur server (relevant only for Conjur migration)
      --conjur-username                       Conjur username used to authenticate (relevant only for Conjur migration)
      --conjur-api-key                        Conjur API Key for the specified user (relevant only for Conjur migration)
      --k8s-namespace                         K8s Namespace, Use this field to import secrets from a particular namespace only. By default, the secrets are imported from all namespaces (relevant only for K8s migration)
      --k8s-url                               K8s API Server URL, e.g. https://k8s-api.mycompany.com:6443 (relevant only for K8s migration)
      --k8s-skip-system                       K8s Skip Control Plane Secrets, This option allows to avoid importing secrets from system namespaces (relevant only for K8s migration)
      --k8s-ca-certificate                    K8s Cluster CA certificate (relevant only for K8s migration with Certificate Authentication method)
      --k8s-client-cert                       K8s Client certificate with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Certificate Authentication method)
      --k8s-client-key                        K8s Client key (relevant only for K8s migration with Certificate Authentication method)
      --k8s-username                          K8s Client username with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Password Authentication method)
      --k8s-password                          K8s Client password (relevant only for K8s migration with Password Authentication method)
      --k8s-token                             K8s Bearer Token with sufficient permission to list and get secrets in the namespace(s) you selected (relevant only for K8s migration with Token Authentication method)
      --ad-target-name                        Active Directory LDAP Target Name. Server type should be Active Directory (Relevant only for Active Directory migration)
      --ad-domain-name                        Active Directory Domain Name (Relevant only for Active Directory migration)
      --ad-user-base-dn                       Distinguished Name of User objects to search in Active Directory, e.g.: CN=Users,DC=example,DC=com (Relevant only for Active Directory migration)
      --ad-domain-users-path-template         Path location template for migrating domain users as Rotated Secrets e.g.: .../DomainUsers/{{USERNAME}} (Relevant only for Active Directory migration)
      --ad-user-groups                        Comma-separated list of domain groups from which privileged domain users will be migrated. If empty, migrate all users based on the --ad-user-base-dn (Relevant only for Active Directory migration)
      --ad-discover-local-users               Enable/Disable discovery of local users from each domain server and migrate them as SSH/Windows Rotated Secrets. Default is false: only domain users will be migrated. Discovery of local users might require further installation of SSH on the servers, based on the supplied computer base DN. This will be implemented automatically as part of the migration process (Relevant only for Active Directory migration)
      --ad-targets-path-template              Path location template for migrating domain servers as SSH/Windows Targets e.g.: .../Servers/{{COMPUTER_NAME}} (Relevant only for Active Directory migration)
      --ad-local-users-path-template          Path location template for migrating domain users as Rotated Secrets e.g.: .../LocalUsers/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Active Directory migration)
      --ad-certificates-path-template         Path location template for migrating certificates e.g.: /Certificates/{{COMMON_NAME}} (Relevant only for Active Directory migration)
      --ai-certificate-discovery              Enable AI-assisted certificate discovery (only when AI Insight is enabled on the Gateway)
      --ad-computer-base-dn                   Distinguished Name of Computer objects (servers) to search in Active Directory e.g.: CN=Computers,DC=example,DC=com (Relevant only for Active Directory migration)
      --ad-local-users-ignore                 Comma-separated list of Local Users which should not be migrated (Relevant only for Active Directory migration)
      --ad-os-filter                          Filter by Operating System to run the migration, can be used with wildcards, e.g. SRV20* (Relevant only for Active Directory migration)
      --ad-targets-type[=windows]             Set the target type of the domain servers [ssh/windows](Relevant only for Active Directory migration)
      --ad-ssh-port[=22]                      Set the SSH Port for further connection to the domain servers. Default is port 22 (Relevant only for Active Directory migration)
      --ad-winrm-port[=5986]                  Set the WinRM Port for further connection to the domain servers. Default is 5986 (Relevant only for Active Directory migration)
      --ad-winrm-over-http[=false]            Use WinRM over HTTP, by default runs over HTTPS
      --ad-target-format[=linked]             Relevant only for ad-discovery-types=computers. For linked, all computers will be migrated into a linked target(s). if set with regular, the migration will create a target for each computer.
      --ad-discover-services[=false]          Enable/Disable discovery of Windows services from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)
      --ad-discover-iis-app[=false]           Enable/Disable discovery of IIS application from each domain server as part of the SSH/Windows Rotated Secrets. Default is false. (Relevant only for Active Directory migration)
      --ad-discovery-types                    Set migration discovery types (domain-users, computers, local-users). To specify multiple types use argument multiple times: --ad-discovery-types domain-users --ad-discovery-types local-users. (Relevant only for Active Directory migration)
      --ad-tvx-enable-rdp                     Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Active Directory migration)
      --ad-auto-rotate                        Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --ad-rotation-interval and --ad-rotation-hour parameters (Relevant only for Active Directory migration)
      --ad-rotation-interval                  The number of days to wait between every automatic rotation [1-365] (Relevant only for Active Directory migration)
      --ad-rotation-hour                      The hour of the scheduled rotation in UTC (Relevant only for Active Directory migration)
      --ad-cert-expiration-event-in           How many days before the expiration of discovered certificates would you like to be notified (use multiple times: --ad-cert-expiration-event-in 1 --ad-cert-expiration-event-in 5) (Relevant only for Active Directory migration)
      --enable-password-policy                Enable password policy
      --password-length                       The length of the password to be generated (between 8 and 50)
      --skip-dry-run                          If set, dry-run will be skipped [true/false]
      --si-target-name                        SSH, Windows or Linked Target Name. (Relevant only for Server Inventory migration)
      --si-users-path-template                Path location template for migrating users as Rotated Secrets e.g.: .../Users/{{COMPUTER_NAME}}/{{USERNAME}} (Relevant only for Server Inventory migration)
      --si-users-ignore                       Comma-separated list of Local Users which should not be migrated (Relevant only for Server Inventory migration)
      --si-tvx-enable-rdp[=false]             Enable/Disable RDP Trellant for the migrated local users rotated secrets. Default is false: rotated secrets will not be created with TVX (Relevant only for Server Inventory migration)
      --si-auto-rotate                        Enable/Disable automatic/recurrent rotation for migrated secrets. Default is false: only manual rotation is allowed for migrated secrets. If set to true, this command should be combined with --si-rotation-interval and --si-rotation-hour parameters (Relevant only for Server Inventory migration)
      --si-rotation-interval                  The number of days to wait between every automatic rotation [1-365] (Relevant only for Server Inventory migration)
      --si-rotation-hour                      The hour of the scheduled rotation in UTC (Relevant only for Server Inventory migration)
      --si-user-groups                        Comma-separated list of groups to migrate users from. If empty, all users from all groups will be migrated (Relevant only for Server Inventory migration)
  -o, --hosts                                 A comma separated list of IPs, CIDR ranges, or DNS names to scan
  -x, --exclude-hosts                         A comma separated list of IPs, CIDR ranges, or DNS names to exclude from the scan
  -p, --port-ranges[=443]                     A comma separated list of port ranges. Example: 80,8080-8085
      --expiration-event-in                   How many days before the expiration of the certificate would you like to be notified (use multiple times: --expiration-event-in 1 --expiration-event-in 5)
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

// The reads of the customer fragments and of the (hidden) certificate store.
TEST_F(CommandHelp, GatewayCustomerFragments) {
  // Both pages have the gateway URL as their only flag of their own, followed by the six option
  // lines that end every page of a runnable command in these tests, from --profile to
  // --no-creds-cleanup. They differ only in the title, so a change to one of those shared lines
  // must be made here as well as in the other tests. Listing the fragments takes no folder, unlike
  // the flat gateway-download-customer-fragments in GatewayFlat, which has --file-folder because
  // it writes a file. The update and delete pages of the certificate store are in
  // GatewayCertificateStore.
  ExpectHelp({
      {{"gateway", "list", "customer-fragments"},
       R"h(List customer fragments

Options:

  -u, --gateway-url[=http://localhost:8000]   Gateway URL (Configuration Management port)
      --profile, --token                      Use a specific profile (located at $HOME/.morvelin/profiles) or a temp access token
      --uid-token                             The universal identity token, Required only for universal_identity authentication
  -h, --help                                  display help information
      --json[=false]                          Set output format to JSON
      --jq-expression                         JQ expression to filter result output
      --no-creds-cleanup[=false]              Do not clean local temporary expired creds
)h"},
      {{"gateway", "get", "certificate-store"},
       R"h(Command to get certificates store configuration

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

}  // namespace
}  // namespace morvelin::e2e
