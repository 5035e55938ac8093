#include "targets/mongodb_reply.h"

#include <bson/bson.h>

#include <cstring>
#include <string>

namespace morvelin::targets::mongo {

namespace {

std::unexpected<std::string> fail(std::string why) { return std::unexpected(std::move(why)); }

constexpr int32_t kOpReply = 1, kOpMsg = 2013;
constexpr size_t kHeaderBytes = 16;
// Deeper than any document read from a reply may be, and shallow enough
// for libbson's own walk through it, which nests a call a level.
constexpr int kMaxDepth = 200;

int32_t i32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(BSON_UINT32_FROM_LE(v));
}

// Walks the documents and arrays within `b` (at `at` in the message) no
// deeper than kMaxDepth; libbson's iterator checks each element's bounds.
ReplyCheck walk(const bson_t* b, size_t at, int depth) {
  if (depth > kMaxDepth) return fail("bson: document nested too deeply");
  bson_iter_t it;
  if (!bson_iter_init(&it, b)) return fail("bson: document corrupt at byte " + std::to_string(at));
  while (bson_iter_next(&it)) {
    const uint8_t* data = nullptr;
    uint32_t len = 0, codeLen = 0;
    switch (bson_iter_type(&it)) {
      case BSON_TYPE_DOCUMENT:
        bson_iter_document(&it, &len, &data);
        break;
      case BSON_TYPE_ARRAY:
        bson_iter_array(&it, &len, &data);
        break;
      case BSON_TYPE_CODEWSCOPE:
        bson_iter_codewscope(&it, &codeLen, &len, &data);
        break;
      default:
        continue;
    }
    const size_t childAt = at + static_cast<size_t>(data - bson_get_data(b));
    bson_t child;
    if (!bson_init_static(&child, data, len)) return fail("bson: document corrupt at byte " + std::to_string(childAt));
    if (auto r = walk(&child, childAt, depth + 1); !r) return r;
  }
  if (it.err_off != 0) return fail("bson: document corrupt at byte " + std::to_string(at + it.err_off));
  return {};
}

// The driver reads a batch's documents and passes over anything else.
ReplyCheck checkBatches(const bson_t* reply) {
  bson_iter_t it, cursor, batch;
  if (!bson_iter_init_find(&it, reply, "cursor") || !BSON_ITER_HOLDS_DOCUMENT(&it) ||
      !bson_iter_recurse(&it, &cursor)) {
    return {};
  }
  while (bson_iter_next(&cursor)) {
    if (!BSON_ITER_IS_KEY(&cursor, "firstBatch") && !BSON_ITER_IS_KEY(&cursor, "nextBatch")) continue;
    if (!BSON_ITER_HOLDS_ARRAY(&cursor) || !bson_iter_recurse(&cursor, &batch)) continue;
    while (bson_iter_next(&batch)) {
      if (!BSON_ITER_HOLDS_DOCUMENT(&batch)) return fail("cursor returned a value that is not a document");
    }
  }
  return {};
}

// The document at `pos`, before `end`: its length within the message and
// its final zero byte checked by hand, the rest by libbson. Returns its length.
std::expected<size_t, std::string> checkDocument(const uint8_t* frame, size_t pos, size_t end) {
  if (end - pos < 5) return fail("bson: document cut short");
  const int32_t len = i32(frame + pos);
  if (len < 5 || static_cast<size_t>(len) > end - pos) return fail("bson: document length out of range");
  const auto n = static_cast<size_t>(len);
  if (frame[pos + n - 1] != 0) return fail("bson: document not terminated");
  bson_t b;
  if (!bson_init_static(&b, frame + pos, n)) return fail("bson: document corrupt at byte " + std::to_string(pos));
  if (auto r = walk(&b, pos, 0); !r) return fail(r.error());
  size_t off = 0;
  if (!bson_validate(&b, BSON_VALIDATE_NONE, &off)) return fail("bson: document corrupt at byte " + std::to_string(pos + off));
  if (auto r = checkBatches(&b); !r) return fail(r.error());
  return n;
}

}  // namespace

std::expected<size_t, std::string> ReplyLength(const uint8_t* p) {
  const int32_t length = i32(p);
  if (length < static_cast<int32_t>(kHeaderBytes) || length > kMaxMessageBytes) {
    return fail("message of " + std::to_string(length) + " bytes is out of range");
  }
  return static_cast<size_t>(length);
}

ReplyCheck CheckReply(const uint8_t* frame, size_t n) {
  const int32_t opcode = i32(frame + 12);
  if (opcode == kOpReply) {
    // flags, cursor id, starting from, number returned, the documents.
    if (n < kHeaderBytes + 20) return fail("malformed message");
    const int32_t count = i32(frame + kHeaderBytes + 16);
    int32_t seen = 0;
    for (size_t pos = kHeaderBytes + 20; pos < n; ++seen) {
      auto len = checkDocument(frame, pos, n);
      if (!len) return fail(len.error());
      pos += *len;
    }
    if (seen != count) return fail("malformed message");
    return {};
  }
  if (opcode != kOpMsg) return fail("unexpected operation code " + std::to_string(opcode));
  // Flags (a checksum after the sections when bit 0 is set), then the
  // sections: a server answers with one body section.
  if (n < kHeaderBytes + 5) return fail("malformed message");
  size_t end = n;
  if ((i32(frame + kHeaderBytes) & 1) != 0) {
    if (n < kHeaderBytes + 9) return fail("malformed message");
    end -= 4;
  }
  int bodies = 0;
  for (size_t pos = kHeaderBytes + 4; pos < end; ++bodies) {
    if (frame[pos++] != 0) return fail("malformed message");
    auto len = checkDocument(frame, pos, end);
    if (!len) return fail(len.error());
    pos += *len;
  }
  if (bodies != 1) return fail("malformed message");
  return {};
}

}  // namespace morvelin::targets::mongo
