// A tokenizer item's settings, as the platform's records hold them, in the
// form tokenization works with.
#pragma once

#include "infra/types/tokenizers.h"
#include "tokenization/vaultless_tokenization.h"

namespace morvelin::tokenization {

inline VaultlessTokenizerInfo FromItemInfo(const types::VaultlessTokenizerInfo& in) {
  VaultlessTokenizerInfo out;
  out.TemplateType = std::string(in.TemplateType);
  out.TweakType = std::string(in.TweakType);
  if (in.RegexpTokenizerInfo) {
    out.RegexpTokenizerInfo = {in.RegexpTokenizerInfo->Alphabet, in.RegexpTokenizerInfo->Pattern,
                               in.RegexpTokenizerInfo->EncodingTemplate, in.RegexpTokenizerInfo->DecodingTemplate};
  }
  if (in.EmailTokenizerInfo) {
    out.EmailTokenizerInfo = {in.EmailTokenizerInfo->KeepPrefixLength, in.EmailTokenizerInfo->FixedDomainSuffix,
                              in.EmailTokenizerInfo->DomainSuffixLength};
  }
  return out;
}

}  // namespace morvelin::tokenization
