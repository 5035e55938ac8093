// Small helpers several command families share.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/crypto_ex/rsa.h"

namespace morvelin::config {

// key+value of every entry, trimmed, sorted by bytes: the associated data of
// classic-key encryption.
std::vector<std::string> EncryptionContextToBytes(const std::map<std::string, std::string>& context);

// An RSA public key given as standard base64 (padded) of its DER bytes.
Result<crypto_ex::RsaPublicKey> ExtractRSAPubKey(const std::string& base64Key);

// (value JSON, metadata JSON): {"password": ..., <custom fields>} and
// {"fields":[{"label": <field>}...]} ("" without custom fields). Custom
// fields named "username" or "password" are dropped.
Result<std::pair<std::string, std::string>> BuildPasswordManagementSecret(
    const std::string& password, const std::map<std::string, std::string>& customFields);

// Every address must be a URL with a scheme and a host.
Result<void> ValidateWebsites(const std::vector<std::string>& websites);

// The key of a relayed command's "PrivateKey: <key>" output, or "".
std::string ExtractPrivateKey(const std::string& text);

// A KMIP client id in text: "kc-" and 32 ASCII letters and digits.
const std::regex& kmipClientIDPattern();

}  // namespace morvelin::config
