// A table of statements for the test listener that covers the column types
// a client reads, NULLs, a result longer than one fetch, row counts, an
// error and a statement longer than one packet. The clients' tests run the
// same table, so their results can be compared.
#pragma once

#include <string>

#include "fake/tns/tns_server.h"

namespace fake::ora {

inline constexpr const char* kTypesQuery = "SELECT * FROM SAMPLE_TYPES";
inline constexpr const char* kNumbersQuery = "SELECT TXT, N FROM SAMPLE_NUMBERS";
inline constexpr const char* kManyRowsQuery = "SELECT ID, TXT, GRP FROM SAMPLE_ROWS";
inline constexpr const char* kNoRowsQuery = "SELECT ID FROM SAMPLE_ROWS WHERE 1 = 0";
inline constexpr const char* kInsert = "INSERT INTO SAMPLE_ROWS VALUES (1, 'x')";
inline constexpr const char* kUpdate = "UPDATE SAMPLE_ROWS SET TXT = 'y'";
inline constexpr const char* kDelete = "DELETE FROM SAMPLE_ROWS";
inline constexpr const char* kMissingTable = "SELECT * FROM NO_SUCH_TABLE";
inline constexpr const char* kLobQuery = "SELECT ID, CL, BL FROM SAMPLE_LOBS";
inline constexpr int kManyRows = 250;

// The numbers of kNumbersQuery, as decimal text.
inline const std::vector<std::string>& SampleNumbers() {
  static const std::vector<std::string> n = {"0",
                                             "1",
                                             "100",
                                             "-12.5",
                                             "0.5",
                                             "-0.001",
                                             "12345678901234567890123456789012345678",
                                             "-99999999999999999999999999999999999999",
                                             "18446744073709551616",
                                             "9223372036854775808",
                                             "3.14159265358979323846264338327950288"};
  return n;
}

inline constexpr const char* kTimesQuery = "SELECT D, TS, TS6, TSZ FROM SAMPLE_TIMES";

// The times of kTimesQuery, from the first year a DATE holds (-4712, before
// the common era) to the last: each value's bytes and the RFC 3339 text of
// the time they hold, to every fraction digit of its column (a DATE, a
// TIMESTAMP(9) and a TIMESTAMP(6), which hold no zone, in UTC, and a
// TIMESTAMP(9) WITH TIME ZONE shown at its offset).
struct SampleTime {
  std::string bytes, text;
};
inline const std::vector<std::vector<SampleTime>>& SampleTimes() {
  static const std::vector<std::vector<SampleTime>> rows = {
      {{Date(-4712, 1, 1), "-4712-01-01T00:00:00Z"},
       {Timestamp(-4712, 1, 1, 12, 0, 0, 1), "-4712-01-01T12:00:00.000000001Z"},
       {Timestamp(-4712, 1, 1, 0, 0, 0, 1000), "-4712-01-01T00:00:00.000001Z"},
       {TimestampTz(-4712, 1, 1, 0, 0, 0, 0, 0, 0), "-4712-01-01T00:00:00.000000000+00:00"}},
      {{Date(-999, 12, 31, 23, 59, 59), "-0999-12-31T23:59:59Z"},
       {Timestamp(-999, 12, 31, 23, 59, 59, 999999999), "-0999-12-31T23:59:59.999999999Z"},
       {Timestamp(-999, 12, 31, 23, 59, 59, 999999000), "-0999-12-31T23:59:59.999999Z"},
       {TimestampTz(-999, 6, 15, 10, 30, 0, 500000000, -5, -30), "-0999-06-15T05:00:00.500000000-05:30"}},
      {{Date(-1, 12, 31), "-0001-12-31T00:00:00Z"},
       {Timestamp(-1, 1, 1, 1, 2, 3, 123456789), "-0001-01-01T01:02:03.123456789Z"},
       {Timestamp(-1, 2, 28, 0, 0, 0, 654321000), "-0001-02-28T00:00:00.654321Z"},
       {TimestampTz(-1, 7, 1, 0, 0, 0, 1, 1, 0), "-0001-07-01T01:00:00.000000001+01:00"}},
      {{Date(1, 1, 1), "0001-01-01T00:00:00Z"},
       {Timestamp(1, 1, 1, 0, 0, 0, 100), "0001-01-01T00:00:00.000000100Z"},
       {Timestamp(1, 1, 1, 0, 0, 0, 10000), "0001-01-01T00:00:00.000010Z"},
       {TimestampTz(1, 1, 1, 12, 0, 0, 0, 0, 0), "0001-01-01T12:00:00.000000000+00:00"}},
      {{Date(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59Z"},
       {Timestamp(9999, 12, 31, 23, 59, 59, 987654321), "9999-12-31T23:59:59.987654321Z"},
       {Timestamp(9999, 12, 31, 23, 59, 59, 999999000), "9999-12-31T23:59:59.999999Z"},
       {TimestampTz(9999, 12, 31, 9, 0, 0, 120000000, 14, 0), "9999-12-31T23:00:00.120000000+14:00"}},
  };
  return rows;
}

// A statement longer than one packet: a query with a long comment.
inline std::string LongStatement() { return "SELECT ID FROM SAMPLE_ROWS /* " + std::string(20000, 'x') + " */"; }

inline void AddSampleStatements(TnsServer& s) {
  using C = TnsServer::Column;
  TnsServer::Statement types;
  types.columns = {C{.name = "V", .type = 1, .size = 20},
                   C{.name = "C", .type = 96, .size = 5},
                   C{.name = "NV", .type = 1, .csfrm = 2, .size = 40},
                   C{.name = "N", .type = 2, .csfrm = 0, .size = 22},
                   C{.name = "BF", .type = 100, .csfrm = 0, .size = 4},
                   C{.name = "BD", .type = 101, .csfrm = 0, .size = 8},
                   C{.name = "D", .type = 12, .csfrm = 0, .size = 7},
                   C{.name = "TS", .type = 180, .csfrm = 0, .scale = 9, .size = 11},
                   C{.name = "TSZ", .type = 181, .csfrm = 0, .scale = 9, .size = 13},
                   C{.name = "R", .type = 23, .csfrm = 0, .size = 16}};
  types.rows.push_back({std::string("alpha"), std::string("ab   "), Utf16(u"Gr\u00fc\u00dfe \u20ac"), Number("-12.5"),
                        BinaryFloat(1.5f), BinaryDouble(-2.25), Date(2024, 2, 29, 13, 45, 30),
                        Timestamp(2024, 2, 29, 13, 45, 30, 123456789),
                        TimestampTz(2024, 2, 29, 11, 45, 30, 500000000, 2, 0), std::string("\x00\xff\x10", 3)});
  types.rows.push_back(std::vector<std::optional<std::string>>(types.columns.size()));
  s.statements[kTypesQuery] = types;

  // LOBs: a small CLOB and BLOB, NULLs, empty ones, and ones whose reads
  // take more than one packet.
  TnsServer::Statement lobs;
  lobs.columns = {C{.name = "ID", .type = 2, .csfrm = 0, .size = 22}, C{.name = "CL", .type = 112, .size = 4000},
                  C{.name = "BL", .type = 113, .csfrm = 0, .size = 4000}};
  lobs.rows.push_back({Number("1"), Utf16(u"a small CLOB: Gr\u00fc\u00dfe \u20ac"), std::string("\x00\x01\xfe\xff blob", 9)});
  lobs.rows.push_back({Number("2"), std::nullopt, std::nullopt});
  lobs.rows.push_back({Number("3"), std::string(), std::string()});
  std::u16string longText;
  std::string longBytes;
  for (int i = 0; i < 6000; ++i) longText += static_cast<char16_t>(i % 7 == 0 ? u'\u00e9' : u'a' + i % 26);
  for (int i = 0; i < 20000; ++i) longBytes += static_cast<char>(i * 7 % 256);
  lobs.rows.push_back({Number("4"), Utf16(longText), longBytes});
  s.statements[kLobQuery] = lobs;

  TnsServer::Statement numbers;
  numbers.columns = {C{.name = "TXT", .type = 1, .size = 50}, C{.name = "N", .type = 2, .csfrm = 0, .size = 22}};
  for (const auto& n : SampleNumbers()) numbers.rows.push_back({n, Number(n)});
  s.statements[kNumbersQuery] = numbers;

  TnsServer::Statement many;
  // GRP repeats for ten rows at a time: the listener leaves the repeats out.
  many.columns = {C{.name = "ID", .type = 2, .csfrm = 0, .size = 22}, C{.name = "TXT", .type = 1, .size = 20},
                  C{.name = "GRP", .type = 1, .size = 20}};
  for (int i = 1; i <= kManyRows; ++i) {
    many.rows.push_back({Number(std::to_string(i)), "row " + std::to_string(i), "group " + std::to_string(i / 10)});
  }
  s.statements[kManyRowsQuery] = many;

  TnsServer::Statement times;
  times.columns = {C{.name = "D", .type = 12, .csfrm = 0, .size = 7},
                   C{.name = "TS", .type = 180, .csfrm = 0, .scale = 9, .size = 11},
                   C{.name = "TS6", .type = 180, .csfrm = 0, .scale = 6, .size = 11},
                   C{.name = "TSZ", .type = 181, .csfrm = 0, .scale = 9, .size = 13}};
  for (const auto& row : SampleTimes()) {
    std::vector<std::optional<std::string>> values;
    for (const auto& v : row) values.push_back(v.bytes);
    times.rows.push_back(std::move(values));
  }
  s.statements[kTimesQuery] = times;

  TnsServer::Statement none;
  none.columns = {C{.name = "ID", .type = 2, .csfrm = 0, .size = 22}};
  s.statements[kNoRowsQuery] = none;
  TnsServer::Statement longOne = none;
  longOne.rows = {{Number("7")}};
  s.statements[LongStatement()] = longOne;

  s.statements[kInsert] = {.rowCount = 1};
  s.statements[kUpdate] = {.rowCount = 250};
  s.statements[kDelete] = {.rowCount = 0};
  s.statements[kMissingTable] = {.errorNumber = 942, .errorText = "ORA-00942: table or view does not exist\n"};
}

}  // namespace fake::ora
