// The reply token stream as our client reads it: the text of every value
// type, and the replies of a server that lies.
#include "remote/sqldb/mssql/tds_wire.h"

#include <gtest/gtest.h>

#include "fake/tds/tds_tables.h"

namespace morvelin::sqldb::tds {
namespace {

using ::fake::TdsServer;

TEST(TdsReply, EveryTypeReadsAsText) {
  auto r = ParseReply(::fake::EveryTypeReply());
  ASSERT_TRUE(r) << r.error().Message();
  const std::vector<std::optional<std::string>> want = {
      "255", "-12345", "-2147483648", "9223372036854775807", "-12.3400", "314.15", "12.5000", "-3.2500", "1.5", "0.1",
      "1", "caf\xc3\xa9", "\xd0\x9c\xd0\xb8\xd1\x80 ", "Z\xc3\xbcrich \xf0\x9f\x98\x80", "long text",
      std::string("\xde\xad\xbe\xef\x00", 5), "2024-02-29T00:00:00Z", "0001-01-01T13:45:30.123Z",
      "2024-02-29T13:45:30.123Z", "2024-02-29T13:45:30.5+02:00", "2024-02-29T13:45:30.5Z", "2024-02-29T13:45:00Z",
      "6F9619FF-8B86-D011-B42D-00C04FC964FF", std::nullopt};
  ASSERT_EQ(r->rows.size(), 2u);
  ASSERT_EQ(r->rows[0].size(), want.size());
  const auto cols = ::fake::EveryTypeColumns();
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r->columns[i], cols[i].name);
    EXPECT_EQ(r->rows[0][i], want[i]) << cols[i].name;
    EXPECT_EQ(r->rows[1][i], std::nullopt) << cols[i].name;
  }
  EXPECT_EQ(r->affected, 2);
}

// The one row of `reply`: each column's name and the text it must read.
void ExpectOneRow(const std::string& reply, const std::vector<std::pair<std::string, std::string>>& want) {
  auto r = ParseReply(reply);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->rows.size(), 1u);
  ASSERT_EQ(r->rows[0].size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r->columns[i], want[i].first);
    ASSERT_FALSE(want[i].second.empty()) << want[i].first;
    EXPECT_EQ(r->rows[0][i], want[i].second) << want[i].first;
  }
}

// Character data in every collation of the table reads as the text its
// code page's chart gives for its bytes; the Vietnamese sample ends in a
// letter the converter holds back until it is flushed, as varchar, char,
// text and sql_variant.
TEST(TdsReply, EveryCollationReadsInItsCodePage) {
  std::vector<std::pair<std::string, std::string>> want;
  for (const auto& c : ::fake::CollatedColumns()) want.emplace_back(c.name, c.text);
  ExpectOneRow(::fake::CollationsReply(), want);
}

// Vietnamese text reads as the code page's chart gives its bytes, one
// character a byte: a tone mark after its letter stays a character of its
// own, in the order the server holds, never joined with the letter.
TEST(TdsReply, VietnameseReadsAsTheChartGivesItsBytes) {
  const ::fake::Collation vietnamese{"Vietnamese", 0x042a, 0, 1258};
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"\x56\x69\xd2\x74", "V" "i" "\u0309" "t"},  // i, hook above
      {"O\xde\xec", "O\u0303\u0301"},                 // O, tilde, acute
      {"\xd3\xde", "\u00d3\u0303"},                    // O with acute, then a tilde
      {"a\xec\xf2", "a\u0301\u0323"},                 // a, acute, dot below: as sent
      {"\xcc\xf2", "\u0300\u0323"},                    // marks without a letter
      {"\xe2\xec", "\u00e2\u0301"},                    // a with circumflex, acute
  };
  for (const auto& c : cases) {
    std::string type(1, char(0xa7));
    TdsServer::le16(type, 100);
    std::string reply = ::fake::ColumnMetadata({{"v", type + ::fake::CollationBytes(vietnamese), ""}});
    reply += char(0xd1);
    TdsServer::le16(reply, unsigned(c.bytes.size()));
    reply += c.bytes + TdsServer::Done(0x10, 0xc1, 1);
    auto r = ParseReply(reply);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->rows.at(0).at(0), c.text) << c.bytes;
  }
}

