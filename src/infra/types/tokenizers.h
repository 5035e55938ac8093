// Tokenizer settings and the create, update, tokenize and detokenize records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/account_details.h"
#include "infra/types/item_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "SSN", "CreditCard", "USPhoneNumber", "Custom", "Email".
struct TokenizerTemplateType : TextType {
  using TextType::TextType;
};
// "Supplied", "Generated", "Internal", "Masking".
struct TweakType : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

// The two registrations stand at global scope, so the namespace is closed just above and opened
// again below. They come before the records that hold these types as fields.
MORVELIN_TEXT_TYPE(morvelin::types::TokenizerTemplateType)
MORVELIN_TEXT_TYPE(morvelin::types::TweakType)

namespace morvelin::types {

// A plain carrier for the four texts. The pattern is not compiled here and the templates are not
// compared with it, so a bad pattern shows up only where the settings are used.
struct RegexpTokenizerInfo {
  std::string Alphabet;
  std::string Pattern;
  std::string EncodingTemplate;
  std::string DecodingTemplate;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Alphabet, R"(json:"alphabet,omitempty")");
    MV_FIELD(Pattern, R"(json:"pattern,omitempty")");
    MV_FIELD(EncodingTemplate, R"(json:"encoding_template,omitempty")");
    MV_FIELD(DecodingTemplate, R"(json:"decoding_template,omitempty")");
  }
};

struct EmailTokenizerInfo {
  // Zero is both the default and the value that omitempty drops, so a length set to 0 and a length
  // never set encode alike; a length of 3 is written as keep_prefix_length 3.
  int64_t KeepPrefixLength = 0;
  std::string FixedDomainSuffix;
  int64_t DomainSuffixLength = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(KeepPrefixLength, R"(json:"keep_prefix_length,omitempty")");
    MV_FIELD(FixedDomainSuffix, R"(json:"fixed_domain_suffix,omitempty")");
    MV_FIELD(DomainSuffixLength, R"(json:"domain_suffix_length,omitempty")");
  }
};

// The regexp and email settings are independent optionals, so the record can hold one, both or
// neither. Nothing here ties TemplateType to the one that is present, so code that fills the
// record has to keep them in step.
struct VaultlessTokenizerInfo {
  std::string EncryptionKeyName;
  // The member has the same name as its type, so the type is written with types:: in front.
  // Without it the name would mean the type first and the member afterwards within one class,
  // which C++ does not allow.
  std::optional<types::RegexpTokenizerInfo> RegexpTokenizerInfo;
  std::optional<types::EmailTokenizerInfo> EmailTokenizerInfo;
  TokenizerTemplateType TemplateType;
  // Text here, while the Tweak of the tokenize records below is a byte vector, so the two cannot
  // be assigned to each other directly.
  std::string Tweak;
  types::TweakType TweakType;
  void Reflect(reflect::DeferredFields auto& f) {
    // The one key of this record without omitempty, so an empty key name still appears in the
    // output. The wire name is key_name, not a form of the member name.
    MV_FIELD(EncryptionKeyName, R"(json:"key_name")");
    MV_FIELD(RegexpTokenizerInfo, R"(json:"regexp_tokenizer_info,omitempty")");
    MV_FIELD(EmailTokenizerInfo, R"(json:"email_tokenizer_info,omitempty")");
    MV_FIELD(TemplateType, R"(json:"template_type,omitempty")");
    MV_FIELD(Tweak, R"(json:"tweak,omitempty")");
    MV_FIELD(TweakType, R"(json:"tweak_type,omitempty")");
  }
};

struct TokenizerInfo {
  std::optional<types::VaultlessTokenizerInfo> VaultlessTokenizerInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(VaultlessTokenizerInfo, R"(json:"vaultless_tokenizer_info,omitempty")");
  }
};

