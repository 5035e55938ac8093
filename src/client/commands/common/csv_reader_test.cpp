#include "client/commands/common/csv_reader.h"

#include <gtest/gtest.h>

namespace morvelin::commands {
namespace {

// Every record joined by "|", records by "\n"; or the error.
std::string ReadAllRecords(std::string_view text) {
  CsvReader r(text);
  std::string out;
  for (;;) {
    auto rec = r.Read();
    if (!rec) return "ERR " + rec.error().Message();
    if (!*rec) return out;
    std::string line;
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
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAllRecords(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace morvelin::commands
