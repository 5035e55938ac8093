// The JSON syntax scanner and the text-level operations built on it: Valid,
// Compact, Indent and the string encoder.
#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

#include "core/json.h"
#include "core/json_internal.h"
#include "core/strconv.h"

namespace morvelin::json {
namespace detail {

namespace {

// JSON admits just these four bytes as whitespace. The C library's isspace also takes vertical tab
// and form feed, so it can't stand in here.
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

#if defined(__SSE2__)
// The bytes of a block of sixteen that stop a plain run, one bit each.
int StopMask(__m128i b, bool asciiOnly, bool html) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), below = _mm_set1_epi8(0x1f);
  // A byte below 0x20 is its own unsigned minimum with 0x1f.
  __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, backslash));
  // The minimum has to be unsigned: 0xC3 against 0x1f gives 0x1f, so it differs and passes, where
  // a signed comparison would see a negative number and stop on non-ASCII bytes. 0x0a gives 0x0a,
  // is equal and stops.
  stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_min_epu8(b, below), b));
  if (html) {
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('<')),
                                           _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('>')),
                                                        _mm_cmpeq_epi8(b, _mm_set1_epi8('&')))));
  }
  int mask = _mm_movemask_epi8(stop);
  // movemask gathers each byte's top bit, which is set exactly for bytes from 0x80 up, so the
  // non-ASCII test needs no comparison of its own.
  if (asciiOnly) mask |= _mm_movemask_epi8(b);
  return mask;
}
#endif

}  // namespace

// Long strings (base64 values, say) are most of many documents; they are
// taken sixteen bytes at a time, a block holding none of the stop bytes at
// once, and so are the last bytes (a short string's all), in a block filled
// up with plain ones.
size_t PlainStringEnd(std::string_view s, size_t i, bool asciiOnly, bool html) {
#if defined(__SSE2__)
  // A whole block is loaded only where sixteen bytes are left, so the load stays within s. It is
  // the unaligned load because i may be any position.
  while (i + 16 <= s.size()) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // The lowest set bit belongs to the earliest byte: mask 0b101000 gives i + 3. The test for
    // zero comes first because __builtin_ctz has no defined result for 0.
    if (int mask = StopMask(b, asciiOnly, html); mask != 0)
      return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
  if (i < s.size()) {
    char last[16];
    // The filler must be a byte that no combination of the flags stops at. Zeros would count as
    // control bytes and end the run past the real text; with 'a' a set bit can only come from a
    // byte of s.
    std::memset(last, 'a', sizeof last);
    std::memcpy(last, s.data() + i, s.size() - i);
    const int mask = StopMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)), asciiOnly, html);
    return mask != 0 ? i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) : s.size();
  }
  // Reached when the blocks ended exactly at the end of s, or when nothing was left to look at to
  // begin with.
  return i;
#else
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\' || (asciiOnly && c >= 0x80) || (html && (c == '<' || c == '>' || c == '&')))
      break;
    ++i;
  }
  return i;
#endif
}