// Decimals and money of more digits than a double holds read digit for
// digit.
TEST(TdsReply, WideNumbersReadDigitForDigit) {
  std::vector<std::pair<std::string, std::string>> want;
  for (const auto& c : ::fake::WideNumberColumns()) want.emplace_back(c.column.name, c.exact);
  ExpectOneRow(::fake::WideNumbersReply(), want);
}

// A byte that a code page does not map reads as U+FFFD, and the letter
// held back before it is still there.
TEST(TdsReply, AnUnmappedByteReadsAsAReplacementCharacter) {
  const ::fake::Collation vietnamese{"Vietnamese", 0x042a, 0, 1258}, greek{"Greek", 0x0408, 0, 1253};
  struct Case {
    const ::fake::Collation& collation;
    std::string bytes, text;
  } cases[] = {
      {vietnamese, "ab\x81", "ab\xef\xbf\xbd"},
      {vietnamese, "ab\x81" "cd", "ab\xef\xbf\xbd" "cd"},
      {greek, "\xc1\xaa", "\xce\x91\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    std::string type(1, char(0xa7));
    TdsServer::le16(type, 100);
    std::string reply = ::fake::ColumnMetadata({{"v", type + ::fake::CollationBytes(c.collation), ""}});
    reply += char(0xd1);
    TdsServer::le16(reply, unsigned(c.bytes.size()));
    reply += c.bytes + TdsServer::Done(0x10, 0xc1, 1);
    auto r = ParseReply(reply);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->rows.at(0).at(0), c.text) << c.bytes;
  }
}

TEST(TdsReply, OnlyTheFirstResultSetsRowsAreKept) {
  auto r = ParseReply(::fake::AnswerReply().substr(0, ::fake::AnswerReply().size() - 13) + TdsServer::Done(0x11, 0xc1, 1) +
                      ::fake::EveryTypeReply());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->columns, (std::vector<std::string>{"answer", "label"}));
  ASSERT_EQ(r->rows.size(), 1u);
  EXPECT_EQ(r->rows[0][0], "42");
}

// The DONE tokens' row counts add up to the affected total, up to the
// largest a signed total holds.
TEST(TdsReply, RowCountsAddUpToTheAffectedTotal) {
  const struct {
    std::string reply;
    int64_t affected;
  } cases[] = {
      {TdsServer::Done(0x11, 0xc1, 3) + TdsServer::Done(0x01, 0xc1, 7) + TdsServer::Done(0x10, 0xc1, 4), 7},
      {TdsServer::Done(0x10, 0xc1, 0x7fffffffffffffffull), INT64_MAX},
      {TdsServer::Done(0x11, 0xc1, 0x7ffffffffffffffeull) + TdsServer::Done(0x10, 0xc1, 1), INT64_MAX},
  };
  for (const auto& c : cases) {
    auto r = ParseReply(c.reply);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->affected, c.affected);
  }
}

