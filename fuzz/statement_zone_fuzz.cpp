// Fuzzes the reader of a MySQL statement's leading SET STATEMENT clause
// (the zone its TIMESTAMP values take). Input: the statement's text, whole.
// Whatever the bytes, the reading ends without reading past them, gives the
// same answer twice, and names a zone only where the text holds it: a
// quoted text (its quotes doubled within) or a plain name set as the value
// of a variable named time_zone, in a clause that begins the text with SET
// STATEMENT and ends at a FOR after the value. A text it cannot read says
// why; one that names no zone gives none. The variables a clause sets hold
// none of the server's reports (session_track_), and time_zone where it
// names a zone. Each text is read for a session that reports its zone and
// for one that reports nothing: they differ only where the text is run by
// EXECUTE (read as its quoted text in the second).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "remote/sqldb/mysql/statement_zone.h"

using morvelin::sqldb::StatementZone;
using morvelin::sqldb::StatementZoneOf;
using morvelin::sqldb::TracksVariable;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `word` stands in `text` at or after `from`, in any case; npos if
// nowhere.
size_t findWord(std::string_view text, std::string_view word, size_t from) {
  for (size_t i = from; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

bool wordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Whether `zone` is written in `text` as a value: quoted by one of the
// three quotes, or as a plain name; after a time_zone and before a FOR.
bool holdsTheZone(std::string_view text, const std::string& zone) {
  std::vector<std::string> forms;
  for (const char q : {'\'', '"', '`'}) {
    std::string f(1, q);
    for (const char c : zone) {
      f += c;
      if (c == q) f += q;
    }
    forms.push_back(f + q);
  }
  bool plain = !zone.empty() && !(zone[0] >= '0' && zone[0] <= '9');
  for (const char c : zone) plain = plain && wordChar(c);
  if (plain) forms.push_back(zone);
  const size_t name = findWord(text, "time_zone", 0);
  if (name == std::string_view::npos) return false;
  for (const std::string& f : forms) {
    for (size_t at = text.find(f, name); at != std::string_view::npos; at = text.find(f, at + 1)) {
      if (findWord(text, "for", at + f.size()) != std::string_view::npos) return true;
    }
  }
  return false;
}

// Whether the text holds SET and, after it, STATEMENT.
bool namesSetStatement(std::string_view text) {
  const size_t set = findWord(text, "set", 0);
  return set != std::string_view::npos && findWord(text, "statement", set + 3) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's length, so that the address checker
  // stops a read past its end.
  auto bytes = std::make_unique<char[]>(size == 0 ? 1 : size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(data[i]);
  const std::string_view text(bytes.get(), size);

  static constexpr std::string_view kReports =
      "autocommit,character_set_client,character_set_connection,character_set_results,time_zone";
  const StatementZone z = StatementZoneOf(text, kReports);
  const StatementZone again = StatementZoneOf(text, kReports);
  const auto same = [](const StatementZone& a, const StatementZone& b) {
    return a.kind == b.kind && a.zone == b.zone && a.why == b.why && a.setStatement == b.setStatement &&
           a.sets == b.sets;
  };
  if (!same(again, z)) __builtin_trap();
  const StatementZone quiet = StatementZoneOf(text, "");
  if (!same(StatementZoneOf(text, ""), quiet)) __builtin_trap();
  // They differ where EXECUTE runs a text, and where a clause of other
  // variables than the zone sets one only the first session reports.
  const bool reportedClause = z.kind == StatementZone::Kind::Unclear &&
                              quiet.kind == StatementZone::Kind::Session && quiet.setStatement;
  if (!same(quiet, z) && !reportedClause && findWord(text, "execute", 0) == std::string_view::npos)
    __builtin_trap();
  if (z.kind == StatementZone::Kind::Own && !same(quiet, z)) __builtin_trap();
  if (quiet.kind != StatementZone::Kind::Unclear && !quiet.why.empty()) __builtin_trap();
  if (quiet.kind == StatementZone::Kind::Unclear && (quiet.why.empty() || !quiet.zone.empty())) __builtin_trap();
  // A clause of the statement's zone alone takes a variable the session
  // reports.
  if (z.kind == StatementZone::Kind::Session)
    for (const std::string& v : z.sets)
      if (TracksVariable(kReports, v)) __builtin_trap();
  // A clause that is read sets no variable of the server's reports, and one
  // that names a zone sets time_zone.
  bool setsTheZone = false;
  for (const std::string& v : z.sets) {
    if (findWord(v, "session_track_", 0) == 0) __builtin_trap();
    setsTheZone = setsTheZone || (v.size() == 9 && findWord(v, "time_zone", 0) == 0);
  }
  if (z.kind != StatementZone::Kind::Unclear && !z.setStatement && !z.sets.empty()) __builtin_trap();
  switch (z.kind) {
    case StatementZone::Kind::Own:
      if (!z.setStatement || !z.why.empty() || !namesSetStatement(text) || !holdsTheZone(text, z.zone) ||
          !setsTheZone)
        __builtin_trap();
      break;
    case StatementZone::Kind::Session:
      if (!z.zone.empty() || !z.why.empty()) __builtin_trap();
      if (z.setStatement && !namesSetStatement(text)) __builtin_trap();
      break;
    case StatementZone::Kind::Unclear:
      if (z.why.empty() || !z.zone.empty()) __builtin_trap();
      break;
  }
  return 0;
}
