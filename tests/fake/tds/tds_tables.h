// The statement table of the SQL Server tests: a table with a column of
// every type the engine meets (one row of values, one row of NULLs), a
// statement that fails, a second statement for the same session and the
// table of collations (tds_collations.h). The independent client and ours
// run the same statements against TdsServer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fake/tds/tds_collations.h"
#include "fake/tds/tds_server.h"

namespace fake {

inline constexpr const char* kEveryTypeSql = "SELECT * FROM dbo.every_type";
inline constexpr const char* kMissingTableSql = "SELECT * FROM dbo.missing";
inline constexpr const char* kAnswerSql = "SELECT 42 AS answer, N'second' AS label";

struct TdsColumn {
  std::string name;
  std::string typeInfo;  // type byte and its TYPE_INFO
  std::string value;     // the value's bytes with their length prefix
};

// The collation bytes of Latin1_General_CI_AS (code page 1252).
inline const std::string kLatin1GeneralCiAs{char(0x09), char(0x04), char(0xd0), char(0x00), char(0x34)};

inline std::vector<TdsColumn> EveryTypeColumns() {
  using S = TdsServer;
  auto b = [](std::initializer_list<int> bytes) {
    std::string s;
    for (int x : bytes) s += char(x);
    return s;
  };
  constexpr auto le = &S::le;
  auto lenByte = [](const std::string& v) { return char(v.size()) + v; };
  auto lenShort = [&](const std::string& v) { return le(v.size(), 2) + v; };
  const std::string& latin1 = kLatin1GeneralCiAs;
  const std::string cyrillic = b({0x19, 0x04, 0xd0, 0x00, 0x00});  // Cyrillic_General_CI_AS, code page 1251
  // 13:45:30.123 in 10^-n seconds, and 2024-02-29 in days since 0001-01-01.
  const uint64_t t3 = 49530123, t7 = 495301230000ull;
  const std::string date = le(738944, 3);
  const std::string null1(1, '\0');
  std::string plp = le(18, 8) + le(8, 4) + S::utf16("long") + le(10, 4) + S::utf16(" text") + le(0, 4);
  return {
      {"c_tinyint", b({0x26, 1}), lenByte(b({0xff}))},
      {"c_smallint", b({0x26, 2}), lenByte(le(uint16_t(-12345), 2))},
      {"c_int", b({0x26, 4}), lenByte(le(0x80000000u, 4))},
      {"c_bigint", b({0x26, 8}), lenByte(le(9223372036854775807ull, 8))},
      {"c_decimal", b({0x6a, 9, 18, 4}), lenByte(char(0) + le(123400, 8))},
      {"c_numeric", b({0x6c, 5, 5, 2}), lenByte(char(1) + le(31415, 4))},
      {"c_money", b({0x6e, 8}), lenByte(le(0, 4) + le(125000, 4))},
      {"c_smallmoney", b({0x6e, 4}), lenByte(le(uint32_t(-32500), 4))},
      {"c_real", b({0x6d, 4}), lenByte(le(0x3fc00000u, 4))},  // 1.5
      {"c_float", b({0x6d, 8}), lenByte(le(0x3fb999999999999aull, 8))},  // 0.1
      {"c_bit", b({0x68, 1}), lenByte(b({1}))},
      {"c_varchar", b({0xa7, 50, 0}) + latin1, lenShort(b({'c', 'a', 'f', 0xe9}))},
      {"c_char", b({0xaf, 4, 0}) + cyrillic, lenShort(b({0xcc, 0xe8, 0xf0, 0x20}))},
      {"c_nvarchar", b({0xe7, 200, 0}) + latin1, lenShort(S::utf16("Z\xc3\xbcrich \xf0\x9f\x98\x80"))},
      {"c_nvarchar_max", b({0xe7, 0xff, 0xff}) + latin1, plp},
      {"c_varbinary", b({0xa5, 16, 0}), lenShort(b({0xde, 0xad, 0xbe, 0xef, 0x00}))},
      {"c_date", b({0x28}), lenByte(date)},
      {"c_time", b({0x29, 7}), lenByte(le(t7, 5))},
      {"c_datetime2", b({0x2a, 3}), lenByte(le(t3, 4) + date)},
      // 13:45:30.5 at +02:00: stored as 11:45:30.5 UTC.
      {"c_datetimeoffset", b({0x2b, 7}), lenByte(le(423305000000ull, 5) + date + le(120, 2))},
      // 2024-02-29 13:45:30.500: days since 1900 and 300ths of a second.
      {"c_datetime", b({0x6f, 8}), lenByte(le(45349, 4) + le(14859150, 4))},
      {"c_smalldatetime", b({0x6f, 4}), lenByte(le(45349, 2) + le(825, 2))},
      {"c_guid", b({0x24, 16}),
       lenByte(b({0xff, 0x19, 0x96, 0x6f, 0x86, 0x8b, 0x11, 0xd0, 0xb4, 0x2d, 0x00, 0xc0, 0x4f, 0xc9, 0x64, 0xff}))},
      {"c_null", b({0x26, 4}), null1},
  };
}

// Decimals and money with more digits than a double holds, each with the
// text of the value its bytes hold, digit for digit.
struct TdsExactNumber {
  TdsColumn column;
  std::string exact;
};

inline constexpr const char* kWideNumbersSql = "SELECT * FROM dbo.wide_numbers";

inline std::vector<TdsExactNumber> WideNumberColumns() {
  // The magnitude of decimal digits in `n` little-endian bytes.
  auto digitsLe = [](const char* digits, int n) {
    unsigned __int128 v = 0;
    for (const char* p = digits; *p != '\0'; ++p) v = v * 10 + unsigned(*p - '0');
    std::string s;
    for (int i = 0; i < n; ++i) s += char(uint8_t(v >> (8 * i)));
    return s;
  };
  // A decimal(precision, scale): sign (1 positive), then the magnitude.
  auto decimal = [&](const char* name, int precision, int scale, bool positive, const char* digits, const char* exact) {
    const int len = precision <= 9 ? 4 : precision <= 19 ? 8 : precision <= 28 ? 12 : 16;
    const std::string info{char(0x6a), char(len + 1), char(precision), char(scale)};
    const std::string v = char(positive ? 1 : 0) + digitsLe(digits, len);
    return TdsExactNumber{{name, info, char(v.size()) + v}, exact};
  };
  // Money: the 64-bit count of ten-thousandths, its high half first.
  auto money = [](const char* name, int64_t units, const char* exact) {
    const auto u = static_cast<uint64_t>(units);
    std::string v;
    TdsServer::le32(v, uint32_t(u >> 32));
    TdsServer::le32(v, uint32_t(u));
    return TdsExactNumber{{name, std::string{char(0x6e), char(8)}, char(8) + v}, exact};
  };
  return {
      decimal("d_38_4", 38, 4, true, "123456789012345678901234567890123456", "12345678901234567890123456789012.3456"),
      decimal("d_38_0", 38, 0, false, "99999999999999999999999999999999999999",
              "-99999999999999999999999999999999999999"),
      decimal("d_38_38", 38, 38, true, "12345678901234567890123456789012345678",
              "0.12345678901234567890123456789012345678"),
      decimal("d_19_2", 19, 2, false, "12345678901234567", "-123456789012345.67"),
      decimal("d_28_10", 28, 10, true, "1000000000000000000000000001", "100000000000000000.0000000001"),
      money("m_max", INT64_MAX, "922337203685477.5807"),
      money("m_min", INT64_MIN, "-922337203685477.5808"),
      money("m_16", 1234567890123457, "123456789012.3457"),
  };
}

// COLMETADATA of columns.
inline std::string ColumnMetadata(const std::vector<TdsColumn>& cols) {
  std::string o(1, char(0x81));
  TdsServer::le16(o, unsigned(cols.size()));
  for (const auto& c : cols) {
    TdsServer::le32(o, 0);     // user type
    TdsServer::le16(o, 0x09);  // nullable, updatable unknown
    o += c.typeInfo + TdsServer::bvarchar(c.name);
  }
  return o;
}

// The row of the wide numbers.
inline std::string WideNumbersReply() {
  std::vector<TdsColumn> cols;
  for (const auto& n : WideNumberColumns()) cols.push_back(n.column);
  std::string o = ColumnMetadata(cols);
  o += char(0xd1);
  for (const auto& c : cols) o += c.value;
  return o + TdsServer::Done(0x10, 0xc1, 1);
}

// The table: a ROW of values, then an NBCROW of NULLs.
inline std::string EveryTypeReply() {
  const auto cols = EveryTypeColumns();
  std::string o = ColumnMetadata(cols);
  o += char(0xd1);
  for (const auto& c : cols) o += c.value;
  o += char(0xd2);
  std::string bitmap((cols.size() + 7) / 8, '\0');
  for (size_t i = 0; i < cols.size(); ++i) bitmap[i / 8] = char(bitmap[i / 8] | (1 << (i % 8)));
  o += bitmap;
  return o + TdsServer::Done(0x10, 0xc1, 2);
}

inline std::string AnswerReply() {
  std::vector<TdsColumn> cols = {{"answer", std::string("\x26\x04", 2), ""},
                                 {"label", std::string("\xe7\x0c\x00\x09\x04\xd0\x00\x34", 8), ""}};
  std::string o = ColumnMetadata(cols);
  o += char(0xd1);
  o += std::string("\x04\x2a\x00\x00\x00", 5);
  const std::string label = TdsServer::utf16("second");
  TdsServer::le16(o, unsigned(label.size()));
  o += label;
  return o + TdsServer::Done(0x10, 0xc1, 1);
}

// TYPE_INFO of nvarchar(max) in Latin1_General_CI_AS.
inline std::string NvarcharMaxType() { return std::string("\xe7\xff\xff", 3) + kLatin1GeneralCiAs; }

// A PLP value of unknown length, in chunks of at most `chunk` bytes.
inline std::string PlpValue(const std::string& bytes, size_t chunk) {
  std::string o;
  TdsServer::le64(o, ~uint64_t{0} - 1);
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    const std::string piece = bytes.substr(at, chunk);
    TdsServer::le32(o, uint32_t(piece.size()));
    o += piece;
  }
  TdsServer::le32(o, 0);
  return o;
}