std::string QuoteChar(unsigned char c) {
  // Both quote characters are answered before Quote is asked, since its escaping is for text
  // between double quotes and the result here stands between single ones.
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  std::string r;
  strconv::AppendRune(r, c);  // a byte shows as the rune of the same value
  std::string q = strconv::Quote(r);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Also zeroes `bytes`, which callers advance themselves, so a scanner used again reports offsets
// from the new document's start.
void Scanner::Reset() {
  step_ = kBeginValue;
  stack_.clear();
  mostDepth_ = 0;
  endTop_ = false;
  failed_ = false;
  errText_.clear();
  errOffset_ = 0;
  bytes = 0;
}

Error Scanner::MakeError() const { return Error::WithPayload(errText_, SyntaxError{errText_, errOffset_}); }

// The state kError is final: Run answers kScanError to each later byte and leaves the first
// message alone. Callers raise `bytes` before Step, so the offset counts the offending byte: in
// `[1 2]` the '2' has index 3 and is reported at 4.
ScanOp Scanner::Fail(unsigned char c, std::string_view context) {
  step_ = kError;
  failed_ = true;
  errText_ = "invalid character " + QuoteChar(c) + " " + std::string(context);
  errOffset_ = bytes;
  return kScanError;
}

// Callers set step_ before calling, so that Fail's kError overrides it when the nesting is too
// deep. The level is pushed before the test: 10000 open levels pass, the 10001st is refused.
ScanOp Scanner::Push(unsigned char c, Parse p, ScanOp success) {
  stack_.push_back(p);
  mostDepth_ = std::max(mostDepth_, stack_.size());
  if (stack_.size() <= kMaxNestingDepth) return success;
  return Fail(c, "exceeded max depth");
}

// The stack must not be empty; Run calls this only after reading its top. Closing the outermost
// container sets endTop_ at once, so a document ending in '}' or ']' is complete without another
// byte.
void Scanner::Pop() {
  stack_.pop_back();
  if (stack_.empty()) {
    step_ = kEndTop;
    endTop_ = true;
  } else {
    step_ = kEndValue;
  }
}

ScanOp Scanner::Eof() {
  // Tested before endTop_, because both can be set: in `1 x` the space ends the value and the 'x'
  // then fails.
  if (failed_) return kScanError;
  if (endTop_) return kScanEnd;
  // A top-level number, word or string is only known to be over at the byte after it, so a space
  // is fed in its place. `12` passes through k1, k0 and kEndValue and sets endTop_. `[1` takes the
  // space without complaint and gets the message below, while `tru` fails on the space itself and
  // keeps that message. The space isn't counted in `bytes`.
  Step(' ');
  if (endTop_) return kScanEnd;
  if (!failed_) {
    failed_ = true;
    errText_ = "unexpected end of JSON input";
    errOffset_ = bytes;
  }
  return kScanError;
}

ScanOp Scanner::Step(unsigned char c) { return Run(step_, c); }

// The state is a parameter so that one state can hand its byte on to another without storing it in
// step_: the ',' after `7` in a list goes from k1 to k0 to kEndValue within one call. A state that
// returns without setting step_ stays where it was.
ScanOp Scanner::Run(State st, unsigned char c) {
  switch (st) {
    case kBeginValueOrEmpty:
      if (IsSpace(c)) return kScanSkipSpace;
      // A ']' is accepted only straight after '['. After a ',' the state is kBeginValue, so `[1,]`
      // fails looking for a value.
      if (c == ']') return Run(kEndValue, c);
      return Run(kBeginValue, c);
    case kBeginValue:
      if (IsSpace(c)) return kScanSkipSpace;
      switch (c) {
        case '{':
          step_ = kBeginStringOrEmpty;
          return Push(c, kObjectKey, kScanBeginObject);
        case '[':
          step_ = kBeginValueOrEmpty;
          return Push(c, kArrayValue, kScanBeginArray);
        case '"':
          step_ = kInString;
          return kScanBeginLiteral;
        case '-':
          step_ = kNeg;
          return kScanBeginLiteral;
        case '0':
          // A leading zero goes to k0, which takes no further digit: in `01` the '1' is handed to
          // kEndValue and refused.
          step_ = k0;
          return kScanBeginLiteral;
        case 't':
          step_ = kT;
          return kScanBeginLiteral;
        case 'f':
          step_ = kF;
          return kScanBeginLiteral;
        case 'n':
          step_ = kN;
          return kScanBeginLiteral;
        default:
          break;
      }
      if (c >= '1' && c <= '9') {
        step_ = k1;
        return kScanBeginLiteral;
      }
      return Fail(c, "looking for beginning of value");
    case kBeginStringOrEmpty:
      if (IsSpace(c)) return kScanSkipSpace;
      if (c == '}') {
        // The '{' pushed kObjectKey, under which kEndValue accepts only ':'. Relabelling the level
        // lets the '}' of an empty object close it.
        stack_.back() = kObjectValue;
        return Run(kEndValue, c);
      }
      return Run(kBeginString, c);
    case kBeginString:
      if (IsSpace(c)) return kScanSkipSpace;
      if (c == '"') {
        step_ = kInString;
        return kScanBeginLiteral;
      }
      return Fail(c, "looking for beginning of object key string");
    case kEndValue: {
      // Only a top-level string, number or word gets here with an empty stack; lists and objects
      // end through Pop.
      if (stack_.empty()) {
        step_ = kEndTop;
        endTop_ = true;
        return Run(kEndTop, c);
      }
      if (IsSpace(c)) {
        // The byte may have been handed on from a number's state, so step_ must be moved here.
        // Left in k1, the number would resume after the space and `[1 2]` would be accepted.
        step_ = kEndValue;
        return kScanSkipSpace;
      }
      switch (stack_.back()) {
        case kObjectKey:
          if (c == ':') {
            stack_.back() = kObjectValue;
            step_ = kBeginValue;
            return kScanObjectKey;
          }
          return Fail(c, "after object key");
        case kObjectValue:
          if (c == ',') {
            stack_.back() = kObjectKey;
            // A key must follow the comma, so the state is not the one that also admits '}':
            // `{"a":1,}` is refused.
            step_ = kBeginString;
            return kScanObjectValue;
          }
          if (c == '}') {
            Pop();
            return kScanEndObject;
          }
          return Fail(c, "after object key:value pair");
        case kArrayValue:
          if (c == ',') {
            step_ = kBeginValue;
            return kScanArrayValue;
          }
          if (c == ']') {
            Pop();
            return kScanEndArray;
          }
          return Fail(c, "after array element");
      }
      return Fail(c, "");
    }
    case kEndTop:
      // The return value stays kScanEnd even when the byte fails. Callers learn of the failure
      // from the next Step, from Eof or from Failed().
      if (!IsSpace(c)) Fail(c, "after top-level value");
      return kScanEnd;
    case kInString:
      if (c == '"') {
        step_ = kEndValue;
        return kScanContinue;
      }
      if (c == '\\') {
        step_ = kInStringEsc;
        return kScanContinue;
      }
      // Bytes from 0x80 up pass through as they are; whether they form valid UTF-8 is not examined
      // here.
      if (c < 0x20) return Fail(c, "in string literal");
      return kScanContinue;
    case kInStringEsc:
      switch (c) {
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
        case '\\':
        case '/':
        case '"':
          step_ = kInString;
          return kScanContinue;
        case 'u':
          step_ = kInStringEscU;
          return kScanContinue;
        default:
          return Fail(c, "in string escape code");
      }
    case kInStringEscU:
    case kInStringEscU1:
    case kInStringEscU12:
    case kInStringEscU123:
      if (IsHex(c)) {
        // The state itself counts the four digits, and the fourth leads back into the string.
        step_ = st == kInStringEscU     ? kInStringEscU1
                : st == kInStringEscU1  ? kInStringEscU12
                : st == kInStringEscU12 ? kInStringEscU123
                                        : kInString;
        return kScanContinue;
      }
      return Fail(c, "in \\u hexadecimal character escape");
    case kNeg:
      if (c == '0') {
        step_ = k0;
        return kScanContinue;
      }
      if (c >= '1' && c <= '9') {
        step_ = k1;
        return kScanContinue;
      }
      return Fail(c, "in numeric literal");
    case k1:
      if (c >= '0' && c <= '9') {
        step_ = k1;
        return kScanContinue;
      }
      // A digit run that ends may go on with '.', 'e' or 'E' or be over, which is just what k0
      // decides.
      return Run(k0, c);
    case k0:
      if (c == '.') {
        step_ = kDot;
        return kScanContinue;
      }
      if (c == 'e' || c == 'E') {
        step_ = kE;
        return kScanContinue;
      }
      return Run(kEndValue, c);
    case kDot:
      if (c >= '0' && c <= '9') {
        step_ = kDot0;
        return kScanContinue;
      }
      return Fail(c, "after decimal point in numeric literal");
    case kDot0:
      if (c >= '0' && c <= '9') return kScanContinue;
      if (c == 'e' || c == 'E') {
        step_ = kE;
        return kScanContinue;
      }
      return Run(kEndValue, c);
    case kE:
      if (c == '+' || c == '-') {
        step_ = kESign;
        return kScanContinue;
      }
      // The sign is optional but a digit is not: `1e5` goes on through kESign, and `1e` followed
      // by ',' fails there.
      return Run(kESign, c);
    case kESign:
      if (c >= '0' && c <= '9') {
        step_ = kE0;
        return kScanContinue;
      }
      return Fail(c, "in exponent of numeric literal");
    case kE0:
      if (c >= '0' && c <= '9') return kScanContinue;
      return Run(kEndValue, c);
    case kT:
    case kTr:
    case kTru:
    case kF:
    case kFa:
    case kFal:
    case kFals:
    case kN:
    case kNu:
    case kNul: {
      struct Lit {
        char want;
        State next;
        const char* word;
      };
      // Indexed by st - kT, so the rows must keep the order of the states from kT to kNul, which
      // must stay next to each other in State. For example, kFal is row 5: it wants 's' and leads
      // to kFals.
      static constexpr Lit kLits[] = {
          {'r', kTr, "true"},   {'u', kTru, "true"},      {'e', kEndValue, "true"},  {'a', kFa, "false"},
          {'l', kFal, "false"}, {'s', kFals, "false"},    {'e', kEndValue, "false"}, {'u', kNu, "null"},
          {'l', kNul, "null"},  {'l', kEndValue, "null"},
      };
      const Lit& l = kLits[st - kT];
      if (c == static_cast<unsigned char>(l.want)) {
        step_ = l.next;
        return kScanContinue;
      }
      return Fail(c, std::string("in literal ") + l.word + " (expecting '" + l.want + "')");
    }
    case kError:
      return kScanError;
  }
  return kScanError;
}

Result<void> CheckValid(std::string_view data, size_t* depth) {
  Scanner s;
  for (size_t i = 0; i < data.size(); ++i) {
    if (s.InPlainString()) {
      // The plain bytes of a string change no state: skip them in one go.
      size_t end = PlainStringEnd(data, i);
      // The skipped bytes still count, so that a later error's offset is the same as if each had
      // been stepped.
      s.bytes += static_cast<int64_t>(end - i);
      i = end;
      if (i == data.size()) break;
    }
    s.bytes++;
    if (s.Step(static_cast<unsigned char>(data[i])) == kScanError) return std::unexpected(s.MakeError());
  }
  // Catches a document cut short, as well as a failure on the last byte after a complete value,
  // which Step reported as kScanEnd.
  if (s.Eof() == kScanError) return std::unexpected(s.MakeError());
  // Stored only on success. A document that is a lone string, number or word gives 0.
  if (depth != nullptr) *depth = s.MostDepth();
  return {};
}

Result<void> AppendCompact(std::string& out, std::string_view src, bool escapeHTML) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t origLen = out.size();
  Scanner s;
  // `start` is the first byte not yet copied. Runs are appended whole when a byte has to be
  // dropped or replaced, and the rest at the end.
  size_t start = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    auto c = static_cast<unsigned char>(src[i]);
    if (escapeHTML && (c == '<' || c == '>' || c == '&')) {
      out.append(src.substr(start, i - start));
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      start = i + 1;
    }
    // U+2028 and U+2029 (E2 80 A8 / E2 80 A9).
    if (escapeHTML && c == 0xE2 && i + 2 < src.size() && static_cast<unsigned char>(src[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(src[i + 2]) & ~1) == 0xA8) {
      out.append(src.substr(start, i - start));
      out += "\\u202";
      out.push_back(kHex[static_cast<unsigned char>(src[i + 2]) & 0xF]);
      // Only the copying skips ahead. The loop still steps all three bytes through the scanner, so
      // state and offsets stay right.
      start = i + 3;
    }
    s.bytes++;
    ScanOp v = s.Step(c);
    // Relies on the order of ScanOp: kScanSkipSpace, kScanEnd and kScanError come last. Spaces
    // after the top-level value arrive as kScanEnd and are dropped like the others.
    if (v >= kScanSkipSpace) {
      if (v == kScanError) break;
      out.append(src.substr(start, i - start));
      start = i + 1;
    }
  }
  if (s.Eof() == kScanError) {
    // `out` may hold text from before the call, so only what this call appended is removed.
    out.resize(origLen);
    return std::unexpected(s.MakeError());
  }
  if (start < src.size()) out.append(src.substr(start));
  return {};
}