TEST(TdsReply, AServerThatLiesGetsAClearError) {
  std::string bigPlp = ::fake::ColumnMetadata({{"c", std::string("\xe7\xff\xff\x09\x04\xd0\x00\x34", 8), ""}});
  bigPlp += char(0xd1);
  TdsServer::le64(bigPlp, 0x7fffffff);  // 2 GB announced
  TdsServer::le32(bigPlp, 0x7fffffff);
  bigPlp += "ab";
  std::string longChunk = ::fake::ColumnMetadata({{"c", std::string("\xa7\x10\x00\x09\x04\xd0\x00\x34", 8), ""}});
  longChunk += char(0xd1);
  TdsServer::le16(longChunk, 0xfff0);
  longChunk += "abc";
  const std::string answer = ::fake::AnswerReply();
  std::string overCounted = answer.substr(0, answer.size() - 13) + TdsServer::Done(0x10, 0xc1, 5);
  struct Case {
    const char* name;
    std::string reply;
    std::string err;
  } cases[] = {
      {"truncated metadata", std::string("\x81\x02\x00\x00\x00", 5),
       "malformed reply: truncated column metadata token"},
      {"a row without metadata", std::string("\xd1\x01", 2), "malformed reply: a row without column metadata"},
      {"a 2 GB value", bigPlp, "malformed reply: truncated row token"},
      {"a value longer than sent", longChunk, "malformed reply: truncated row token"},
      {"more rows counted than sent", overCounted, "malformed reply: the server counted 5 rows and sent 1"},
      {"an unknown token", std::string("\x42\x00", 2), "malformed reply: unknown token 0x42"},
      {"an error longer than sent", std::string("\xaa\xff\x7f\x01\x02", 5), "malformed reply: truncated message token"},
      {"a done cut short", std::string("\xfd\x10\x00", 3), "malformed reply: truncated done token"},
      {"a row count past a signed total", TdsServer::Done(0x10, 0xc1, 0x8000000000000000ull),
       "malformed reply: a row count of 9223372036854775808 carries the affected total past 9223372036854775807"},
      {"row counts whose sum passes a signed total",
       TdsServer::Done(0x11, 0xc1, 0x7fffffffffffffffull) + TdsServer::Done(0x10, 0xc1, 1),
       "malformed reply: a row count of 1 carries the affected total past 9223372036854775807"},
      {"an unknown column type", ::fake::ColumnMetadata({{"c", std::string("\x99", 1), ""}}),
       "malformed reply: column \"\" has the unknown type 0x99"},
      {"a time scale of 9", ::fake::ColumnMetadata({{"t", std::string("\x2a\x09", 2), ""}}),
       "malformed reply: time scale 9 of column \"\""},
      {"an int of three bytes",
       ::fake::ColumnMetadata({{"n", std::string("\x26\x04", 2), ""}}) + std::string("\xd1\x03\x01\x02\x03", 5),
       "malformed reply: a value of 3 bytes for column \"n\" of type 0x26"},
  };
  for (const auto& c : cases) {
    auto r = ParseReply(c.reply);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.err) << c.name;
  }
}

// A reply handed to a ReplyReader in packets of `size` bytes: the pull
// counts the bytes it handed over.
struct Packets {
  std::string payload;
  size_t size = 4088;
  size_t at = 0;
  ReplyReader::NextPacket Pull() {
    return [this](std::string* buf) -> Result<bool> {
      const size_t n = std::min(size, payload.size() - at);
      buf->append(payload, at, n);
      at += n;
      return at == payload.size();
    };
  }
};

// A long value comes whole across chunks and packets that split its
// characters anywhere: a unit of UTF-16, a surrogate pair, a code page's
// text, binary bytes; a value announced longer than it is sent fails.
TEST(TdsReplyReader, LongValuesComeWholeAcrossChunksAndPackets) {
  const std::string wide = "caf\u00e9 \U0001F600 \u4e2d\u6587 \U0001F680!";
  std::string row(1, char(0xd1));
  row += ::fake::PlpValue(TdsServer::utf16(wide), 3);
  row += ::fake::PlpValue("caf\xe9 \x80", 2);
  row += ::fake::PlpValue(std::string("\x00\xff\x10", 3), 1);
  const std::string head = ::fake::ColumnMetadata({{"n", ::fake::NvarcharMaxType(), ""},
                                                   {"v", std::string("\xa7\xff\xff", 3) + ::fake::kLatin1GeneralCiAs, ""},
                                                   {"b", std::string("\xa5\xff\xff", 3), ""}});
  for (const size_t size : {size_t{1}, size_t{5}, size_t{4088}}) {
    Packets p{head + row + TdsServer::Done(0x10, 0xc1, 1), size};
    ReplyReader reader(p.Pull());
    ASSERT_TRUE(reader.Start());
    auto got = reader.NextRow();
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_TRUE(*got);
    EXPECT_EQ(**got, (std::vector<std::optional<std::string>>{wide, "caf\u00e9 \u20ac", std::string("\x00\xff\x10", 3)}))
        << "packets of " << size;
    auto end = reader.NextRow();
    ASSERT_TRUE(end) << end.error().Message();
    EXPECT_FALSE(*end);
  }
  std::string shortRow(1, char(0xd1));
  TdsServer::le64(shortRow, 10);
  TdsServer::le32(shortRow, 4);
  shortRow += TdsServer::utf16("ab");
  TdsServer::le32(shortRow, 0);
  Packets p{::fake::ColumnMetadata({{"n", ::fake::NvarcharMaxType(), ""}}) + shortRow + TdsServer::Done(0x10, 0xc1, 1)};
  ReplyReader reader(p.Pull());
  ASSERT_TRUE(reader.Start());
  auto got = reader.NextRow();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "malformed reply: column \"n\" announced 10 bytes and sent 4");
}