// One row of one nvarchar(max) column "V": `bytes` bytes of UTF-16 that
// repeat `unit` (a character's units), announced with their length and
// sent in chunks of 64 KiB as the client reads them, never held whole.
inline TdsServer::Stream OneLongNvarchar(uint64_t bytes, const std::string& unit) {
  TdsServer::Stream st;
  st.head = ColumnMetadata({{"V", NvarcharMaxType(), ""}});
  st.rows = 1;
  constexpr uint64_t kChunk = 64 * 1024;
  std::string chunk;
  while (chunk.size() + unit.size() <= kChunk) chunk += unit;
  st.part = [bytes, chunk](uint64_t, uint64_t k) -> std::string {
    const uint64_t chunks = (bytes + chunk.size() - 1) / chunk.size();
    std::string o;
    if (k == 0) {
      o += char(0xd1);
      TdsServer::le64(o, bytes);
      return o;
    }
    if (k > chunks + 1) return o;
    if (k == chunks + 1) {
      TdsServer::le32(o, 0);
      return o;
    }
    const uint64_t n = std::min<uint64_t>(chunk.size(), bytes - (k - 1) * chunk.size());
    TdsServer::le32(o, uint32_t(n));
    return o + chunk.substr(0, n);
  };
  return st;
}

// Wide text as a server may hold it, decomposed: letters with their marks
// after them (the five tone marks of Vietnamese among them), other
// languages' too. kDecomposedSql answers them in an nvarchar(100) "n"
// and an nvarchar(max) "m", a row each.
inline constexpr const char* kDecomposedSql = "SELECT n, m FROM dbo.decomposed";
inline const std::vector<std::string>& DecomposedTexts() {
  static const std::vector<std::string> texts = {
      "Vi\u0309t",                             // i, hook above
      "Tie\u0302\u0301ng Vie\u0323\u0302t",     // circumflex, acute; dot below, circumflex
      "A\u0301\u0323 a\u0300 o\u0303",           // the tone marks after their letters
      "e\u0301te\u0301 A\u030a",                 // French and Swedish, decomposed
      "\u1100\u1161",                           // Hangul in its jamo
  };
  return texts;
}
inline std::string DecomposedReply() {
  const std::string nvarchar = std::string("\xe7\xc8\x00", 3) + kLatin1GeneralCiAs;  // nvarchar(100)
  std::string o = ColumnMetadata({{"n", nvarchar, ""}, {"m", NvarcharMaxType(), ""}});
  for (const auto& t : DecomposedTexts()) {
    const std::string u = TdsServer::utf16(t);
    o += char(0xd1);
    TdsServer::le16(o, unsigned(u.size()));
    o += u + PlpValue(u, 3);
  }
  return o + TdsServer::Done(0x10, 0xc1, DecomposedTexts().size());
}

inline void AddStatementTable(TdsServer& s) {
  s.replies[kEveryTypeSql] = EveryTypeReply();
  s.replies[kMissingTableSql] = TdsServer::Error(208, 16, "Invalid object name 'dbo.missing'.");
  s.replies[kAnswerSql] = AnswerReply();
  s.replies[kCollationsSql] = CollationsReply();
  s.replies[kPeerCollationsSql] = CollationsReply(true);
  s.replies[kWideNumbersSql] = WideNumbersReply();
  s.replies[kDecomposedSql] = DecomposedReply();
}

}  // namespace fake