// Tokenizer settings in an item update body: the settings' own keys appear
// directly inside it.
struct SetTokenizerInfo {
  std::optional<types::TokenizerInfo> TokenizerInfo;
  // Embedding gives the member no key of its own: the body reads vaultless_tokenizer_info at its
  // top level, not one level down under a tokenizer key. Changing this to MV_FIELD would change
  // the shape of the body.
  void Reflect(reflect::DeferredFields auto& f) { MV_EMBED(TokenizerInfo); }
};

struct CreateTokenizerInput {
  std::string Name;
  std::string Metadata;
  std::vector<std::string> Tags;
  ItemType TokenizerType;
  std::optional<TokenizerInfo> Body;
  // The optional keeps three states apart: not stated, explicitly false and explicitly true. A
  // plain bool would merge the first two.
  std::optional<bool> ItemProtected;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(TokenizerType, R"(json:"tokenizer_type,omitempty")");
    MV_FIELD(Body, R"(json:"body,omitempty")");
    // The wire name is delete_protection, and it has no omitempty, unlike the other fields of this
    // record.
    MV_FIELD(ItemProtected, R"(json:"delete_protection")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
  }
};

// Tags are changed through an add list and a remove list, not by sending the full new set. Body
// and ItemProtected are optional, so an absent value stays distinct from a set one.
struct UpdateTokenizerInput {
  int64_t ItemID = 0;
  std::string CurrentName;
  std::string NewName;
  std::string Metadata;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::optional<TokenizerInfo> Body;
  std::optional<bool> ItemProtected;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
    // The present name travels as name and the wanted one as new_name. The second has no
    // omitempty, so it is written even when NewName is empty.
    MV_FIELD(CurrentName, R"(json:"name,omitempty")");
    MV_FIELD(NewName, R"(json:"new_name")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(AddTags, R"(json:"add_tags,omitempty")");
    MV_FIELD(RemoveTags, R"(json:"remove_tags_tags,omitempty")");
    MV_FIELD(Body, R"(json:"body,omitempty")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection")");
  }
};

// One input serves both directions: Text is the plain text when tokenizing and the encoded text
// when detokenizing. No key has omitempty, so an empty text or a false ignore_cache is still
// written.
struct EncryptDecryptWithTokenizerInput {
  std::string ItemName;
  std::string Text;
  std::vector<uint8_t> Tweak;
  bool IgnoreCache = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(Text, R"(json:"text")");
    MV_FIELD(Tweak, R"(json:"tweak")");
    MV_FIELD(IgnoreCache, R"(json:"ignore_cache")");
  }
};

struct EncryptWithTokenizerOutput {
  // Absent where the reply held no encoded text; an empty one is a text.
  std::optional<std::string> EncodedText;
  // An empty vector stands for no tweak, as omitempty drops it; unlike EncodedText, this field
  // does not tell an empty value from an absent one.
  std::vector<uint8_t> Tweak;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(EncodedText, R"(json:"encoded_text,omitempty")");
    MV_FIELD(Tweak, R"(json:"tweak,omitempty")");
  }
};

struct DecryptWithTokenizerOutput {
  // Absent where the reply held no plain text; an empty one is a text.
  std::optional<std::string> PlainText;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(PlainText, R"(json:"plain_text,omitempty")"); }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in tokenizers_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_TOKENIZERS_RECORDS(X)           \
  X(morvelin::types::RegexpTokenizerInfo)              \
  X(morvelin::types::EmailTokenizerInfo)               \
  X(morvelin::types::VaultlessTokenizerInfo)           \
  X(morvelin::types::TokenizerInfo)                    \
  X(morvelin::types::SetTokenizerInfo)                 \
  X(morvelin::types::CreateTokenizerInput)             \
  X(morvelin::types::UpdateTokenizerInput)             \
  X(morvelin::types::EncryptDecryptWithTokenizerInput) \
  X(morvelin::types::EncryptWithTokenizerOutput)       \
  X(morvelin::types::DecryptWithTokenizerOutput)
// The same list is expanded here to declare the descriptions and in the .cpp to define them. A new
// record needs one more X line, which serves both expansions.
MORVELIN_TYPES_TOKENIZERS_RECORDS(MORVELIN_REFLECT_EXTERN)