// With a byte limit, an nvarchar(max) of 30 MiB is read only a packet
// past the limit: its row comes with the value cut there and the later
// column NULL, and the reply is read no further.
TEST(TdsReplyReader, ALongValueIsReadOnlyAPacketPastTheByteLimit) {
  constexpr size_t kLimit = 10485760;
  const std::string e = TdsServer::utf16("\u00e9");  // two bytes in UTF-16 and in UTF-8
  std::string value;
  value.reserve(30u << 20);
  while (value.size() < (30u << 20)) value += e;
  std::string payload = ::fake::ColumnMetadata({{"V", ::fake::NvarcharMaxType(), ""}, {"n", std::string("\x38", 1), ""}});
  payload += char(0xd1);
  payload += ::fake::PlpValue(value, 8000);
  payload += TdsServer::le(7, 4);
  payload += TdsServer::Done(0x10, 0xc1, 1);
  Packets p{std::move(payload)};
  ReplyReader reader(p.Pull(), {.maxRows = 10000, .maxBytes = kLimit});
  ASSERT_TRUE(reader.Start());
  auto got = reader.NextRow();
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_TRUE(*got);
  const auto& row = **got;
  ASSERT_EQ(row.size(), 2u);
  ASSERT_TRUE(row[0]);
  EXPECT_GT(row[0]->size(), kLimit);
  EXPECT_LE(row[0]->size(), kLimit + 4088);
  EXPECT_EQ(row[0]->substr(0, 4), "\u00e9\u00e9");
  EXPECT_EQ(row[1], std::nullopt);
  EXPECT_LE(p.at, kLimit + 3 * 4088);
  auto next = reader.NextRow();
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().Message(), "the rows passed the limit of 10485760 bytes and were read no further");
  EXPECT_LE(p.at, kLimit + 3 * 4088);

  // The limit counts the rows before: a short value past it ends the read too.
  std::string rows = ::fake::ColumnMetadata({{"t", std::string("\xe7\x40\x1f", 3) + ::fake::kLatin1GeneralCiAs, ""}});
  const std::string text = TdsServer::utf16(std::string(4000, 'y'));
  for (int i = 0; i < 3; ++i) {
    rows += char(0xd1);
    TdsServer::le16(rows, unsigned(text.size()));
    rows += text;
  }
  Packets small{rows + TdsServer::Done(0x10, 0xc1, 3)};
  ReplyReader limited(small.Pull(), {.maxBytes = 6000});
  ASSERT_TRUE(limited.Start());
  for (int i = 0; i < 2; ++i) {
    auto r = limited.NextRow();
    ASSERT_TRUE(r && *r) << i;
    EXPECT_EQ((**r)[0], std::string(4000, 'y'));
  }
  EXPECT_FALSE(limited.NextRow());
}

TEST(TdsReply, LoginAcknowledgementAndEnvironmentChanges) {
  std::string reply;
  reply += std::string("\xe3\x0d\x00\x01", 4) + TdsServer::bvarchar("sales") + TdsServer::bvarchar("");
  reply += std::string("\xad\x0c\x00\x01\x74\x00\x00\x04", 8) + TdsServer::bvarchar("x") + std::string(4, '\0');
  reply += std::string("\xae\x02\x00\x00\x00\x00\xff", 7);
  std::string route(1, '\0');
  TdsServer::le16(route, 11433);
  route += TdsServer::usvarchar("node-2.example");
  std::string values;
  TdsServer::le16(values, unsigned(route.size()));
  values += route;
  TdsServer::le16(values, 0);
  reply += char(0xe3);
  TdsServer::le16(reply, unsigned(values.size() + 1));
  reply += char(20) + values;
  reply += std::string("\xe3\x13\x00\x04", 4) + TdsServer::bvarchar("8000") + TdsServer::bvarchar("4096");
  reply += TdsServer::Done(0, 0, 0);
  auto r = ParseReply(reply);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->loginAck);
  EXPECT_EQ(r->tdsVersion, 0x74000004u);
  EXPECT_TRUE(r->fedAuthAck);
  EXPECT_EQ(r->database, "sales");
  EXPECT_EQ(r->packetSize, 8000u);
  ASSERT_TRUE(r->routing);
  EXPECT_EQ(r->routing->server, "node-2.example");
  EXPECT_EQ(r->routing->port, 11433);
}

