/*
 * Runs CsvReader over in-memory text and compares everything it returns as one flat string.
 * ReadAllRecords stops at the end or at the first error, and an error replaces the records read
 * before it. The cases cover the grammar, the size bound and input longer than one read.
 */
#include "client/commands/common/csv_reader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace morvelin::commands {
namespace {

// Every record joined by "|", records by "\n"; or the error.
std::string ReadAllRecords(const std::string& text, size_t maxRecordBytes = kMaxCsvRecordBytes) {
  std::istringstream in(text);
  CsvReader r(in, maxRecordBytes);
  std::string out;
  for (;;) {
    auto rec = r.Read();
    if (!rec) return "ERR " + rec.error().Message();
    if (!*rec) return out;
    std::string line;
    // The bar goes before each field but the first, so an empty field shows as two adjacent bars.
    for (size_t i = 0; i < (*rec)->size(); ++i) line += (i ? "|" : "") + (**rec)[i];
    out += line + "\n";
  }
}

TEST(CsvReader, StrictRecords) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a,b\n1,2\n", "a|b\n1|2\n"},
      {"a,b\r\n1,2", "a|b\n1|2\n"},
      {"a,b\n\n1,2\n", "a|b\n1|2\n"},
      {"a,b\n\"x,\"\"y\"\"\",\"multi\nline\"\n", "a|b\nx,\"y\"|multi\nline\n"},
      {"a,b\n1,,\n", "ERR record on line 2: wrong number of fields"},
      {"a,b\n1\n", "ERR record on line 2: wrong number of fields"},
      {"a,b\n1,x\"y\n", "ERR parse error on line 2, column 4: bare \" in non-quoted-field"},
      {"a,b\n1,\"x\"y\n", "ERR parse error on line 2, column 6: extraneous or missing \" in quoted-field"},
      {"a,b\n1,\"open\n", "ERR parse error on line 3, column 1: extraneous or missing \" in quoted-field"},
      {"a,,b\n", "a||b\n"},
      // A leading byte-order mark is not part of the first word; elsewhere it is text.
      {"\xEF\xBB\xBFurl,name\n1,2\n", "url|name\n1|2\n"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBFx\"y\n", "ERR parse error on line 1, column 2: bare \" in non-quoted-field"},
      {"a,b\n\xEF\xBB\xBF" "1,2\n", "a|b\n\xEF\xBB\xBF" "1|2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAllRecords(c.in), c.out) << c.in;
}

TEST(CsvReader, ARecordOverTheBoundFailsNamingItsLine) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ab,cd\n12,34\n", "ab|cd\n12|34\n"},  // exactly 5 bytes each
      {"ab,cd\n12,345\n", "ERR record on line 2 is larger than 5 bytes"},
      {"ab,cd\n\n\n\"1\n2\",\"3\"\n", "ERR record on line 4 is larger than 5 bytes"},
      {std::string(100, '\0'), "ERR record on line 1 is larger than 5 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAllRecords(c.in, 5), c.out) << c.in;
}

TEST(CsvReader, RecordsSpanningManyReadsComeWhole) {
  // Fields and doubled quotes cut by the reader's 64 KiB reads.
  std::string expected, text;
  // The sizes lie around the 65536-byte read: with 65535 the comma is the last byte of the first
  // read and the opening quote starts the second. The largest record, about 400 KB, stays under
  // the default bound.
  for (size_t n : {65535u, 65536u, 65537u, 200000u}) {
    const std::string plain(n, 'p');
    std::string quoted;
    for (size_t i = 0; i < n / 2; ++i) quoted += "\"\"";
    text += plain + ",\"" + quoted + "\"\r\n";
    expected += plain + "|" + std::string(n / 2, '"') + "\n";
  }
  EXPECT_EQ(ReadAllRecords(text), expected);
}

}  // namespace
}  // namespace morvelin::commands
