#include "tokenization/vaultless_tokenization.h"

#include <re2/re2.h>

#include <vector>

#include "core/strconv.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ff3_1.h"
#include "tokenization/templates.h"

namespace morvelin::tokenization {
namespace {

using crypto_ex::Bytes;

constexpr std::string_view kDomainAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The six steps shared by both directions.
Result<std::string> Ff3Step(std::string_view text, std::string_view alphabet, ByteView key, ByteView tweak,
                            bool encrypt) {
  Bytes keyCopy(key.begin(), key.end());
  auto mapper = crypto_ex::NewAlphabetMapper(alphabet);
  if (!mapper) return Fail("failed to create alphabet mapper {}", mapper.error().Message());
  auto numerals = mapper->ConvertToIndexes(text);
  if (!numerals) return Fail("failed to map plaintext {}", numerals.error().Message());
  auto cipher = crypto_ex::NewCipher(std::move(keyCopy), tweak, static_cast<int>(mapper->Radix()));
  if (!cipher) return Fail("failed to create ff3-1 cipher {}", cipher.error().Message());
  auto out =
      encrypt ? cipher->EncryptWithTweak(*numerals, tweak) : cipher->DecryptWithTweak(*numerals, tweak);
  if (!out) return Fail("failed encrypt {}", out.error().Message());
  auto s = mapper->ConvertToString(*out);
  if (!s) return Fail("failed to convert encrypted value to string {}", s.error().Message());
  return s;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t size = 0;
    strconv::DecodeRune(s.substr(i), &size);
    i += size == 0 ? 1 : size;
  }
  return n;
}

// The first `runes` characters of s, advancing s past them.
std::string TakeRunes(std::string_view& s, size_t runes) {
  size_t i = 0;
  for (size_t r = 0; r < runes && i < s.size(); ++r) {
    size_t size = 0;
    strconv::DecodeRune(s.substr(i), &size);
    i += size == 0 ? 1 : size;
  }
  std::string out(s.substr(0, i));
  s.remove_prefix(i);
  return out;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Template expansion with Go's regexp rules: $1, ${1}, $name, ${name}, $$.
std::string Expand(std::string_view tmpl, const RE2& re, const std::vector<re2::StringPiece>& sub) {
  std::string out;
  const auto& names = re.NamedCapturingGroups();
  while (!tmpl.empty()) {
    size_t d = tmpl.find('$');
    if (d == std::string_view::npos) {
      out += tmpl;
      break;
    }
    out += tmpl.substr(0, d);
    tmpl.remove_prefix(d + 1);
    if (!tmpl.empty() && tmpl[0] == '$') {
      out.push_back('$');
      tmpl.remove_prefix(1);
      continue;
    }
    std::string_view name;
    bool ok = false;
    if (!tmpl.empty() && tmpl[0] == '{') {
      size_t end = 1;
      while (end < tmpl.size() && IsNameChar(tmpl[end])) ++end;
      if (end > 1 && end < tmpl.size() && tmpl[end] == '}') {
        name = tmpl.substr(1, end - 1);
        tmpl.remove_prefix(end + 1);
        ok = true;
      }
    } else {
      size_t end = 0;
      while (end < tmpl.size() && IsNameChar(tmpl[end])) ++end;
      if (end > 0) {
        name = tmpl.substr(0, end);
        tmpl.remove_prefix(end);
        ok = true;
      }
    }
    if (!ok) {
      out.push_back('$');  // a malformed reference stays as written
      continue;
    }
    int group = -1;
    if (name.find_first_not_of("0123456789") == std::string_view::npos) {
      if (name.size() < 9) group = std::stoi(std::string(name));
    } else if (auto it = names.find(std::string(name)); it != names.end()) {
      group = it->second;
    }
    if (group >= 0 && static_cast<size_t>(group) < sub.size() &&
        sub[static_cast<size_t>(group)].data() != nullptr)
      out += std::string_view(sub[static_cast<size_t>(group)].data(), sub[static_cast<size_t>(group)].size());
  }
  return out;
}

Result<std::string> RegexpPath(std::string_view value, const RegexpTokenizerInfo& info, ByteView key,
                               ByteView tweak, bool encrypt) {
  RE2 re(AnchorPattern(info.Pattern), RE2::Quiet);
  if (!re.ok()) return Fail("the provided pattern is not a valid regular expression");
  int n = re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> sub(static_cast<size_t>(n) + 1);
  re2::StringPiece input(value.data(), value.size());
  if (!re.Match(input, 0, value.size(), RE2::UNANCHORED, sub.data(), n + 1))
    return Fail("the value does not match the pattern string");
  std::string joined;
  for (int i = 1; i <= n; ++i)
    if (sub[i].data() != nullptr) joined.append(sub[i].data(), sub[i].size());
  MORVELIN_TRY(mapped, Ff3Step(joined, info.Alphabet, key, tweak, encrypt));

  std::string rebuilt;
  std::string_view rest = mapped;
  size_t pos = 0;
  for (int i = 1; i <= n; ++i) {
    if (sub[i].data() == nullptr || sub[i].empty()) continue;
    size_t start = static_cast<size_t>(sub[i].data() - value.data());
    if (start < pos) continue;  // nested inside a group already replaced
    rebuilt.append(value.substr(pos, start - pos));
    rebuilt += TakeRunes(rest, RuneCount(std::string_view(sub[i].data(), sub[i].size())));
    pos = start + sub[i].size();
  }
  rebuilt.append(value.substr(pos));

  const std::string& tmpl = encrypt ? info.EncodingTemplate : info.DecodingTemplate;
  if (tmpl.empty()) return rebuilt;
  std::vector<re2::StringPiece> sub2(static_cast<size_t>(n) + 1);
  if (!re.Match(re2::StringPiece(rebuilt), 0, rebuilt.size(), RE2::UNANCHORED, sub2.data(), n + 1))
    return std::string();
  // Copy the matched pieces out before the rebuilt text goes away.
  return Expand(tmpl, re, sub2);
}

Result<std::string> EmailEncrypt(std::string_view value, const EmailTokenizerInfo& info, ByteView key,
                                 ByteView tweak) {
  std::string b64 = crypto_ex::Base64Encode(crypto_ex::AsBytes(value));
  MORVELIN_TRY(mapped, Ff3Step(b64, kEmailTokenAlphabet, key, tweak, true));
  std::string prefix;
  if (info.KeepPrefixLength >= 1) {
    if (static_cast<size_t>(info.KeepPrefixLength) > value.size())
      return Fail("keep prefix length {} is longer than the value", info.KeepPrefixLength);
    prefix = std::string(value.substr(0, static_cast<size_t>(info.KeepPrefixLength)));
  }
  std::string domain = info.FixedDomainSuffix;
  if (domain.empty()) {
    if (info.DomainSuffixLength < 4)
      return Fail("domain suffix length must be at least 4, got {}", info.DomainSuffixLength);
    auto rnd = crypto_ex::NewRandEngine()->GenerateRandomString(static_cast<int>(info.DomainSuffixLength - 1),
                                                                kDomainAlphabet);
    if (!rnd) return Fail(rnd.error());
    domain = rnd->substr(0, rnd->size() - 3) + "." + rnd->substr(rnd->size() - 3);
  }
  return prefix + mapped + "@" + domain;
}

Result<std::string> EmailDecrypt(std::string_view token, const EmailTokenizerInfo& info, ByteView key,
                                 ByteView tweak) {
  size_t at = token.find('@');
  if (at == std::string_view::npos) return Fail("bad email format given to tokenizer");
  std::string_view first = token.substr(0, at);
  if (info.KeepPrefixLength > 0) {
    if (static_cast<size_t>(info.KeepPrefixLength) > first.size())
      return Fail("keep prefix length {} is longer than the token", info.KeepPrefixLength);
    first.remove_prefix(static_cast<size_t>(info.KeepPrefixLength));
  }
  MORVELIN_TRY(b64, Ff3Step(first, kEmailTokenAlphabet, key, tweak, false));
  auto plain = crypto_ex::Base64Decode(b64);
  if (!plain) return Fail("failed to decrypt email");
  return crypto_ex::ToString(*plain);
}

Result<std::string> Run(std::string_view value, const VaultlessTokenizerInfo& info, ByteView key,
                        ByteView tweak, bool encrypt) {
  if (info.TemplateType == "Email")
    return encrypt ? EmailEncrypt(value, info.EmailTokenizerInfo, key, tweak)
                   : EmailDecrypt(value, info.EmailTokenizerInfo, key, tweak);
  if (info.TemplateType == "Custom") return RegexpPath(value, info.RegexpTokenizerInfo, key, tweak, encrypt);
  const RegexpTokenizerInfo* builtin = BuiltinTemplate(info.TemplateType);
  if (builtin == nullptr) return Fail("unsupported template type {}", info.TemplateType);
  if (encrypt) MORVELIN_TRY_VOID((*BuiltinValidator(info.TemplateType))(value));
  return RegexpPath(value, *builtin, key, tweak, encrypt);
}

}  // namespace

Result<std::string> Encrypt(std::string_view value, const VaultlessTokenizerInfo& info, ByteView key,
                            ByteView tweak) {
  return Run(value, info, key, tweak, true);
}

Result<std::string> Decrypt(std::string_view token, const VaultlessTokenizerInfo& info, ByteView key,
                            ByteView tweak) {
  return Run(token, info, key, tweak, false);
}

Result<void> ValidateVaultlessTokenizerInfo(const VaultlessTokenizerInfo& info) {
  const std::string& tw = info.TweakType;
  if (tw != "Internal" && tw != "Generated" && tw != "Supplied" && tw != "Masking")
    return Fail("unsupported tweak type {}", tw);
  if (info.TemplateType != "Custom" && BuiltinTemplate(info.TemplateType) == nullptr)
    return Fail("unsupported template type {}", info.TemplateType);
  if (info.TemplateType == "Custom") {
    const auto& r = info.RegexpTokenizerInfo;
    if (r.Pattern.empty() || !RE2(r.Pattern, RE2::Quiet).ok())
      return Fail("the provided pattern is not a valid regular expression");
    if (r.Alphabet.size() < 2) return Fail("the provided alphabet is too small");
    if (r.Alphabet.size() > 64000) return Fail("the provided alphabet is too large");
  }
  return {};
}

}  // namespace morvelin::tokenization
