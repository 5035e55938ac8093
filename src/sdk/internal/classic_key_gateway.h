// Objects protected by a classic key: their plain values go to the
// customer's gateway that holds the protecting key, which encrypts, stores,
// decrypts and tokenizes them; the client never holds that key. Each call
// goes to the "gateway_url" of the protection details it carries, with the
// gateway authorization header, through doMorvelinReq (3 attempts). A call
// that cannot be sent fails with an ApiError of code 0, "Failed to send
// request to %v" with the path.
//
// Names of plain values: "SECRET" (an item's value, a classic key's
// material), "CLASSIC_KEY_CERT" (a classic key's certificate),
// "TARGET_SECRET", "NOTI_FORWARDER_SECRET".
//
// The decryption calls are members of ClientImpl (client_impl.h):
// GatewayDecryptItemWithClassicKeyProtection (the map of plain values) and
// GatewayDecryptItemWithClassicKeyProtectionSecret (the "SECRET" value; a
// reply without one is an error). The target and notification-forwarder
// calls live with their objects (targets.cpp, noti_forwarders.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/morvelin_api/duz/api.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/classic_keys.h"
#include "infra/types/tokenizers.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// The plain-value names.
inline constexpr std::string_view kPlainSecret = "SECRET";
inline constexpr std::string_view kPlainClassicKeyCert = "CLASSIC_KEY_CERT";

// POST "/api/item-with-classic-protection-key" (201): the item request and
// body; the gateway is the one of the body's "secret_with_classic_key_value".
Result<void> GatewayCreateItemWithClassicKeyProtection(ClientImpl& c, const duz::CreateItemRequestParams& req,
                                                       const types::SetItemRequestBodyParams& body);
// PUT of the same path (202) with the item type; returns the reply's
// "summery" ("Failed to unmarshal update item reply object", code 1).
Result<std::string> GatewayUpdateItemWithClassicKeyProtection(ClientImpl& c,
                                                              const duz::UpdateItemRequestParams& req,
                                                              const types::SetItemRequestBodyParams& body,
                                                              std::string_view itemType);

// POST "/api/classic-key-with-classic-protection-key" (201): a classic key
// whose material ("SECRET") and certificate ("CLASSIC_KEY_CERT") the gateway
// named in `values` protects; returns the new item ("Failed to unmarshal
// create classic key reply object", code 1).
Result<types::Item> GatewayCreateClassicKeyWithClassicKeyProtection(
    ClientImpl& c, const duz::CreateItemRequestParams& req, const types::SetClassicKeyDetailsInfo& details,
    const types::BodySecretWithClassicKeyValue& values,
    const std::optional<types::CertificateTemplateInfo>& certificateTemplate,
    const types::CertificateFormat& certificateFormat,
    const std::vector<types::CertificateExpirationEvent>& expirationEvents);
// PUT of the same path (202).
Result<void> GatewayUpdateClassicKeyWithClassicKeyProtection(
    ClientImpl& c, const duz::UpdateItemRequestParams& req,
    const types::BodySecretWithClassicKeyValue& values, const types::SetClassicKeyDetailsInfo& details);

// POST "/api/vaultless-tokenize-with-classic-key" and
// "/api/vaultless-detokenize-with-classic-key" (200) to the gateway of the
// details: "unable to decode response" for a reply that does not decode.
Result<types::EncryptWithTokenizerOutput> GatewayVaultlessTokenizeWithClassicKey(
    ClientImpl& c, const std::string& tokenizerName, const std::string& text, const types::Bytes& tweak,
    bool ignoreCache, const std::optional<types::ProtectionClassicKeyDetails>& details);
Result<types::DecryptWithTokenizerOutput> GatewayVaultlessDetokenizeWithClassicKey(
    ClientImpl& c, const std::string& tokenizerName, const std::string& text, const types::Bytes& tweak,
    bool ignoreCache, const std::optional<types::ProtectionClassicKeyDetails>& details);

}  // namespace morvelin::sdk::internal
