/*
 * Turns OpenSSL-style configuration text into a map from section name to keys, in two passes. The
 * first splits the text into raw sections, with key names and values as written; the second
 * expands %(name)s references and folds numbered keys, so references are looked up under the
 * unfolded names. ParseCnfText runs both and stops at the first error, and ParseConfFile feeds it
 * a whole stream. The lookups of Cnf then follow names held in the parsed data: DEFAULT can name
 * the request-extensions section, which can in turn name the alt-names section.
 */
#include "infra/csr_conf_utils/cnf.h"

#include <sstream>
#include <utility>

#include "core/strconv.h"

namespace morvelin::csr_conf_utils {
namespace {

constexpr std::string_view kDefault = "DEFAULT";
constexpr int kMaxReferenceDepth = 99;

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsDigits(std::string_view s) {
  // A leading sign is accepted, so DNS.+1 folds like DNS.1; a sign alone is not a number.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One section of the raw file: keys in file order, the last value of a key
// written twice winning in the first one's place.
struct RawSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
  void Set(std::string key, std::string value) {
    // Names are compared before folding: DNS.1 written twice keeps only the second value, while
    // DNS.1 and DNS.2 stay two entries and later become two values of DNS.
    for (auto& [k, v] : keys) {
      if (k == key) {
        v = std::move(value);
        return;
      }
    }
    keys.emplace_back(std::move(key), std::move(value));
  }
  const std::string* Get(std::string_view key) const {
    for (const auto& [k, v] : keys)
      if (k == key) return &v;
    return nullptr;
  }
};

// A value as written: quoted with " or ` keeps everything up to the last
// such quote; otherwise a '#' or ';' starts a comment.
std::string ReadValue(std::string_view raw) {
  raw = Trim(raw);
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '`')) {
    size_t close = raw.rfind(raw.front());
    // A lone opening quote has close at 0 and falls through, so the quote stays as part of an
    // unquoted value.
    if (close > 0) return std::string(raw.substr(1, close - 1));
  }
  size_t comment = raw.find_first_of("#;");
  if (comment != std::string_view::npos) raw = raw.substr(0, comment);
  return std::string(Trim(raw));
}

Result<std::vector<RawSection>> ReadIni(std::string_view text) {
  // DEFAULT is created up front so that keys before any header have a home; ParseCnfText relies on
  // it being the first element.
  std::vector<RawSection> sections(1);
  sections[0].name = std::string(kDefault);
  RawSection* current = &sections[0];
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    line = Trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) return Fail("unclosed section: {}", line);
      std::string name(Trim(line.substr(1, close - 1)));
      if (name.empty()) name = std::string(kDefault);
      // A repeated header reopens the earlier section, so its keys join those already there.
      current = nullptr;
      for (auto& s : sections)
        if (s.name == name) current = &s;
      if (current == nullptr) {
        sections.push_back(RawSection{name, {}});
        // push_back may move the elements, so the pointer is taken afresh from the vector.
        current = &sections.back();
      }
      continue;
    }
    size_t delim = line.find_first_of("=:");
    if (delim == std::string_view::npos) return Fail("key-value delimiter not found: {}", line);
    std::string key(Trim(line.substr(0, delim)));
    current->Set(std::move(key), ReadValue(line.substr(delim + 1)));
  }
  return sections;
}

// %(name)s references: the key of the same section, else of DEFAULT; a
// reference to neither stays as written and ends the replacing.
std::string Resolve(std::string value, const RawSection& section, const RawSection& defaults) {
  // Each round replaces every occurrence of one name and then searches the result from its start,
  // so a replacement may hold references of its own. The cap ends a cycle such as a = %(a)s, where
  // the text comes back unchanged each time.
  for (int depth = 0; depth < kMaxReferenceDepth; ++depth) {
    size_t open = value.find("%(");
    size_t close = open == std::string::npos ? std::string::npos : value.find(")s", open + 2);
    if (close == std::string::npos) break;
    std::string name = value.substr(open + 2, close - open - 2);
    // The search for ")s" can run past a plain ')': "%(a)x)s" gives the name "a)x", which is
    // refused here.
    if (name.empty() || name.find(')') != std::string::npos) break;
    const std::string* repl = section.Get(name);
    if (repl == nullptr && section.name != kDefault) repl = defaults.Get(name);
    if (repl == nullptr) break;
    std::string ref = "%(" + name + ")s";
    std::string next;
    for (size_t at = 0;;) {
      size_t hit = value.find(ref, at);
      if (hit == std::string::npos) {
        next.append(value, at);
        break;
      }
      next.append(value, at, hit - at);
      next += *repl;
      // The scan goes on in the old value, past the reference, so inserted text is not searched
      // again in this round.
      at = hit + ref.size();
    }
    value = std::move(next);
  }
  return value;
}

