// Frames and values of the Cassandra native protocol, version 4: the subset
// our client (and the tests' server) speak.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace morvelin::targets::cql {

// A response sets the top bit of the version byte: 0x80 | 0x04 = 0x84.
inline constexpr uint8_t kRequestVersion = 0x04, kResponseVersion = 0x84;
inline constexpr uint8_t kError = 0x00, kStartup = 0x01, kReady = 0x02, kAuthenticate = 0x03, kQuery = 0x07,
                         kResult = 0x08, kAuthChallenge = 0x0e, kAuthResponse = 0x0f, kAuthSuccess = 0x10;
inline constexpr int32_t kResultVoid = 1, kResultRows = 2;
inline constexpr uint16_t kQuorum = 0x0004;
inline constexpr uint8_t kQueryPageSize = 0x04, kQueryPagingState = 0x08;
inline constexpr int32_t kRowsGlobalTableSpec = 0x01, kRowsHasMorePages = 0x02, kRowsNoMetadata = 0x04;
// The protocol's cap on a frame body.
inline constexpr uint32_t kMaxFrameBody = 256u << 20;

// Column type codes.
inline constexpr uint16_t kCustom = 0x00, kAscii = 0x01, kBigint = 0x02, kBlob = 0x03, kBoolean = 0x04,
                          kCounter = 0x05, kDecimal = 0x06, kDouble = 0x07, kFloat = 0x08, kInt = 0x09,
                          kTimestamp = 0x0b, kUuid = 0x0c, kVarchar = 0x0d, kVarint = 0x0e, kTimeuuid = 0x0f,
                          kInet = 0x10, kDate = 0x11, kTime = 0x12, kSmallint = 0x13, kTinyint = 0x14,
                          kList = 0x20, kMap = 0x21, kSet = 0x22, kUdt = 0x30, kTuple = 0x31;

struct Frame {
  uint8_t version = kRequestVersion;
  uint8_t flags = 0;
  int16_t stream = 0;
  uint8_t opcode = 0;
  std::string body;
};

// High byte first, as the protocol's integers are big-endian: 0x1234 goes out as 12 34.
inline void PutShort(std::string& o, uint16_t v) {
  o += static_cast<char>(v >> 8);
  o += static_cast<char>(v & 0xff);
}
inline void PutInt(std::string& o, int32_t v) {
  // The shifts work on an unsigned copy, so a negative value keeps its bit pattern: -1 goes out as
  // ff ff ff ff.
  const auto u = static_cast<uint32_t>(v);
  for (int s = 24; s >= 0; s -= 8) o += static_cast<char>((u >> s) & 0xff);
}
inline void PutString(std::string& o, std::string_view s) {
  PutShort(o, static_cast<uint16_t>(s.size()));
  o += s;
}
inline void PutLongString(std::string& o, std::string_view s) {
  PutInt(o, static_cast<int32_t>(s.size()));
  o += s;
}
inline void PutBytes(std::string& o, const std::optional<std::string>& b) {
  // A null value is length -1 with no bytes after it, which keeps it apart from an empty one,
  // written as length 0.
  if (!b) {
    PutInt(o, -1);
    return;
  }
  PutLongString(o, *b);
}
inline void PutStringMap(std::string& o, const std::map<std::string, std::string>& m) {
  PutShort(o, static_cast<uint16_t>(m.size()));
  for (const auto& [k, v] : m) {
    PutString(o, k);
    PutString(o, v);
  }
}

inline std::string EncodeFrame(const Frame& f) {
  std::string o;
  o += static_cast<char>(f.version);
  o += static_cast<char>(f.flags);
  PutShort(o, static_cast<uint16_t>(f.stream));
  o += static_cast<char>(f.opcode);
  PutInt(o, static_cast<int32_t>(f.body.size()));
  return o + f.body;
}