namespace {

void Newline(std::string& out, std::string_view prefix, std::string_view indent, int depth) {
  out.push_back('\n');
  out.append(prefix);
  for (int i = 0; i < depth; ++i) out.append(indent);
}

}  // namespace

void IndentStream::Open(std::string& out) {
  if (!needIndent_) return;
  needIndent_ = false;
  // The level is counted even when it gets no line of its own, since the closing bracket takes it
  // off again.
  depth_++;
  if (depth_ <= kMostIndentedLevels) Newline(out, prefix_, indent_, depth_);
}

void IndentStream::Put(char c, std::string& out) {
  // Open comes before `lines` is worked out, because it may raise depth_. A closing bracket skips
  // it, which leaves needIndent_ set for an empty container. With a two-space indent, `[1,[]]`
  // puts `1,` and `[]` on lines of their own, and the last ']' on a line at depth 0.
  if (c != '}' && c != ']') Open(out);
  // Within a list or an object past the deepest indented level, compact.
  const bool lines = depth_ <= kMostIndentedLevels;
  switch (c) {
    case '{':
    case '[':
      // delayed, so that empty containers stay {} and []
      needIndent_ = true;
      out.push_back(c);
      break;
    case ',':
      out.push_back(c);
      if (lines) Newline(out, prefix_, indent_, depth_);
      break;
    case ':':
      out.push_back(c);
      if (lines) out.push_back(' ');
      break;
    case '}':
    case ']':
      // Still set means nothing came after the opening bracket, so depth_ was never raised for
      // this container and must not be lowered.
      if (needIndent_) {
        needIndent_ = false;
      } else {
        // `lines` was taken at the depth of the contents, before this step. A list whose values
        // are at level 33 was written compact, so its bracket stays on the same line although
        // depth_ falls back to 32.
        depth_--;
        if (lines) Newline(out, prefix_, indent_, depth_);
      }
      out.push_back(c);
      break;
    default:
      out.push_back(c);
  }
}

