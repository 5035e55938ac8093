// The registration step of each family of commands, called in order by
// RegisterAllCommands.
#pragma once

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

// describe-item, list-items, get-tags, get-rotated-secret-value, the delete
// commands and the small item commands.
void RegisterItemReadCommands(client::Registry& r);
// create-secret, update-secret-val, rollback-secret and the MCP-server
// secret groups.
void RegisterItemWriteCommands(client::Registry& r);
// The file-item group, encrypt-file and decrypt-file.
void RegisterFileCommands(client::Registry& r);
// encrypt and decrypt.
void RegisterEncryptionCommands(client::Registry& r);
// The classic-key, batch, GPG, PKCS#1, RSASSA-PSS and ECDSA commands.
void RegisterKeyCryptoCommands(client::Registry& r);

// lock-item, unlock-item, set-item-state, the static-secret sync commands,
// sharing and import-passwords.
void RegisterItemLifecycleCommands(client::Registry& r);
// The SSH and PKI certificate commands and the certificate items.
void RegisterCertificateCommands(client::Registry& r);
// The key lifecycle: creation, upload, export, rotation, derivation, HMAC,
// CSR generation, classic keys, tokenize and detokenize.
void RegisterKeyCommands(client::Registry& r);
// The auth-method group, its flat aliases and the older flat commands.
void RegisterAuthMethodCommands(client::Registry& r);
// auth, configure and the default profile commands.
void RegisterAuthCommands(client::Registry& r);
// Roles and their rules, role associations, groups, the policy group, OIDC
// applications, passkeys and the account access commands.
void RegisterAccessCommands(client::Registry& r);
// The gateway command tree and the flat gateway configuration commands.
void RegisterGatewayCommands(client::Registry& r);
// The dynamic-secret group, its producer kinds and their older flat commands.
void RegisterDynamicSecretCommands(client::Registry& r);
// The target group with its kinds, and the flat target lifecycle commands.
void RegisterTargetCommands(client::Registry& r);
// The rotated-secret group and its create and update kinds.
void RegisterRotatedSecretCommands(client::Registry& r);
// connect, list-tvx-bastions and the file group (file upload, file download).
void RegisterConnectCommands(client::Registry& r);
// The event-forwarder group with its kinds, the older flat create and delete
// commands, and event-action.
void RegisterEventForwarderCommands(client::Registry& r);
// The folder group with its secret-sync settings, create-qjn, create-esm
// and the esm group.
void RegisterFolderCommands(client::Registry& r);
// The account custom fields, the account reads, the ACME account commands,
// gen-customer-fragment, describe-permissions, describe-sub-claims and
// client-event.
void RegisterAccountCommands(client::Registry& r);
// The KMIP server, client and certificate-authority commands of a gateway.
void RegisterKmipCommands(client::Registry& r);
// The qjn group and its flat aliases.
void RegisterQjnCommands(client::Registry& r);
// reverse-rbac, list-tvx-sessions and list-acme-accounts.
void RegisterLookupCommands(client::Registry& r);
// get-cloud-identity.
void RegisterCloudIdentityCommands(client::Registry& r);
// update (the program's own update).
void RegisterSelfUpdateCommands(client::Registry& r);
// rewrap-customer-fragment.
void RegisterCustomerFragmentCommands(client::Registry& r);
// The hidden mcp command (an MCP server on standard input and output).
void RegisterMcpCommands(client::Registry& r);
// get-temp-creds, raw-creds, static-creds-auth, validate-token,
// revoke-creds, request-access and vault-address.
void RegisterCredentialCommands(client::Registry& r);
// uid-generate-token, uid-create-child-token, uid-list-children,
// uid-revoke-token and uid-rotate-token.
void RegisterUIDTokenCommands(client::Registry& r);
// The agent group (start, stop, status) and its flat aliases.
void RegisterAgentCommands(client::Registry& r);

}  // namespace morvelin::commands