TEST(TdsLogin, TheTokenTravelsInTheFederatedAuthenticationFeature) {
  Login7 l;
  l.hostName = "h";
  l.serverName = "db.example";
  l.database = "inventory";
  l.token = "tok\xc3\xa9";
  l.fedAuthEcho = true;
  const std::string m = Login7Message(l);
  auto u16 = [&](size_t at) { return unsigned(uint8_t(m[at]) | (uint8_t(m[at + 1]) << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  EXPECT_EQ(u32(0), m.size());
  EXPECT_EQ(u32(4), 0x74000004u);
  EXPECT_EQ(uint8_t(m[27]) & 0x10, 0x10);
  EXPECT_EQ(u16(42), 0u);  // no user name
  EXPECT_EQ(u16(46), 0u);  // no password
  EXPECT_EQ(Utf8(m.substr(u16(68), 2 * u16(70))), "inventory");
  const size_t feature = u32(u16(56));
  EXPECT_EQ(uint8_t(m[feature]), 0x02);
  EXPECT_EQ(u32(feature + 1), 1u + 4u + 8u);
  EXPECT_EQ(uint8_t(m[feature + 5]), 0x03);  // the security-token library, echoed
  EXPECT_EQ(u32(feature + 6), 8u);
  EXPECT_EQ(m.substr(feature + 10, 8), std::string("t\0o\0k\0\xe9\0", 8));
  EXPECT_EQ(uint8_t(m.back()), 0xff);

  // A server's pre-login nonce goes back after the token.
  l.nonce = std::string(32, 'n');
  const std::string withNonce = Login7Message(l);
  const size_t at = feature;
  EXPECT_EQ(withNonce.size(), m.size() + 32);
  EXPECT_EQ(uint32_t(uint8_t(withNonce[at + 1])), 1u + 4u + 8u + 32u);
  EXPECT_EQ(withNonce.substr(at + 18, 32), l.nonce);
}

TEST(TdsPrelogin, TheServersAnswer) {
  // VERSION, ENCRYPTION on, FEDAUTHREQUIRED, NONCE.
  std::string p = std::string("\x00\x00\x15\x00\x06\x01\x00\x1b\x00\x01\x06\x00\x1c\x00\x01\x07\x00\x1d\x00\x20\xff", 21);
  p += std::string(6, '\0') + "\x01\x01" + std::string(32, 'n');
  auto r = ParsePrelogin(p);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->encryption, kEncryptOn);
  EXPECT_TRUE(r->fedAuthRequired);
  EXPECT_EQ(r->nonce, std::string(32, 'n'));
  struct Case {
    std::string reply, err;
  } cases[] = {
      {std::string("\x00\x00\x05\x00\x00", 5), "malformed pre-login reply: no terminator"},
      {std::string("\x01\x00\x06\x00\x05\xff\x01", 7), "malformed pre-login reply: option 1 out of bounds"},
      {std::string("\x00\x00\x06\x00\x01\xff\x00", 7), "malformed pre-login reply: no encryption option"},
      {std::string("\x07\x00\x06\x00\x01\xff\x00", 7), "malformed pre-login reply: a nonce of 1 bytes"},
  };
  for (const auto& c : cases) {
    auto bad = ParsePrelogin(c.reply);
    ASSERT_FALSE(bad) << c.err;
    EXPECT_EQ(bad.error().Message(), c.err);
  }
}

}  // namespace
}  // namespace morvelin::sqldb::tds