// Reads one frame through `read` (exactly n bytes, or false).
inline Result<Frame> ReadFrame(const std::function<bool(char*, size_t)>& read) {
  unsigned char h[9];
  if (!read(reinterpret_cast<char*>(h), 9)) return Fail("cassandra: connection closed or timed out");
  Frame f;
  f.version = h[0];
  f.flags = h[1];
  f.stream = static_cast<int16_t>((h[2] << 8) | h[3]);
  f.opcode = h[4];
  // Widening before the shift matters: a bare h[5] would be promoted to int, and 0x80 << 24 does
  // not fit one. Because the result is unsigned, ff ff ff ff counts as too long and not as -1.
  const uint32_t len = (uint32_t{h[5]} << 24) | (uint32_t{h[6]} << 16) | (uint32_t{h[7]} << 8) | h[8];
  // Checked before the resize, so a nine-byte header cannot make the reader allocate up to 4 GiB.
  // The limit is 268435456 bytes, and a body of exactly that size passes.
  if (len > kMaxFrameBody) return Fail("cassandra: frame of {} bytes is over the protocol's limit", len);
  f.body.resize(len);
  if (len > 0 && !read(f.body.data(), len)) return Fail("cassandra: connection closed or timed out");
  return f;
}

// Reads the protocol's notations from a body; any read past the end sets
// ok to false and yields empty values.
class Cursor {
 public:
  // Keeps a view and not a copy, so the body must outlive the cursor.
  explicit Cursor(std::string_view s) : s_(s) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == s_.size(); }
  uint8_t Byte() { return take(1) ? static_cast<uint8_t>(s_[at_ - 1]) : 0; }
  uint16_t Short() {
    if (!take(2)) return 0;
    return static_cast<uint16_t>((static_cast<uint8_t>(s_[at_ - 2]) << 8) | static_cast<uint8_t>(s_[at_ - 1]));
  }
  int32_t Int() {
    if (!take(4)) return 0;
    uint32_t v = 0;
    for (size_t i = at_ - 4; i < at_; ++i) v = (v << 8) | static_cast<uint8_t>(s_[i]);
    return static_cast<int32_t>(v);
  }
  std::string Raw(size_t n) {
    if (!take(n)) return {};
    return std::string(s_.substr(at_ - n, n));
  }
  std::string String() { return Raw(Short()); }
  std::string LongString() {
    const int32_t n = Int();
    // A negative length is malformed here, while Bytes() reads it as null and carries on.
    if (n < 0) {
      ok_ = false;
      return {};
    }
    return Raw(static_cast<size_t>(n));
  }
  std::optional<std::string> Bytes() {
    const int32_t n = Int();
    // No value stands both for a null and for a length that was cut off; only ok() tells the two
    // apart.
    if (!ok_ || n < 0) return std::nullopt;
    return Raw(static_cast<size_t>(n));
  }
  std::map<std::string, std::string> StringMap() {
    std::map<std::string, std::string> m;
    for (uint16_t n = Short(); ok_ && n > 0; --n) {
      std::string k = String();
      m[k] = String();
    }
    return m;
  }

 private:
  // at_ never exceeds s_.size(), so the subtraction cannot wrap, whereas at_ + n could for a huge
  // n. On success at_ has already moved, which is why the readers index backwards from it. Once a
  // take fails, later ones fail too, so a caller may read several fields and test ok() once.
  bool take(size_t n) {
    if (!ok_ || s_.size() - at_ < n) {
      ok_ = false;
      return false;
    }
    at_ += n;
    return true;
  }
  std::string_view s_;
  size_t at_ = 0;
  bool ok_ = true;
};

// A column type with its parameters (element, key and value types).
struct Type {
  uint16_t id = 0;
  // One entry for a list or set, key then value for a map, and one per field for user-defined
  // types and tuples.
  std::vector<Type> params;
  std::string custom;  // class name of a custom type
};

inline void PutType(std::string& o, const Type& t) {
  PutShort(o, t.id);
  if (t.id == kCustom) PutString(o, t.custom);
  for (const auto& p : t.params) PutType(o, p);
}

