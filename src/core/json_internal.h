// Internals shared by the JSON encoder, decoder and scanner.
#pragma once


#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::json::detail {

// ---- scanner (a byte-at-a-time state machine with encoding/json's texts) ----

// The deepest nesting of lists and objects the scanner admits; a deeper
// document is refused before it is decoded.
inline constexpr size_t kMaxNestingDepth = 10000;

enum ScanOp : uint8_t {
  kScanContinue,      // uninteresting byte
  kScanBeginLiteral,  // end implied by next result != kScanContinue
  kScanBeginObject,
  kScanObjectKey,
  kScanObjectValue,
  kScanEndObject,
  kScanBeginArray,
  kScanArrayValue,
  kScanEndArray,
  kScanSkipSpace,
  kScanEnd,  // top-level value ended before this byte
  kScanError,
};

class Scanner {
 public:
  Scanner() { Reset(); }
  void Reset();
  // Feeds one byte (the caller counts bytes with `bytes`).
  ScanOp Step(unsigned char c);
  // End of input: kScanEnd when a complete value was read.
  ScanOp Eof();
  bool Failed() const { return failed_; }
  const std::string& ErrorText() const { return errText_; }
  int64_t ErrorOffset() const { return errOffset_; }
  Error MakeError() const;
  // Inside a string literal, where every byte but '"', '\\' and control
  // bytes only moves on: callers may skip such runs without stepping.
  bool InPlainString() const { return step_ == kInString; }
  // The deepest nesting of lists and objects seen so far.
  size_t MostDepth() const { return mostDepth_; }

  int64_t bytes = 0;

 private:
  enum State : uint8_t {
    kBeginValue,
    kBeginValueOrEmpty,
    kBeginStringOrEmpty,
    kBeginString,
    kEndValue,
    kEndTop,
    kInString,
    kInStringEsc,
    kInStringEscU,
    kInStringEscU1,
    kInStringEscU12,
    kInStringEscU123,
    kNeg,
    k1,
    k0,
    kDot,
    kDot0,
    kE,
    kESign,
    kE0,
    kT,
    kTr,
    kTru,
    kF,
    kFa,
    kFal,
    kFals,
    kN,
    kNu,
    kNul,
    kError,
  };
  enum Parse : uint8_t { kObjectKey, kObjectValue, kArrayValue };

  ScanOp Run(State st, unsigned char c);
  ScanOp Fail(unsigned char c, std::string_view context);
  ScanOp Push(unsigned char c, Parse p, ScanOp success);
  void Pop();

  State step_ = kBeginValue;
  std::vector<Parse> stack_;
  size_t mostDepth_ = 0;
  bool endTop_ = false;
  bool failed_ = false;
  std::string errText_;
  int64_t errOffset_ = 0;
};

// The end of the run of bytes from i that a string takes as they are: up to
// a '"', a '\\' or a control character (with asciiOnly also a non-ASCII byte,
// with html also '<', '>' and '&').
size_t PlainStringEnd(std::string_view s, size_t i, bool asciiOnly = false, bool html = false);
// The stack a typed document nested `depth` levels deep is decoded on when
// that is deeper than the caller's stack is trusted with: a base for the
// work of one level (a hook, a number's parse, a message) and room for each
// level, at least twice what a level of a record holding its own kind takes
// (the sanitizers' frames are larger).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kDecodeStackPerLevel = size_t{16} << 10;
#else
inline constexpr size_t kDecodeStackPerLevel = size_t{2} << 10;
#endif
inline constexpr size_t kDecodeStackBase = size_t{512} << 10;
// How many values deep (a list held by an Any is two) the encoder walks a
// value on the caller's stack; past that, on a thread of its own (the
// sanitizers' frames are larger).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kEncodeLevelsOnCallersStack = 16;
#else
inline constexpr int kEncodeLevelsOnCallersStack = 64;
#endif
size_t DecodeStackBytes(size_t depth);
// The most values deep a walk by recursion goes (the encoder, the %v text):
// three for each level of the deepest document the decoder admits.
inline constexpr int kMostWalkLevels = 3 * static_cast<int>(kMaxNestingDepth);
// The stack a walk goes on past the levels the caller's stack is trusted
// with (RunOnStackOfItsOwn, core/stack_thread.h): room for every level of
// any walk, the encoder's, the decoder's and the %v text's alike, so that
// one sized stack serves every walk under way on a thread.
inline constexpr size_t kWalkStackBytes = kDecodeStackBase + kMostWalkLevels * kDecodeStackPerLevel;
// Whether a value of kind `k` holds values of its own, so that a walk of it
// may go a level deeper (the encoder's and the %v text's one test of where
// a level begins).
constexpr bool KindNests(reflect::Kind k) {
  using reflect::Kind;
  return k == Kind::List || k == Kind::Map || k == Kind::Pointer || k == Kind::Any || k == Kind::Record;
}
// Syntax check of a whole document; with `depth`, the deepest nesting of
// its lists and objects is stored there.
Result<void> CheckValid(std::string_view data, size_t* depth = nullptr);
// Go's compact, optionally HTML-escaping (used for MarshalJSON output).
Result<void> AppendCompact(std::string& out, std::string_view src, bool escapeHTML);
Result<void> AppendIndent(std::string& out, std::string_view src, std::string_view prefix,
                          std::string_view indent);