Result<std::string> NormaliseKey(const std::string& key) {
  // The OID test comes first: 1.2 would otherwise count as a number and a name, and shrink to 2.
  if (IsDottedOid(key)) return key;
  std::vector<std::string_view> parts;
  std::string_view rest = key;
  for (;;) {
    size_t dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest = rest.substr(dot + 1);
  }
  if (parts.size() == 1) return std::string(Trim(key));
  if (parts.size() == 2) {
    if (IsDigits(parts[0])) return std::string(parts[1]);
    if (IsDigits(parts[1])) return std::string(parts[0]);
    return Fail("invalid key name {}, expecting one part to be a number", key);
  }
  return Fail("invalid key name {}, too many parts", key);
}

}  // namespace

bool IsDottedOid(std::string_view key) {
  // The first arc is a single digit, and each further arc needs a dot and at least one digit:
  // 1.2.3 passes, 1.DNS and 10.1 do not.
  if (key.empty() || (key.front() != '1' && key.front() != '2')) return false;
  key.remove_prefix(1);
  while (!key.empty()) {
    if (key.front() != '.') return false;
    key.remove_prefix(1);
    size_t n = 0;
    while (n < key.size() && key[n] >= '0' && key[n] <= '9') ++n;
    if (n == 0) return false;
    key.remove_prefix(n);
  }
  return true;
}

Result<Cnf> ParseCnfText(std::string_view text) {
  MORVELIN_TRY(sections, ReadIni(text));
  Cnf cnf;
  const RawSection& defaults = sections.front();
  for (const RawSection& section : sections) {
    // Indexing creates the entry, so a section without keys still appears in the result.
    CnfSection& out = cnf[std::string(Trim(section.name))];
    for (const auto& [key, raw] : section.keys) {
      std::string value(Trim(Resolve(raw, section, defaults)));
      MORVELIN_TRY(name, NormaliseKey(key));
      out[name].push_back(std::move(value));
    }
  }
  return cnf;
}

Result<Cnf> ParseConfFile(std::istream& in) {
  std::ostringstream text;
  // An empty stream only puts the string stream in its fail state; its text is then empty and
  // parses to a lone DEFAULT.
  text << in.rdbuf();
  return ParseCnfText(text.str());
}

const CnfSection* Cnf::Find(const std::string& section) const {
  auto it = find(section);
  return it == end() ? nullptr : &it->second;
}

std::string Cnf::SectionNameFromDefault(std::string_view key, std::string_view fallback) const {
  if (const CnfSection* defaults = Find(std::string(kDefault))) {
    auto it = defaults->find(std::string(key));
    // Two values, as from req_extensions.1 and req_extensions.2, give no single name, so the
    // fallback is used.
    if (it != defaults->end() && it->second.size() == 1) return it->second.front();
  }
  return std::string(fallback);
}

std::string Cnf::RequestExtensionsSectionName() const { return SectionNameFromDefault("req_extensions", "v3_req"); }

std::optional<CnfSection> Cnf::GetAltNamesSection() const {
  std::string altNames = "alt_names";
  if (const CnfSection* ext = Find(RequestExtensionsSectionName())) {
    auto it = ext->find("subjectAltName");
    if (it != ext->end() && it->second.size() == 1) {
      // "@san" names the section san. If that section does not exist the result is none; alt_names
      // is not tried in its place.
      std::string_view name = it->second.front();
      while (name.starts_with("@")) name.remove_prefix(1);
      altNames = std::string(name);
    }
  }
  const CnfSection* section = Find(altNames);
  if (section == nullptr) return std::nullopt;
  return *section;
}

}  // namespace morvelin::csr_conf_utils
