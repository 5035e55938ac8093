/*
 * Turns policy values into JSON text and back where plain field mapping is not enough: dotted
 * identifiers, named enumerations and lists stored as objects keyed by identifier. The list code
 * calls the identifier functions for its keys and the JSON library for the entries. The
 * enumeration functions share one table per kind, in which value n is name n - 1.
 */
#include "certificate/hvclient/policy.h"

#include <algorithm>
#include <cctype>

#include "core/json.h"
#include "core/strconv.h"

namespace morvelin::certificate::hvclient {

Result<OID> StringToOID(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // "1.2.840" is read as 1, then 2, then 840, each round cutting off one part and its dot. An
  // empty part, as in "1..2" or an empty text, fails in Atoi, so a successful result has at least
  // one arc.
  OID oid;
  while (true) {
    const size_t dot = text.find('.');
    MORVELIN_TRY(arc, strconv::Atoi(text.substr(0, dot)));
    oid.push_back(arc);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return oid;
}

std::string OIDString(const OID& oid) {
  std::string out;
  for (size_t i = 0; i < oid.size(); ++i) {
    if (i > 0) out.push_back('.');
    out += std::to_string(oid[i]);
  }
  return out;
}

namespace detail {

Result<std::string> MarshalEnum(const EnumTable& table, int64_t value) {
  // Refuses 0 as well, so an unset enumeration has to be left out of the JSON, not written.
  if (value < 1 || value > table.count) return Fail("invalid {} value: {}", table.label, value);
  return json::QuoteString(table.names[static_cast<size_t>(value - 1)]);
}

Result<int64_t> UnmarshalEnum(const EnumTable& table, std::string_view data) {
  std::string text;
  MORVELIN_TRY_VOID(json::Unmarshal(data, text));
  std::string upper = text;
  // The cast to unsigned char on entry matters, because toupper is undefined for negative char
  // values. The error below quotes the text as it was received, not the upper-case copy.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  for (int i = 0; i < table.count; ++i) {
    if (table.names[static_cast<size_t>(i)] == upper) return i + 1;
  }
  return Fail("unknown {} value {}", table.label, strconv::Quote(text));
}

std::string EnumString(const EnumTable& table, int64_t value) {
  if (value < 1 || value > table.count) return std::string(table.fallback);
  return std::string(table.names[static_cast<size_t>(value - 1)]);
}

}  // namespace detail

template <class Entry>
Result<std::string> OIDKeyedList<Entry>::MarshalJSON() const {
  std::string out = "{";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.push_back(',');
    MORVELIN_TRY(member, json::Marshal(entries[i]));
    // The key needs no escaping: it consists of digits, dots and minus signs.
    out += "\"" + OIDString(entries[i].OID) + "\":" + member;
  }
  out.push_back('}');
  return out;
}

template <class Entry>
Result<void> OIDKeyedList<Entry>::UnmarshalJSON(std::string_view data) {
  std::map<std::string, Entry> members;
  MORVELIN_TRY_VOID(json::Unmarshal(data, members));
  std::vector<std::pair<std::string, Entry>> read;
  for (auto& [name, entry] : members) {
    MORVELIN_TRY(oid, StringToOID(name));
    entry.OID = std::move(oid);
    // The sort key is the rewritten identifier, not the raw member name, so blanks around a name
    // do not affect the order.
    read.emplace_back(OIDString(entry.OID), std::move(entry));
  }
  // Order is by text, not by number: "1.10" comes before "1.2".
  std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Reached after every name has been parsed, so a failed read leaves the previous entries in
  // place.
  entries.clear();
  for (auto& [key, entry] : read) entries.push_back(std::move(entry));
  return {};
}

// The member bodies live in this source file, so each entry type needs a line here; a new one
// without it would fail to link.
template struct OIDKeyedList<TypeAndValuePolicy>;
template struct OIDKeyedList<CustomExtensionsPolicy>;

}  // namespace morvelin::certificate::hvclient