// The size of the pieces in which a large document is indented and written
// out (WriteIndent, WriteIndentValue), so that its indented text is never
// held whole.
inline constexpr size_t kIndentPieceBytes = size_t{64} << 10;
// The deepest level whose values have lines of their own in indented text.
// The values of deeper levels are written compact, as the encoder writes
// them, on the line of the value that holds them: indenting costs each line
// its level's indentation, so that a document nested as deep as the
// decoder admits, indented whole, would be thousands of times its size. A
// document of N compact bytes is so printed in less than
// N * (2 + the prefix's and kMostIndentedLevels indentations' bytes).
inline constexpr int kMostIndentedLevels = 32;
// Indents a document handed over in pieces exactly as AppendIndent indents
// it whole: Feed appends each piece's indented text to `out`, End tells
// whether the pieces made one whole, valid document.
// `ownText`: the pieces are the encoder's own compact text, valid and
// without a space outside its strings, which is then indented without
// being checked again.
class IndentStream {
 public:
  IndentStream(std::string_view prefix, std::string_view indent, bool ownText = false)
      : prefix_(prefix), indent_(indent), ownText_(ownText) {}
  Result<void> Feed(std::string_view piece, std::string& out);
  Result<void> End();

 private:
  void FeedOwn(std::string_view piece, std::string& out);
  // Before a value's first byte: a line of its own inside an opened list.
  void Open(std::string& out);
  // A byte outside a string's body, with the lines and spaces around it.
  void Put(char c, std::string& out);

  Scanner s_;
  bool needIndent_ = false;
  int depth_ = 0;
  std::string prefix_, indent_;
  bool ownText_ = false;
  bool inString_ = false, escaped_ = false;  // where FeedOwn's last piece ended
};
// A JSON string literal of s.
void AppendString(std::string& out, std::string_view s, bool escapeHTML);
// The body of that literal alone, without its quotes: the bodies of the
// pieces of s that StringPieceEnd cuts, one after another, are the body of s.
void AppendStringBody(std::string& out, std::string_view s, bool escapeHTML);
// Where the piece of s that starts at `from` ends, taking about `bytes`
// bytes (all that is left when no more): never within a character, so that
// each piece's escaping is that of the same bytes in the whole.
size_t StringPieceEnd(std::string_view s, size_t from, size_t bytes);
// 'x', '\'', '"', '\x01'... as the scanner's messages show a byte.
std::string QuoteChar(unsigned char c);

// ---- record fields as the codec sees them ----

struct FieldInfo {
  std::string name;        // JSON key
  std::string foldedName;  // key for case-insensitive matching
  std::string keyHTML;     // "\"name\":" with HTML escaping
  std::string keyPlain;    // "\"name\":" without
  bool tagged = false;     // name came from the tag
  std::vector<int> index;  // field positions through embedded records
  const reflect::TypeInfo* type = nullptr;
  bool omitEmpty = false;
  bool omitZero = false;
  bool quoted = false;  // ",string"
};

struct RecordFields {
  std::vector<FieldInfo> list;  // in declaration order
};

// The codec's view of a record type, computed once per type (thread-safe).
// `sample` is any value of the type, used when the type has no default.
const RecordFields& FieldsFor(const reflect::TypeInfo* t, void* sample);

// Whether omitempty leaves the value out (Go's isEmptyValue; a record is
// never empty).
bool OmittedAsEmpty(const void* p, const reflect::TypeInfo* t);

// The text of a map key as an object's member name: a text, a whole
// number, or the key type's text form; none where the key has no text.
std::optional<std::string> MapKeyText(const reflect::TypeInfo* kt, const void* k);

// Folds a key for case-insensitive matching (ASCII lower-case).
std::string FoldName(std::string_view s);

// Go's name for a type in messages ("int64", "time.Duration", "Item").
std::string GoTypeName(const reflect::TypeInfo* t);

// The fields of every record of a type, as offsets from its start
// (json_fields.cpp).
struct RecordLayout;

// The fields of one record value, resolved along embedded paths on demand.
class FieldResolver {
 public:
  FieldResolver(const reflect::TypeInfo* t, void* record);
  // The field at `index`, or nullptr when an embedded reference on the way is
  // absent (and `allocate` is false; with allocate it is created).
  void* Resolve(const std::vector<int>& index, bool allocate);

 private:
  struct Level {
    void* ptr;
    const reflect::TypeInfo* type;
    const RecordLayout* layout;           // the type's, where its fields lie within its records
    std::vector<reflect::Field> fields;   // else this record's own
  };
  const Level& LevelAt(void* record, const reflect::TypeInfo* t);
  std::vector<Level> cache_;
  // The record's own layout once a field of its own was asked for, where
  // its fields lie within it (null otherwise).
  bool topKnown_ = false;
  const RecordLayout* top_ = nullptr;
  const reflect::TypeInfo* type_;
  void* record_;
};

}  // namespace morvelin::json::detail