void IndentStream::FeedOwn(std::string_view src, std::string& out) {
  size_t i = 0;
  while (i < src.size()) {
    if (inString_) {
      // A piece may end between a backslash and the byte it escapes, so this state is kept from
      // one Feed to the next. The escaped byte is copied unexamined; otherwise the quote in `\"`
      // would end the string.
      if (escaped_) {
        out.push_back(src[i++]);
        escaped_ = false;
        continue;
      }
      const size_t end = PlainStringEnd(src, i);
      out.append(src.substr(i, end - i));
      i = end;
      if (i == src.size()) break;
      const char c = src[i++];
      out.push_back(c);
      if (c == '\\') escaped_ = true;
      else if (c == '"') inString_ = false;
      continue;
    }
    const char c = src[i++];
    Put(c, out);
    // Set after Put, since the opening quote may be a list's first byte and need its line started.
    if (c == '"') inString_ = true;
  }
}

Result<void> IndentStream::Feed(std::string_view src, std::string& out) {
  if (ownText_) {
    FeedOwn(src, out);
    return {};
  }
  // An earlier piece may have failed, even on its last byte with Step answering kScanEnd; nothing
  // more is written then.
  if (s_.Failed()) return Fail(s_.MakeError());
  for (size_t i = 0; i < src.size(); ++i) {
    if (s_.InPlainString()) {
      size_t end = PlainStringEnd(src, i);
      out.append(src.substr(i, end - i));
      s_.bytes += static_cast<int64_t>(end - i);
      i = end;
      if (i == src.size()) break;
    }
    const char ch = src[i];
    auto c = static_cast<unsigned char>(ch);
    s_.bytes++;
    ScanOp v = s_.Step(c);
    if (v == kScanSkipSpace) continue;
    if (v == kScanError) return Fail(s_.MakeError());
    if (v == kScanContinue) {
      Open(out);
      out.push_back(ch);
      continue;
    }
    // Spaces after the top-level value come as kScanEnd, not kScanSkipSpace, and so are kept in
    // the output, while leading ones are dropped.
    Put(ch, out);
  }
  return {};
}

