// The collations a SQL Server sends with character data, and the text a
// client reads from bytes in each: the Windows collations of the server's
// collation list (their locale ids, sort bits included) and the SQL
// collations by sort order id, each with the Windows code page its
// character data is in. A sample of bytes per code page, and the text those
// bytes are in that code page's published chart, byte by byte (the tone
// marks of the Vietnamese sample are characters of their own after their
// letters, as its chart has them).
//
// kCollationsSql answers one row: a varchar column per collation (named
// after it) holding its code page's sample, then the Vietnamese sample as
// char, text and sql_variant, whose last letter a converter that composes
// combining marks holds back. kPeerCollationsSql answers the same row
// without the collations whose locale ids the independent client of the
// tests has no code page for (it reads them in no code page at all).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake/tds/tds_server.h"

namespace fake {

inline constexpr const char* kCollationsSql = "SELECT * FROM dbo.every_collation";
inline constexpr const char* kPeerCollationsSql = "SELECT * FROM dbo.every_collation_the_peer_knows";

struct CodePageSample {
  unsigned codePage;
  std::string bytes;  // in that code page
  std::string text;   // the same characters in UTF-8, byte by byte as the chart gives them
};

inline const std::vector<CodePageSample>& CodePageSamples() {
  static const std::vector<CodePageSample> samples = {
      {437, "caf\x82 \x9b\xe1", "caf\u00e9 \u00a2\u00df"},
      {850, "caf\x82 \x9b\x9d", "caf\u00e9 \u00f8\u00d8"},
      {874, "\xa1\xa2\xa3 \x80", "\u0e01\u0e02\u0e03 \u20ac"},
      {932, "\x93\xfa\x96\x7b", "\u65e5\u672c"},
      {936, "\xd6\xd0\xce\xc4", "\u4e2d\u6587"},
      {949, "\xc7\xd1\xb1\xb9", "\ud55c\uad6d"},
      {950, "\xa4\xa4\xa4\xe5", "\u4e2d\u6587"},
      {1250, "\x8a\xe8\xf8 z", "\u0160\u010d\u0159 z"},
      {1251, "\xcc\xe8\xf0", "\u041c\u0438\u0440"},
      {1252, "caf\xe9 \x80", "caf\u00e9 \u20ac"},
      {1253, "\xc1\xe8\xe7\xed\xe1", "\u0391\u03b8\u03b7\u03bd\u03b1"},
      {1254, "\xd0\xdd\xde\xf0\xfd\xfe", "\u011e\u0130\u015e\u011f\u0131\u015f"},
      {1255, "\xf9\xec\xe5\xed", "\u05e9\u05dc\u05d5\u05dd"},
      {1256, "\xc7\xc8\xca\x81", "\u0627\u0628\u062a\u067e"},
      {1257, "\xc0\xe0\xd0\xf0", "\u0104\u0105\u0160\u0161"},
      // Tone marks after their letters, and two after one.
      {1258, "\xd0\xe3\xf0 \xea\xf4\xf5\xfd Vi\xd2t Vi\xea\xect A\xec\xf2 hello",
       "\u0110\u0103\u0111 \u00ea\u00f4\u01a1\u01b0 Vi\u0309t Vi\u00ea\u0301t A\u0301\u0323 hello"},
  };
  return samples;
}

inline const CodePageSample& SampleOf(unsigned codePage) {
  for (const auto& s : CodePageSamples()) {
    if (s.codePage == codePage) return s;
  }
  static const CodePageSample none{};
  return none;
}

struct Collation {
  std::string name;
  uint32_t lcid = 0;  // the locale id with its sort bits (0 for a SQL collation)
  uint8_t sortId = 0;
  unsigned codePage = 0;
  bool peerKnows = true;  // the independent client has a code page for its locale id
};

inline const std::vector<Collation>& Collations() {
  static const std::vector<Collation> all = {
      // Windows collations (those with a code page; the Unicode-only ones
      // hold no varchar data).
      {"Albanian", 0x041c, 0, 1250},
      {"Arabic", 0x0401, 0, 1256},
      {"Azeri_Cyrillic_100", 0x082c, 0, 1251},
      {"Azeri_Latin_100", 0x042c, 0, 1254},
      {"Bashkir_100", 0x046d, 0, 1251},
      {"Bosnian_Cyrillic_100", 0x201a, 0, 1251},
      {"Bosnian_Latin_100", 0x141a, 0, 1250},
      {"Breton_100", 0x047e, 0, 1252},
      {"Chinese_Hong_Kong_Stroke_90", 0x0c04, 0, 950},
      {"Chinese_PRC", 0x0804, 0, 936},
      {"Chinese_PRC_Stroke", 0x20804, 0, 936},
      {"Chinese_Taiwan_Bopomofo", 0x30404, 0, 950},
      {"Chinese_Taiwan_Stroke", 0x0404, 0, 950},
      {"Corsican_100", 0x0483, 0, 1252},
      {"Croatian", 0x041a, 0, 1250},
      {"Cyrillic_General", 0x0419, 0, 1251},
      {"Czech", 0x0405, 0, 1250},
      {"Danish_Greenlandic_100", 0x046f, 0, 1252, false},
      {"Danish_Norwegian", 0x0406, 0, 1252},
      {"Dari_100", 0x048c, 0, 1256},
      {"Estonian", 0x0425, 0, 1257},
      {"Finnish_Swedish", 0x040b, 0, 1252},
      {"French", 0x040c, 0, 1252},
      {"Frisian_100", 0x0462, 0, 1252},
      {"German_PhoneBook", 0x10407, 0, 1252},
      {"Greek", 0x0408, 0, 1253},
      {"Hebrew", 0x040d, 0, 1255},
      {"Hungarian", 0x040e, 0, 1250},
      {"Hungarian_Technical", 0x1040e, 0, 1250},
      {"Icelandic", 0x040f, 0, 1252},
      {"Japanese", 0x0411, 0, 932},
      {"Japanese_Bushu_Kakusu_100", 0x40411, 0, 932},
      {"Japanese_Unicode", 0x10411, 0, 932},
      {"Kazakh_90", 0x043f, 0, 1251},
      {"Korean_Wansung", 0x0412, 0, 949},
      {"Latin1_General", 0x0409, 0, 1252},
      {"Latvian", 0x0426, 0, 1257},
      {"Lithuanian", 0x0427, 0, 1257},
      {"Macedonian_FYROM_90", 0x042f, 0, 1251},
      {"Maori_100", 0x0481, 0, 1252, false},
      {"Mapudungan_100", 0x047a, 0, 1252},
      {"Mexican_Trad_Spanish", 0x080a, 0, 1252, false},
      {"Modern_Spanish", 0x0c0a, 0, 1252},
      {"Mohawk_100", 0x047c, 0, 1252},
      {"Norwegian_100", 0x0414, 0, 1252},
      {"Persian_100", 0x0429, 0, 1256},
      {"Polish", 0x0415, 0, 1250},
      {"Romanian", 0x0418, 0, 1250},
      {"Romansh_100", 0x0417, 0, 1252},
      {"Sami_Norway_100", 0x043b, 0, 1252},
      {"Sami_Sweden_Finland_100", 0x083b, 0, 1252},
      {"Serbian_Cyrillic_100", 0x0c1a, 0, 1251},
      {"Serbian_Latin_100", 0x081a, 0, 1250},
      {"Slovak", 0x041b, 0, 1250},
      {"Slovenian", 0x0424, 0, 1250},
      {"Tamazight_100", 0x085f, 0, 1252},
      {"Tatar_90", 0x0444, 0, 1251},
      {"Thai", 0x041e, 0, 874},
      {"Traditional_Spanish", 0x040a, 0, 1252},
      {"Turkish", 0x041f, 0, 1254},
      {"Turkmen_100", 0x0442, 0, 1250},
      {"Uighur_100", 0x0480, 0, 1256},
      {"Ukrainian", 0x0422, 0, 1251},
      {"Upper_Sorbian_100", 0x042e, 0, 1252},
      {"Urdu_100", 0x0420, 0, 1256},
      {"Uzbek_Latin_90", 0x0443, 0, 1254},
      {"Vietnamese", 0x042a, 0, 1258},
      {"Welsh_100", 0x0452, 0, 1252},
      {"Yakut_100", 0x0485, 0, 1251},
      // SQL collations: the sort order decides, whatever the locale.
      {"SQL_Latin1_General_CP437_BIN", 0x0409, 30, 437},
      {"SQL_Latin1_General_CP437_CS_AS", 0x0409, 31, 437},
      {"SQL_Latin1_General_CP437_CI_AS", 0x0409, 32, 437},
      {"SQL_Latin1_General_Pref_CP437_CI_AS", 0x0409, 33, 437},
      {"SQL_Latin1_General_CP437_CI_AI", 0x0409, 34, 437},
      {"SQL_Latin1_General_CP850_BIN", 0x0409, 40, 850},
      {"SQL_Latin1_General_CP850_CS_AS", 0x0409, 41, 850},
      {"SQL_Latin1_General_CP850_CI_AS", 0x0409, 42, 850},
      {"SQL_Latin1_General_Pref_CP850_CI_AS", 0x0409, 43, 850},
      {"SQL_Latin1_General_CP850_CI_AI", 0x0409, 44, 850},
      {"SQL_1xCompat_CP850_CI_AS", 0x0409, 49, 850},
      {"SQL_Latin1_General_CP1_CS_AS", 0x0409, 51, 1252},
      {"SQL_Latin1_General_CP1_CI_AS", 0x0409, 52, 1252},
      {"SQL_Latin1_General_Pref_CP1_CI_AS", 0x0409, 53, 1252},
      {"SQL_Latin1_General_CP1_CI_AI", 0x0409, 54, 1252},
      {"SQL_AltDiction_CP850_CS_AS", 0x0409, 55, 850},
      {"SQL_AltDiction_Pref_CP850_CI_AS", 0x0409, 56, 850},
      {"SQL_AltDiction_CP850_CI_AI", 0x0409, 57, 850},
      {"SQL_Scandinavian_Pref_CP850_CI_AS", 0x041d, 58, 850},
      {"SQL_Scandinavian_CP850_CS_AS", 0x041d, 59, 850},
      {"SQL_Scandinavian_CP850_CI_AS", 0x041d, 60, 850},
      {"SQL_AltDiction_CP850_CI_AS", 0x0409, 61, 850},
      {"SQL_Latin1_General_1250_BIN", 0x0405, 80, 1250},
      {"SQL_Latin1_General_CP1250_CS_AS", 0x0405, 81, 1250},
      {"SQL_Latin1_General_CP1250_CI_AS", 0x0405, 82, 1250},
      {"SQL_Czech_CP1250_CS_AS", 0x0405, 83, 1250},
      {"SQL_Czech_CP1250_CI_AS", 0x0405, 84, 1250},
      {"SQL_Hungarian_CP1250_CS_AS", 0x040e, 85, 1250},
      {"SQL_Hungarian_CP1250_CI_AS", 0x040e, 86, 1250},
      {"SQL_Polish_CP1250_CS_AS", 0x0415, 87, 1250},
      {"SQL_Polish_CP1250_CI_AS", 0x0415, 88, 1250},
      {"SQL_Romanian_CP1250_CS_AS", 0x0418, 89, 1250},
      {"SQL_Romanian_CP1250_CI_AS", 0x0418, 90, 1250},
      {"SQL_Croatian_CP1250_CS_AS", 0x041a, 91, 1250},
      {"SQL_Croatian_CP1250_CI_AS", 0x041a, 92, 1250},
      {"SQL_Slovak_CP1250_CS_AS", 0x041b, 93, 1250},
      {"SQL_Slovak_CP1250_CI_AS", 0x041b, 94, 1250},
      {"SQL_Slovenian_CP1250_CS_AS", 0x0424, 95, 1250},
      {"SQL_Slovenian_CP1250_CI_AS", 0x0424, 96, 1250},
      {"SQL_Latin1_General_1251_BIN", 0x0419, 104, 1251},
      {"SQL_Latin1_General_CP1251_CS_AS", 0x0419, 105, 1251},
      {"SQL_Latin1_General_CP1251_CI_AS", 0x0419, 106, 1251},
      {"SQL_Ukrainian_Cp1251_CS_AS", 0x0422, 107, 1251},
      {"SQL_Ukrainian_Cp1251_CI_AS", 0x0422, 108, 1251},
      {"SQL_Latin1_General_1253_BIN", 0x0408, 112, 1253},
      {"SQL_Latin1_General_CP1253_CS_AS", 0x0408, 113, 1253},
      {"SQL_Latin1_General_CP1253_CI_AS", 0x0408, 114, 1253},
      {"SQL_MixDiction_CP1253_CS_AS", 0x0408, 120, 1253},
      {"SQL_AltDiction_CP1253_CS_AS", 0x0408, 121, 1253},
      {"SQL_AltDiction2_CP1253_CS_AS", 0x0408, 122, 1253},
      {"SQL_Latin1_General_CP1253_CI_AI", 0x0408, 124, 1253},
      {"SQL_Latin1_General_1254_BIN", 0x041f, 128, 1254},
      {"SQL_Latin1_General_CP1254_CS_AS", 0x041f, 129, 1254},
      {"SQL_Latin1_General_CP1254_CI_AS", 0x041f, 130, 1254},
      {"SQL_Latin1_General_1255_BIN", 0x040d, 136, 1255},
      {"SQL_Latin1_General_CP1255_CS_AS", 0x040d, 137, 1255},
      {"SQL_Latin1_General_CP1255_CI_AS", 0x040d, 138, 1255},
      {"SQL_Latin1_General_1256_BIN", 0x0401, 144, 1256},
      {"SQL_Latin1_General_CP1256_CS_AS", 0x0401, 145, 1256},
      {"SQL_Latin1_General_CP1256_CI_AS", 0x0401, 146, 1256},
      {"SQL_Latin1_General_1257_BIN", 0x0425, 152, 1257},
      {"SQL_Latin1_General_CP1257_CS_AS", 0x0425, 153, 1257},
      {"SQL_Latin1_General_CP1257_CI_AS", 0x0425, 154, 1257},
      {"SQL_Estonian_CP1257_CS_AS", 0x0425, 155, 1257},
      {"SQL_Estonian_CP1257_CI_AS", 0x0425, 156, 1257},
      {"SQL_Latvian_CP1257_CS_AS", 0x0426, 157, 1257},
      {"SQL_Latvian_CP1257_CI_AS", 0x0426, 158, 1257},
      {"SQL_Lithuanian_CP1257_CS_AS", 0x0427, 159, 1257},
      {"SQL_Lithuanian_CP1257_CI_AS", 0x0427, 160, 1257},
      {"SQL_Danish_Pref_CP1_CI_AS", 0x0406, 183, 1252},
      {"SQL_SwedishPhone_Pref_CP1_CI_AS", 0x041d, 184, 1252},
      {"SQL_SwedishStd_Pref_CP1_CI_AS", 0x041d, 185, 1252},
      {"SQL_Icelandic_Pref_CP1_CI_AS", 0x040f, 186, 1252},
  };
  return all;
}

// The five bytes of a collation: the locale id with its sort bits (20
// bits), the comparison flags (here: ignore case, kana and width; not
// accents, binary or UTF-8) and the version, then the sort id.
inline std::string CollationBytes(const Collation& c) {
  const uint32_t info = (c.lcid & 0xfffff) | 0x00d00000u;
  std::string o;
  TdsServer::le32(o, info);
  return o + char(c.sortId);
}

// A column of the table and its value: its name, TYPE_INFO and value bytes.
struct CollatedColumn {
  std::string name;
  std::string typeInfo;
  std::string value;
  std::string text;  // what a client reads: the code page's chart of its bytes
  unsigned codePage = 0;
};

// The table's columns; only those of the collations the independent client
// knows when peerOnly.
inline std::vector<CollatedColumn> CollatedColumns(bool peerOnly = false) {
  std::vector<CollatedColumn> cols;
  const auto shortLen = [](const std::string& v) {
    std::string o;
    TdsServer::le16(o, unsigned(v.size()));
    return o + v;
  };
  for (const auto& c : Collations()) {
    if (peerOnly && !c.peerKnows) continue;
    const CodePageSample& s = SampleOf(c.codePage);
    std::string type(1, char(0xa7));  // varchar(100)
    TdsServer::le16(type, 100);
    cols.push_back({c.name, type + CollationBytes(c), shortLen(s.bytes), s.text, c.codePage});
  }
  const CodePageSample& vi = SampleOf(1258);
  const std::string coll = CollationBytes({"Vietnamese", 0x042a, 0, 1258});
  {
    std::string type(1, char(0xaf));  // char(n) of exactly the sample's length
    TdsServer::le16(type, unsigned(vi.bytes.size()));
    cols.push_back({"Vietnamese char", type + coll, shortLen(vi.bytes), vi.text, 1258});
  }
  {
    std::string type(1, char(0x23));  // text: its length, collation and table name
    TdsServer::le32(type, 0x7fffffff);
    type += coll;
    type += char(1);
    type += TdsServer::usvarchar("every_collation");
    std::string value(1, char(16));
    value += std::string(16, '\x11');  // the text pointer
    value += std::string(8, '\x22');   // its timestamp
    TdsServer::le32(value, uint32_t(vi.bytes.size()));
    cols.push_back({"Vietnamese text", type, value + vi.bytes, vi.text, 1258});
  }
  {
    std::string type(1, char(0x62));  // sql_variant holding a varchar(100)
    TdsServer::le32(type, 8016);
    std::string inner(1, char(0xa7));
    inner += char(7);  // the properties: the maximum length, then the collation
    TdsServer::le16(inner, 100);
    inner += coll;
    inner += vi.bytes;
    std::string value;
    TdsServer::le32(value, uint32_t(inner.size()));
    cols.push_back({"Vietnamese sql_variant", type, value + inner, vi.text, 1258});
  }
  return cols;
}

// COLMETADATA, one row of the columns' values and its DONE.
inline std::string CollationsReply(const std::vector<CollatedColumn>& cols) {
  std::string o(1, char(0x81));
  TdsServer::le16(o, unsigned(cols.size()));
  for (const auto& c : cols) {
    TdsServer::le32(o, 0);     // user type
    TdsServer::le16(o, 0x09);  // nullable
    o += c.typeInfo + TdsServer::bvarchar(c.name);
  }
  o += char(0xd1);
  for (const auto& c : cols) o += c.value;
  return o + TdsServer::Done(0x10, 0xc1, 1);
}

// The reply of the table.
inline std::string CollationsReply(bool peerOnly = false) { return CollationsReply(CollatedColumns(peerOnly)); }

}  // namespace fake
