#include "client/command_kinds.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace morvelin::client {

namespace {

// The commands that only read, each named by its path. A command is named
// here only once it is known to change nothing: a "get" that makes
// something (a dynamic secret's value, which makes credentials on its
// target; a certificate issued; a challenge or temporary credentials
// made) is not here, nor is a command that writes or deletes, nor a read
// that the platform may answer with a change of what it holds: a read of
// a secret's value (ReadsASecretsValue), which the platform records as an
// access and, with lock-on-read, follows with a lock of the item, and a
// target's details, which lock the target the same way.
constexpr auto kReads = std::to_array<std::string_view>({
    "account-custom-field get",
    "account-custom-field list",
    "agent status",
    "auth-method get",
    "auth-method list",
    "describe-item",
    "describe-permissions",
    "describe-role-am-assoc",
    "describe-sub-claims",
    "dynamic-secret get",
    "dynamic-secret list",
    "dynamic-secret tmp-creds get",
    "esm list",
    "event-forwarder get",
    "file-item describe",
    "folder get",
    "gateway get",
    "gateway get ai-models",
    "gateway get cache",
    "gateway get certificate-store",
    "gateway get defaults",
    "gateway get gateway-get-migration",
    "gateway get log-forwarding",
    "gateway get remote-access",
    "gateway list",
    "gateway list gateway-list-migration",
    "gateway status",
    "gateway status gateway-migration-status",
    "gateway-get-allowed-access",
    "gateway-get-config",
    "gateway-get-k8s-auth-config",
    "gateway-get-ldap-auth-config",
    "gateway-get-migration",
    "gateway-get-producer",
    "gateway-get-producer-tmp-creds",
    "gateway-list-migration",
    "gateway-list-producers",
    "gateway-list-rotated-secrets",
    "gateway-migration-status",
    "get-account-settings",
    "get-analytics-data",
    "get-auth-method",
    "get-certificates-report",
    "get-default-profile",
    "get-event-forwarder",
    "get-group",
    "get-role",
    "get-rsa-public",
    "get-scim-status",
    "get-tags",
    "get-target",
    "kmip-describe-client",
    "kmip-describe-server",
    "kmip-get-ca-bundle",
    "kmip-list-cas",
    "kmip-list-clients",
    "list-acme-accounts",
    "list-auth-methods",
    "list-gateways",
    "list-groups",
    "list-items",
    "list-roles",
    "list-shared-items",
    "list-targets",
    "list-tvx-bastions",
    "list-tvx-sessions",
    "policy get",
    "policy list",
    "qjn list",
    "rotated-secret list",
    "target get",
    "target list",
    "uid-auto-rotate status",
    "uid-list-children",
});

// The commands whose result is a secret's value, by path.
constexpr auto kSecretValues = std::to_array<std::string_view>({
    "decrypt",
    "decrypt-batch",
    "decrypt-file",
    "decrypt-gpg",
    "decrypt-pkcs1",
    "detokenize",
    "detokenize-batch",
    "dynamic-secret get-value",
    "esm get",
    "export-classic-key",
    "file download",
    "file-item download",
    "gateway list customer-fragments",
    "gateway-download-customer-fragments",
    "get-certificate-value",
    "get-dynamic-secret-value",
    "get-kube-exec-creds",
    "get-pki-certificate",
    "get-rotated-secret-value",
    "get-secret-value",
    "get-temp-creds",
    "qjn get",
    "rotated-secret get-value",
    "unwrap-token",
});

template <size_t N>
bool Names(const std::array<std::string_view, N>& sorted, std::string_view path) {
  return std::binary_search(sorted.begin(), sorted.end(), path);
}

static_assert(std::is_sorted(kReads.begin(), kReads.end()));
static_assert(std::is_sorted(kSecretValues.begin(), kSecretValues.end()));

}  // namespace

bool OnlyReads(std::string_view path) { return Names(kReads, path); }

bool ReadsASecretsValue(std::string_view path) { return Names(kSecretValues, path); }

std::span<const std::string_view> OnlyReadingPaths() { return kReads; }

std::span<const std::string_view> SecretValuePaths() { return kSecretValues; }

}  // namespace morvelin::client