Result<void> IndentStream::End() {
  if (ownText_) return {};
  if (s_.Eof() == kScanError) return Fail(s_.MakeError());
  return {};
}

Result<void> AppendIndent(std::string& out, std::string_view src, std::string_view prefix, std::string_view indent) {
  const size_t origLen = out.size();
  IndentStream st(prefix, indent);
  auto r = st.Feed(src, out);
  if (r) r = st.End();
  // Feed writes as it goes, so a failure found late, or only by End, leaves partial text to take
  // back.
  if (!r) out.resize(origLen);
  return r;
}

namespace {

// The bytes of a string literal, counted as they would be written.
struct ByteCount {
  // The members mirror those of std::string that the writers below use, so that a length is
  // counted by the same code that writes the text and the two cannot drift apart.
  size_t n = 0;
  size_t size() const { return n; }
  void reserve(size_t) {}
  void push_back(char) { ++n; }
  void append(std::string_view s) { n += s.size(); }
  ByteCount& operator+=(std::string_view s) {
    n += s.size();
    return *this;
  }
};

// The body of a JSON string literal of src (its quotes left out), written
// to out (a std::string, or a ByteCount for its length alone).
template <class Out>
void WriteStringBody(Out& out, std::string_view src, bool escapeHTML) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Bytes from `start` to i need no change and are still to be copied; each escape first flushes
  // them, then moves `start` past itself.
  size_t start = 0;
  size_t i = 0;
  while (i < src.size()) {
    // Printable ASCII but for the quote, the backslash (and with HTML
    // escaping <, > and &) goes as it is.
    i = PlainStringEnd(src, i, true, escapeHTML);
    if (i == src.size()) break;
    auto b = static_cast<unsigned char>(src[i]);
    if (b < 0x80) {
      out.append(src.substr(start, i - start));
      switch (b) {
        case '\\':
        case '"':
          out.push_back('\\');
          out.push_back(static_cast<char>(b));
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
      }
      ++i;
      start = i;
      continue;
    }
    size_t n;
    char32_t r = strconv::DecodeRune(src.substr(i), &n);
    // The length tells a broken byte from a real U+FFFD in the text, which is three bytes long and
    // is kept. Broken bytes are replaced one by one, so two in a row give two escapes.
    if (r == strconv::kRuneError && n == 1) {
      out.append(src.substr(start, i - start));
      out += "\\ufffd";
      i += n;
      start = i;
      continue;
    }
    // These two separators are escaped whatever escapeHTML says, unlike in AppendCompact. The last
    // digit comes from the low four bits: 0x2029 gives 9.
    if (r == 0x2028 || r == 0x2029) {
      out.append(src.substr(start, i - start));
      out += "\\u202";
      out.push_back(kHex[r & 0xF]);
      i += n;
      start = i;
      continue;
    }
    // A valid character only moves i; it is copied later with the run it belongs to.
    i += n;
  }
  out.append(src.substr(start));
}