// Types nested deeper than this are refused (a hostile reply cannot recurse
// without end).
inline constexpr int kMaxTypeDepth = 16;

// Depth starts at 0 and 16 is still read, so 17 levels pass and the next is refused. On a cut body
// Short() gives 0, which is kCustom; that branch then reads nothing and the final c.ok() returns
// false.
inline bool ReadType(Cursor& c, Type* t, int depth = 0) {
  if (depth > kMaxTypeDepth) return false;
  t->id = c.Short();
  switch (t->id) {
    case kCustom:
      t->custom = c.String();
      break;
    case kList:
    case kSet:
      t->params.resize(1);
      return ReadType(c, &t->params[0], depth + 1);
    case kMap:
      t->params.resize(2);
      return ReadType(c, &t->params[0], depth + 1) && ReadType(c, &t->params[1], depth + 1);
    case kUdt: {
      c.String();  // keyspace
      c.String();  // name
      for (uint16_t n = c.Short(); c.ok() && n > 0; --n) {
        c.String();
        t->params.emplace_back();
        // back() stays valid during the recursion, which grows only the new element's own params.
        if (!ReadType(c, &t->params.back(), depth + 1)) return false;
      }
      break;
    }
    case kTuple:
      for (uint16_t n = c.Short(); c.ok() && n > 0; --n) {
        t->params.emplace_back();
        if (!ReadType(c, &t->params.back(), depth + 1)) return false;
      }
      break;
    default:
      break;
  }
  return c.ok();
}

struct Column {
  std::string name;
  Type type;
};

// A RESULT frame's body, as far as a query needs it.
struct Result_ {
  int32_t kind = 0;
  bool hasColumns = false;  // a Rows result carries column descriptions
  std::vector<Column> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::optional<std::string> pagingState;
};

inline Result<Result_> ParseResult(std::string_view body) {
  Cursor c(body);
  Result_ r;
  r.kind = c.Int();
  // For other kinds only the kind is returned, and whatever follows it in the body is left unread.
  if (r.kind != kResultRows) {
    if (!c.ok()) return Fail("cassandra: malformed result");
    return r;
  }
  const int32_t flags = c.Int();
  const int32_t count = c.Int();
  if (!c.ok() || count < 0) return Fail("cassandra: malformed result");
  // The paging state sits between the column count and the column descriptions, so it has to be
  // read at this point for the rest to line up.
  if (flags & kRowsHasMorePages) r.pagingState = c.Bytes();
  if (!(flags & kRowsNoMetadata)) {
    r.hasColumns = true;
    // With this flag one keyspace and table name stands ahead of the columns; without it the pair
    // is repeated before each column's name.
    if (flags & kRowsGlobalTableSpec) {
      c.String();
      c.String();
    }
    for (int32_t i = 0; i < count && c.ok(); ++i) {
      if (!(flags & kRowsGlobalTableSpec)) {
        c.String();
        c.String();
      }
      Column col;
      col.name = c.String();
      if (!ReadType(c, &col.type)) return Fail("cassandra: malformed result");
      r.columns.push_back(std::move(col));
    }
  }
  const int32_t rows = c.Int();
  // Rows without columns carry no bytes: a count of them is refused rather
  // than believed.
  if (!c.ok() || rows < 0 || (count == 0 && rows > 0)) return Fail("cassandra: malformed result");
  // Nothing is reserved from rows or count, so memory grows only with cells really read. A cell
  // takes at least its four length bytes, so a body shorter than its counts claim ends both loops
  // early.
  for (int32_t i = 0; i < rows && c.ok(); ++i) {
    std::vector<std::optional<std::string>> row;
    for (int32_t j = 0; j < count && c.ok(); ++j) row.push_back(c.Bytes());
    r.rows.push_back(std::move(row));
  }
  if (!c.ok()) return Fail("cassandra: malformed result");
  return r;
}

}  // namespace morvelin::targets::cql
