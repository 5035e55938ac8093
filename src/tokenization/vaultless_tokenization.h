// Vaultless tokenization: a value becomes a token of the same shape, computed
// with FF3-1 from an AES key and a 56-bit tweak, and back again. No token is
// stored anywhere.
#pragma once

#include <cstdint>
#include <string>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::tokenization {

using crypto_ex::ByteView;

struct RegexpTokenizerInfo {
  std::string Alphabet;
  std::string Pattern;
  std::string EncodingTemplate;
  std::string DecodingTemplate;
};

struct EmailTokenizerInfo {
  int64_t KeepPrefixLength = 0;
  std::string FixedDomainSuffix;
  int64_t DomainSuffixLength = 0;
};

// The tokenizer settings this package reads.
struct VaultlessTokenizerInfo {
  std::string TemplateType;  // "SSN", "CreditCard", "USPhoneNumber", "Email", "Custom"
  std::string TweakType;     // "Internal", "Generated", "Supplied", "Masking"
  tokenization::RegexpTokenizerInfo RegexpTokenizerInfo;
  tokenization::EmailTokenizerInfo EmailTokenizerInfo;
};

// The 65 characters of standard base64 text, in the order e-mail tokens use.
inline constexpr std::string_view kEmailTokenAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

Result<std::string> Encrypt(std::string_view value, const VaultlessTokenizerInfo& info, ByteView key,
                            ByteView tweak);
Result<std::string> Decrypt(std::string_view token, const VaultlessTokenizerInfo& info, ByteView key,
                            ByteView tweak);
Result<void> ValidateVaultlessTokenizerInfo(const VaultlessTokenizerInfo& info);

}  // namespace morvelin::tokenization