// A JSON string literal of src, written to out.
template <class Out>
void WriteString(Out& out, std::string_view src, bool escapeHTML) {
  // Room for the text and its two quotes; escapes can make the string grow beyond it.
  out.reserve(out.size() + src.size() + 2);
  out.push_back('"');
  WriteStringBody(out, src, escapeHTML);
  out.push_back('"');
}

}  // namespace

void AppendString(std::string& out, std::string_view src, bool escapeHTML) { WriteString(out, src, escapeHTML); }

void AppendStringBody(std::string& out, std::string_view src, bool escapeHTML) {
  WriteStringBody(out, src, escapeHTML);
}

size_t StringPieceEnd(std::string_view s, size_t from, size_t bytes) {
  // `from` must not be past the end of s, or the subtraction wraps. Comparing what is left, rather
  // than from + bytes, keeps a very large `bytes` from overflowing.
  if (s.size() - from <= bytes) return s.size();
  const size_t end = from + bytes;
  // A character is at most four bytes: one that runs on past `end` starts
  // at most three bytes before it, at a byte that is not a continuation.
  for (size_t cut = end; cut > from && cut + 3 >= end; --cut) {
    if ((static_cast<unsigned char>(s[cut]) & 0xC0) != 0x80) return cut;
  }
  return end;
}

}  // namespace detail

bool Valid(std::string_view data) { return detail::CheckValid(data).has_value(); }

Result<void> Validate(std::string_view data) { return detail::CheckValid(data); }

Result<std::string> Compact(std::string_view data) {
  std::string out;
  MORVELIN_TRY_VOID(detail::AppendCompact(out, data, false));
  return out;
}

Result<std::string> Indent(std::string_view data, std::string_view prefix, std::string_view indent) {
  std::string out;
  MORVELIN_TRY_VOID(detail::AppendIndent(out, data, prefix, indent));
  return out;
}

std::string QuoteString(std::string_view s, bool escapeHTML) {
  std::string out;
  detail::AppendString(out, s, escapeHTML);
  return out;
}

size_t QuotedSize(std::string_view s, bool escapeHTML) {
  detail::ByteCount count;
  // Runs the writer without building any text: a, a double quote and b give 6, for two outer
  // quotes, two letters and a two-byte escape.
  detail::WriteString(count, s, escapeHTML);
  return count.n;
}

}  // namespace morvelin::json
