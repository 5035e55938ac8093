// The libjq engine (see jq_engine.h). This file is built into
// libmorvelin_jq.so and into mv_utils_jq_obj; it must call nothing of ours
// that is not inline.
#include "infra/utils/jq_engine.h"
#include "infra/utils/jq_words.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace morvelin::utils::jqengine {
namespace {

std::string JvText(jv v) {  // consumes v
  if (jv_get_kind(v) == JV_KIND_STRING) {
    std::string out(jv_string_value(v), static_cast<size_t>(jv_string_length_bytes(jv_copy(v))));
    jv_free(v);
    return out;
  }
  jv dumped = jv_dump_string(v, 0);
  std::string out = jv_string_value(dumped);
  jv_free(dumped);
  return out;
}

// ---- the wire between the child and the caller ----
//
// Each frame: a mark, its payload's length (8 bytes, host order), the
// payload. Given the expression (its length, 8 bytes, and its bytes), the
// child sends kCompiled once, then, given the input (the same way), a
// kResult for each result and one kFinal; or, in place of any of them,
// kOutOfMemory or kOverMemoryBound.
constexpr char kCompiled = 'C';         // status byte, message
constexpr char kResult = 'R';           // a value (PutValue)
constexpr char kFinal = 'F';            // status byte, message
constexpr char kOutOfMemory = 'M';      // an allocation the system refused
constexpr char kOverMemoryBound = 'B';  // an allocation past the expression's bound
constexpr size_t kFrameHead = 1 + sizeof(uint64_t);
// The caller's byte that keeps a child for the expression it compiled.
constexpr char kKept = 'K';

// The numbers of the input, by their bits: a whole number of a result that
// is none of them is one the expression made (Kind::Whole).
class InputNumbers {
 public:
  void Add(jv v, int depth) {  // borrows v
    if (depth > kMostResultDepth) return;
    switch (jv_get_kind(v)) {
      case JV_KIND_NUMBER:
        bits_.insert(Bits(jv_number_value(v)));
        return;
      case JV_KIND_ARRAY: {
        const int n = jv_array_length(jv_copy(v));
        for (int i = 0; i < n; ++i) {
          jv e = jv_array_get(jv_copy(v), i);
          Add(e, depth + 1);
          jv_free(e);
        }
        return;
      }
      case JV_KIND_OBJECT: {
        for (int it = jv_object_iter(v); jv_object_iter_valid(v, it); it = jv_object_iter_next(v, it)) {
          jv e = jv_object_iter_value(v, it);
          Add(e, depth + 1);
          jv_free(e);
        }
        return;
      }
      default:
        return;
    }
  }
  // A whole number within the doubles' exact integers (2^53), not -0, and
  // not one of the input's.
  bool Made(double d) const {
    constexpr double kMostExact = 9007199254740992.0;
    if (!(d >= -kMostExact && d <= kMostExact) || d != static_cast<double>(static_cast<int64_t>(d))) return false;
    if (d == 0 && std::signbit(d)) return false;
    return !bits_.contains(Bits(d));
  }

 private:
  static uint64_t Bits(double d) {
    uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
  }
  std::unordered_set<uint64_t> bits_;
};

// The value's bytes (the form of jq_engine.h) appended to out; false when
// it is nested deeper than kMostResultDepth (`deep`) or when out would
// grow past `most` bytes (borrows v).
bool PutJv(jv v, int depth, size_t most, const InputNumbers& input, std::string& out, bool& deep) {
  if (depth > kMostResultDepth) {
    deep = true;
    return false;
  }
  if (out.size() > most) return false;
  switch (jv_get_kind(v)) {
    case JV_KIND_TRUE:
      PutKind(out, Kind::True);
      return true;
    case JV_KIND_FALSE:
      PutKind(out, Kind::False);
      return true;
    case JV_KIND_NUMBER: {
      const double d = jv_number_value(v);
      PutNumber(out, input.Made(d) ? Kind::Whole : Kind::Number, d);
      return true;
    }
    case JV_KIND_STRING: {
      const auto n = static_cast<size_t>(jv_string_length_bytes(jv_copy(v)));
      if (n > most - out.size()) return false;
      PutKind(out, Kind::String);
      PutText(out, std::string_view(jv_string_value(v), n));
      return true;
    }
    case JV_KIND_ARRAY: {
      PutKind(out, Kind::Array);
      const int n = jv_array_length(jv_copy(v));
      PutSize(out, static_cast<uint64_t>(n));
      for (int i = 0; i < n; ++i) {
        jv e = jv_array_get(jv_copy(v), i);
        const bool ok = PutJv(e, depth + 1, most, input, out, deep);
        jv_free(e);
        if (!ok) return false;
      }
      return true;
    }
    case JV_KIND_OBJECT: {
      PutKind(out, Kind::Object);
      jv ks = jv_keys_unsorted(jv_copy(v));
      const int n = jv_array_length(jv_copy(ks));
      std::vector<jv> keys;
      keys.reserve(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) keys.push_back(jv_array_get(jv_copy(ks), i));
      jv_free(ks);
      const auto text = [](jv k) {
        return std::string_view(jv_string_value(k), static_cast<size_t>(jv_string_length_bytes(jv_copy(k))));
      };
      std::sort(keys.begin(), keys.end(), [&](jv a, jv b) { return text(a) < text(b); });
      PutSize(out, static_cast<uint64_t>(n));
      bool ok = true;
      for (size_t i = 0; i < keys.size() && ok; ++i) {
        jv val = jv_object_get(jv_copy(v), jv_copy(keys[i]));
        if (text(keys[i]).size() > most - out.size()) {
          ok = false;
        } else {
          PutText(out, text(keys[i]));
          ok = PutJv(val, depth + 1, most, input, out, deep);
        }
        jv_free(val);
      }
      for (jv k : keys) jv_free(k);
      return ok;
    }
    default:
      PutKind(out, Kind::Null);  // null (and jq's invalid, never a result)
      return true;
  }
}

// A status byte and a message, the payload of kCompiled and kFinal.
bool ReadStatus(std::string_view payload, Outcome& out) {
  Reader in(payload);
  char status = 0;
  std::string_view message;
  if (!in.Byte(status) || status < 0 || status > static_cast<char>(Outcome::Status::ResultBound) ||
      !in.Text(message) || !in.Done())
    return false;
  out.status = static_cast<Outcome::Status>(status);
  out.message = std::string(message);
  return true;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReceiveAll(int fd, void* to, size_t n) {
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = ::recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// ---- the child ----

// A value held for as long as it lives.
struct Held {
  explicit Held(jv v) : value(v) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { jv_free(value); }
  jv value;
};

// The descriptors of the child, as it sets them up: its standard input and
// output are /dev/null, its standard error the caller's pipe of its lines,
// 3 the socket to the caller; nothing else is open.
constexpr int kChildSocket = 3;

// What the child compiled and runs; its library state is never torn down,
// as the child ends (also after an allocation failed within the library,
// when the state is no longer sound to tear down).
struct ChildState {
  jq_state* jq = nullptr;
  std::string expression;  // as given: a quote of it in jq's words is the caller's own
  std::vector<std::string> errors;
  // The address space the child began with, and whether its own bound is
  // below what the system grants (so that an allocation refused is the
  // expression's going past it).
  rlim_t base = 0;
  rlim_t granted = RLIM_INFINITY;
  bool ownBound = false;
  // Whether the expression runs with `error` noting what it raises, and
  // the value it raised last (invalid while none).
  bool raisesNoted = false;
  jv raised = jv_invalid();
};
ChildState* gChild = nullptr;

// The processors the parent may run on, as it forked the child (null when
// unknown), set by the forking thread (the child has a copy of that
// thread's alone): the child takes them back as its work begins.
thread_local const cpu_set_t* gAllowed = nullptr;
void OnEveryAllowedProcessor() {
  if (gAllowed != nullptr) (void)::sched_setaffinity(0, sizeof *gAllowed, gAllowed);
}

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// jq's own text of a failure, without the line end its compile errors end with.
void CollectError(void* data, jv msg) {
  static_cast<std::vector<std::string>*>(data)->push_back(WithoutLineEnd(JvText(msg)));
}

// The input callback: the one input is the value the run starts with, so
// `input` and `inputs` find none after it, with jq's own error.
jv NoMoreInputs(jq_state*, void*) { return jv_invalid_with_msg(jv_string("No more inputs")); }

// What the expression runs with ahead of its own text: `error` (of either
// arity) as jq's own, noting each value it raises through `debug` first as
// [kRaiseNote, value]. The name that reaches jq's own `error` is defined
// again after it, as a call of the noting one, so that no text after it
// reaches jq's own but through the builtins that jq defines with it (their
// words are texts of their own and the names of kinds). All on one line:
// `$__loc__` counts the expression's lines alone.
constexpr std::string_view kRaiseNote = "\001raised by error";
constexpr std::string_view kRaiseAlias = "_morvelin_raise";
const std::string& NotingPrelude() {
  static const std::string prelude = [] {
    const std::string alias(kRaiseAlias);
    const std::string note = "\"\\u0001" + std::string(kRaiseNote.substr(1)) + "\"";
    return "def " + alias + "(m): error(m); def error(m): m as $m | ([" + note + ", $m] | debug | empty), " +
           alias + "($m); def error: error(.); def " + alias + "(m): error(m); ";
  }();
  return prelude;
}

// Whether `msg` is a note of the value `error` raises, [kRaiseNote, value]
// (borrows msg).
bool IsRaiseNote(jv msg) {
  if (jv_get_kind(msg) != JV_KIND_ARRAY || jv_array_length(jv_copy(msg)) != 2) return false;
  const Held head(jv_array_get(jv_copy(msg), 0));
  return jv_get_kind(head.value) == JV_KIND_STRING &&
         std::string_view(jv_string_value(head.value),
                          static_cast<size_t>(jv_string_length_bytes(jv_copy(head.value)))) == kRaiseNote;
}

// `debug` passes its input on and writes it on standard error as the jq
// command line does: ["DEBUG:",<its compact JSON>] and a line end, in one
// write. A note of a value `error` raises is kept (`data`, the child's
// state) and never written.
void DebugLine(void* data, jv msg) {
  if (IsRaiseNote(msg)) {
    auto& st = *static_cast<ChildState*>(data);
    jv_free(st.raised);
    st.raised = jv_array_get(msg, 1);
    return;
  }
  jv line = jv_dump_string(JV_ARRAY(jv_string("DEBUG:"), msg), 0);
  std::string text(jv_string_value(line), static_cast<size_t>(jv_string_length_bytes(jv_copy(line))));
  jv_free(line);
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

// An allocation that failed inside jq ends where every other failed
// allocation of the child ends, not with jq's abort.
[[noreturn]] void OutOfMemory(void*) { throw std::bad_alloc(); }

// The address space in use, in bytes; 0 when it cannot be read.
rlim_t AddressSpaceInUse() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const unsigned long long pages = std::strtoull(buf, nullptr, 10);
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Lets the child take `bytes` of address space beyond what it began with,
// or what the system grants where that is less.
void BoundMemory(ChildState& st, uint64_t bytes) {
  if (st.base == 0) return;
  const rlim_t want = bytes > RLIM_INFINITY - st.base ? RLIM_INFINITY : st.base + static_cast<rlim_t>(bytes);
  struct rlimit as {};
  if (::getrlimit(RLIMIT_AS, &as) != 0) return;
  as.rlim_cur = std::min(want, st.granted);
  if (as.rlim_max != RLIM_INFINITY) as.rlim_cur = std::min(as.rlim_cur, as.rlim_max);
  st.ownBound = as.rlim_cur < st.granted;
  (void)::setrlimit(RLIMIT_AS, &as);
}

// Every descriptor at or above `from` closed.
void CloseFrom(int from) {
  if (::close_range(static_cast<unsigned>(from), ~0U, 0) == 0) return;
  struct rlimit nofile {};
  int most = 1 << 16;
  if (::getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_max != RLIM_INFINITY)
    most = static_cast<int>(std::min<rlim_t>(nofile.rlim_max, 1 << 20));
  for (int fd = from; fd < most; ++fd) (void)::close(fd);
}

// Results waiting to be sent: they go in pieces of kSendPiece bytes or
// more, not a system call each, and before any other frame.
constexpr size_t kSendPiece = size_t{64} << 10;
std::string* gUnsent = nullptr;

bool SendUnsent() {
  if (gUnsent == nullptr || gUnsent->empty()) return true;
  const bool sent = SendAll(kChildSocket, *gUnsent);
  gUnsent->clear();
  return sent;
}

bool SendFrame(char mark, std::string_view payload) {
  if (!SendUnsent()) return false;
  std::string frame(1, mark);
  PutText(frame, payload);
  return SendAll(kChildSocket, frame);
}

bool SendStatus(char mark, Outcome::Status status, std::string_view message) {
  // The verdict is the child's last word: its standard error is closed
  // first, so that its caller reads the last line there to its end at once
  // and need not wait for the child's exit.
  if (mark == kFinal) {
    (void)std::fflush(stderr);
    (void)::close(STDERR_FILENO);
  }
  std::string payload(1, static_cast<char>(status));
  PutText(payload, message);
  return SendFrame(mark, payload);
}

// Compiles st.expression into st.jq, run with NotingPrelude where it can
// be: not where the expression names the prelude's own name (it would
// reach a definition the expression does not hold), nor where the prelude
// keeps it from compiling (a directive, which comes first, or a fault of
// the expression: its words are then those of the expression alone).
bool CompileNotingRaises(ChildState& st) {
  st.raisesNoted = false;
  if (!st.expression.contains(kRaiseAlias)) {
    if (jq_compile(st.jq, (NotingPrelude() + st.expression).c_str())) {
      st.raisesNoted = true;
      return true;
    }
    st.errors.clear();
  }
  return jq_compile(st.jq, st.expression.c_str()) != 0;
}

// Compiles into st; the kCompiled frame tells how it went.
bool Compile(ChildState& st, std::string_view expression) {
  st.jq = jq_init();
  if (st.jq == nullptr) {
    SendStatus(kCompiled, Outcome::Status::CompileError, "jq initialisation failed");
    return false;
  }
  jq_set_nomem_handler(st.jq, &OutOfMemory, nullptr);
  jq_set_error_cb(st.jq, &CollectError, &st.errors);
  // Every callback is set: one left unset may be called all the same.
  jq_set_input_cb(st.jq, &NoMoreInputs, nullptr);
  jq_set_debug_cb(st.jq, &DebugLine, &st);
  // No module library: `import` and `include` find no module (unless the
  // directive names a folder of its own), and no search of jq's own
  // folder finds one: a path under /dev/null names no file.
  jq_set_attr(st.jq, jv_string("JQ_LIBRARY_PATH"), jv_array());
  jq_set_attr(st.jq, jv_string("JQ_ORIGIN"), jv_string("/dev/null"));
  st.expression = std::string(expression);
  if (!CompileNotingRaises(st)) {
    SendStatus(kCompiled, Outcome::Status::CompileError,
               st.errors.empty() ? std::string("invalid expression") : st.errors.front());
    return false;
  }
  return SendStatus(kCompiled, Outcome::Status::Ok, "");
}

// What a halted run leaves: nothing (an invalid value) when it ended by
// `halt` (or by `halt_error` with exit code 0), else the value
// `halt_error` gave.
jv HaltMessage(jq_state* jq) {
  jv code = jq_get_exit_code(jq);
  const bool failed = jv_get_kind(code) == JV_KIND_NUMBER && jv_number_value(code) != 0;
  jv_free(code);
  jv msg = jq_get_error_message(jq);
  if (!failed || !jv_is_valid(msg)) {
    jv_free(msg);
    return jv_invalid();
  }
  return msg;
}

// jq's text of a regular expression whose library could not allocate.
constexpr std::string_view kRegexOutOfMemory = "Regex failure: fail to memory allocation";

// The deepest nesting of the JSON text's lists and objects (its strings'
// bytes skipped).
uint64_t NestingOf(std::string_view json) {
  uint64_t depth = 0, deepest = 0;
  bool inText = false, escaped = false;
  for (const char c : json) {
    if (inText) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inText = false;
      }
      continue;
    }
    if (c == '"') {
      inText = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// The deepest input libjq's parser reads (its MAX_PARSING_DEPTH).
constexpr uint64_t kJqParsingDepth = 256;

// Why libjq refused the input, in words of its kind alone: libjq's own
// text repeats the whole input after what it refused.
std::string InputRefusal(std::string_view json) {
  if (const uint64_t depth = NestingOf(json); depth > kJqParsingDepth)
    return "the data is nested " + std::to_string(depth) + " levels deep, deeper than jq reads (" +
           std::to_string(kJqParsingDepth) + ")";
  return "jq cannot read the data as JSON";
}

// What `error` raised or `halt_error` halted with (by: "failed" or
// "halted"), in the words that reach standard error: a text the
// expression writes as a string literal, the whole message, as it is (the
// expression's own words), and a value made of its words alone as jq
// writes it in JSON (`error({"code": 1})`); any other value by its kind
// and size alone, whatever made it, as it may be made of what was read.
std::string RaisedWords(std::string_view by, jv message, std::string_view expression) {  // borrows message
  const std::string text = JvText(jv_copy(message));
  const jqwords::ExpressionWords words(expression);
  if (jv_get_kind(message) == JV_KIND_STRING && text.size() <= jqwords::kMostWords && words.HoldsLiteral(text))
    return text;
  if (jv_get_kind(message) != JV_KIND_STRING) {
    if (auto own = jqwords::OwnValue(message, words); own && own->size() <= jqwords::kMostWords) return *own;
  }
  std::string kind;
  switch (jv_get_kind(message)) {
    case JV_KIND_STRING:
      kind = "a string";
      break;
    case JV_KIND_NUMBER:
      kind = "a number";
      break;
    case JV_KIND_ARRAY:
      kind = "an array";
      break;
    case JV_KIND_OBJECT:
      kind = "an object";
      break;
    case JV_KIND_TRUE:
    case JV_KIND_FALSE:
      kind = "a boolean";
      break;
    default:
      kind = "null";
      break;
  }
  return "the expression " + std::string(by) + " with " + kind + " of " + std::to_string(text.size()) +
         " bytes, none of its own texts (left out)";
}

// Runs the compiled expression over the input, each result sent as it
// comes; the kFinal frame ends it.
void RunOver(ChildState& st, const std::string& json, const Limits& limits) {
  if (json.size() > static_cast<size_t>(INT_MAX)) {
    SendStatus(kFinal, Outcome::Status::InputError, "the input is larger than jq reads");
    return;
  }
  jv input = jv_parse_sized(json.data(), static_cast<int>(json.size()));
  if (!jv_is_valid(input)) {
    // jq's words repeat the whole text they could not read: never sent.
    jv_free(input);
    SendStatus(kFinal, Outcome::Status::InputError, InputRefusal(json));
    return;
  }
  InputNumbers numbers;
  numbers.Add(input, 0);
  jq_start(st.jq, input, 0);
  std::string unsent;
  gUnsent = &unsent;
  struct Unset {
    ~Unset() { gUnsent = nullptr; }
  } unset;
  for (;;) {
    jv r = jq_next(st.jq);
    if (!jv_is_valid(r)) {
      if (jv_invalid_has_msg(jv_copy(r))) {
        const Held message(jv_invalid_get_msg(r));
        // What `error` raised last, or (where it could not be noted) any
        // failure, is told by RaisedWords; jq's own words by their format
        // (jqwords::Told).
        if (!st.raisesNoted ||
            (jv_is_valid(st.raised) && jv_equal(jv_copy(message.value), jv_copy(st.raised)))) {
          SendStatus(kFinal, Outcome::Status::RuntimeError,
                     RaisedWords("failed", message.value, st.expression));
          return;
        }
        const std::string words = JvText(jv_copy(message.value));
        // The regular expressions' library says its failed allocation as
        // an error of the expression: it is the allocation failure it is.
        if (words == kRegexOutOfMemory) throw std::bad_alloc();
        SendStatus(kFinal, Outcome::Status::RuntimeError, jqwords::Told(words, st.expression));
        return;
      }
      jv_free(r);
      const Held halted(jq_halted(st.jq) ? HaltMessage(st.jq) : jv_invalid());
      if (jv_is_valid(halted.value)) {
        SendStatus(kFinal, Outcome::Status::RuntimeError,
                   WithoutLineEnd(RaisedWords("halted", halted.value, st.expression)));
      } else {
        SendStatus(kFinal, Outcome::Status::Ok, "");
      }
      return;
    }
    const bool null = jv_get_kind(r) == JV_KIND_NULL;
    // A long text is sent from jq's own string, not copied beside it.
    if (jv_get_kind(r) == JV_KIND_STRING) {
      const auto n = static_cast<uint64_t>(jv_string_length_bytes(jv_copy(r)));
      if (n >= kSendPiece) {
        const uint64_t payload = 1 + sizeof(uint64_t) + n;
        if (payload > limits.resultBytes) {
          jv_free(r);
          SendStatus(kFinal, Outcome::Status::ResultBound, "");
          return;
        }
        std::string head(1, kResult);
        PutSize(head, payload);
        PutKind(head, Kind::String);
        PutSize(head, n);
        const bool sent = SendUnsent() && SendAll(kChildSocket, head) &&
                          SendAll(kChildSocket, std::string_view(jv_string_value(r), static_cast<size_t>(n)));
        jv_free(r);
        if (!sent) return;
        continue;
      }
    }
    // One result is at most what the caller may hold.
    const size_t start = unsent.size();
    unsent += kResult;
    PutSize(unsent, 0);
    bool deep = false;
    const size_t most = start + kFrameHead + limits.resultBytes;
    const bool within = PutJv(r, 0, most, numbers, unsent, deep);
    jv_free(r);
    if (deep || !within || unsent.size() > most) {
      unsent.resize(start);
      if (deep) {
        SendStatus(kFinal, Outcome::Status::RuntimeError,
                   "a result nested deeper than " + std::to_string(kMostResultDepth) + " levels");
      } else {
        SendStatus(kFinal, Outcome::Status::ResultBound, "");
      }
      return;
    }
    const uint64_t n = unsent.size() - start - kFrameHead;
    std::memcpy(unsent.data() + start + 1, &n, sizeof n);
    if (null) {  // the caller stops at the first null anyway
      SendStatus(kFinal, Outcome::Status::Ok, "");
      return;
    }
    if (unsent.size() >= kSendPiece && !SendUnsent()) return;
  }
}

// The bytes the caller sends: their length, then as many bytes; false when
// the caller gave up.
bool ReceiveText(std::string& text) {
  uint64_t n = 0;
  if (!ReceiveAll(kChildSocket, &n, sizeof n) || n > kMostExpressionBytes) return false;
  text.assign(static_cast<size_t>(n), '\0');
  return ReceiveAll(kChildSocket, text.data(), text.size());
}

// Waits for a byte from the caller, or for the caller's end of the socket
// to close: false then. A child forked ahead waits for as long as its
// caller holds it, with no clock of its own, so that a command however
// slow to reach its filter (a prompt answered late, a stop and continue, a
// slow home folder) still finds it; the caller lets go of one it will not
// keep (the socket closes), and one whose caller ended is ended with it.
bool Awaited() {
  struct pollfd given = {kChildSocket, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&given, 1, -1);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

void ChildWork(ChildState& st, const Limits& limits) {
  BoundMemory(st, limits.memoryBytes);
  if (!Awaited()) return;  // never given one
  std::string expression;
  if (!ReceiveText(expression)) return;  // the caller gave up
  OnEveryAllowedProcessor();
  if (!Compile(st, expression)) return;
  char kept = 0;
  if (!Awaited() || !ReceiveAll(kChildSocket, &kept, 1) || kept != kKept) return;  // left
  uint64_t n = 0;
  if (!ReceiveAll(kChildSocket, &n, sizeof n)) return;  // the caller gave up
  OnEveryAllowedProcessor();  // in case its parent moved it only after the compile began
  BoundMemory(st, limits.MemoryFor(n));
  std::string json(static_cast<size_t>(n), '\0');
  if (!ReceiveAll(kChildSocket, json.data(), json.size())) return;
  RunOver(st, json, limits);
}

// The child: it ends with the process that forked it (`parent`), takes
// nothing of it but its memory (no handler, no blocked signal, no
// descriptor but its socket and its standard error's pipe, given as sock
// and err), never dumps core, and stays within its bounds. It waits for
// its expression on the socket.
[[noreturn]] void Child(pid_t parent, int sock, int err, const Limits& limits) {
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(3);  // it ended before the line above
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    // A signal the program ignores stays ignored: the child goes with the
    // program, not before it.
    if ((old.sa_flags & SA_SIGINFO) == 0 && (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN))
      continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);

  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int high = 10;
  const int s = ::fcntl(sock, F_DUPFD, high), e = ::fcntl(err, F_DUPFD, high);
  const int n = null < 0 ? -1 : ::fcntl(null, F_DUPFD, high);
  if (s < 0 || e < 0 || n < 0 || ::dup2(n, STDIN_FILENO) < 0 || ::dup2(n, STDOUT_FILENO) < 0 ||
      ::dup2(e, STDERR_FILENO) < 0 || ::dup2(s, kChildSocket) < 0)
    ::_exit(3);
  CloseFrom(kChildSocket + 1);

  (void)::prctl(PR_SET_DUMPABLE, 0);
  const struct rlimit noCore { 0, 0 };
  (void)::setrlimit(RLIMIT_CORE, &noCore);
  const struct rlimit cpu {
    static_cast<rlim_t>(limits.cpuSeconds), static_cast<rlim_t>(limits.cpuSeconds + 1)
  };
  (void)::setrlimit(RLIMIT_CPU, &cpu);

  static ChildState st;
  gChild = &st;
  struct rlimit as {};
  if (::getrlimit(RLIMIT_AS, &as) == 0) st.granted = as.rlim_cur;
  st.base = AddressSpaceInUse();
  try {
    ChildWork(st, limits);
  } catch (const std::bad_alloc&) {
    const char mark = st.ownBound ? kOverMemoryBound : kOutOfMemory;
    char frame[kFrameHead] = {mark};
    (void)SendAll(kChildSocket, std::string_view(frame, sizeof frame));
  } catch (...) {
    ::_exit(2);
  }
  ::_exit(0);
}

// ---- the caller's side ----

// The program's table of what a terminating signal ends before the
// program ends by it (given by morvelin_jq_ending_table_v1): a child whose
// run is waited for is held there, and the signal's handler ends and reaps
// it first. Without a table (a test that runs the engine by itself) none is.
std::atomic<const EndingTable*> gEndingTable{nullptr};

// While it lives, the child is held in the ending table. A child the ending
// took is marked reaped (`reaped`), so that its pid, which the system may
// give again, is never waited for or signalled.
class WaitedFor {
 public:
  WaitedFor(pid_t pid, bool& reaped) : reaped_(reaped), table_(gEndingTable.load()) {
    if (table_ != nullptr) slot_ = table_->hold(pid);
  }
  WaitedFor(const WaitedFor&) = delete;
  WaitedFor& operator=(const WaitedFor&) = delete;
  ~WaitedFor() {
    if (!Take()) reaped_ = true;
  }
  // Takes the child back from the table before it is reaped; false when
  // the ending took it first (and reaped it).
  bool Take() {
    if (slot_ < 0) return !taken_;
    const bool mine = table_->takeBack(slot_);
    slot_ = -1;
    taken_ = !mine;
    return mine;
  }

 private:
  bool& reaped_;
  const EndingTable* const table_;
  int slot_ = -1;
  bool taken_ = false;
};

// A line of the child's standard error, kept to its first kLineHeadBytes.
class Lines {
 public:
  void Feed(std::string_view bytes, const LineSink& sink) {
    while (!bytes.empty()) {
      const size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      if (head_.size() < kLineHeadBytes) head_ += piece.substr(0, kLineHeadBytes - head_.size());
      length_ += piece.size();
      if (end == std::string_view::npos) return;
      Flush(sink);
      bytes.remove_prefix(end + 1);
    }
  }
  // The line begun and not ended.
  void End(const LineSink& sink) {
    if (length_ > 0) Flush(sink);
  }

 private:
  void Flush(const LineSink& sink) {
    if (sink) sink(head_, length_);
    head_.clear();
    length_ = 0;
  }
  std::string head_;
  uint64_t length_ = 0;
};

std::string SignalName(int sig) {
  const char* name = ::sigabbrev_np(sig);
  return name != nullptr ? std::string("SIG") + name : std::to_string(sig);
}

Outcome Failed(Outcome::Status status, std::string message, uint64_t bound = 0) {
  Outcome out;
  out.status = status;
  out.message = std::move(message);
  out.bound = bound;
  return out;
}

// A child just forked is queued on the processor its parent runs on, and
// waits there while the parent goes on with the command (about a
// millisecond, the start of its compile): it is moved to another one it may
// run on, if there is one, and takes back every processor it may run on
// (`allowed`, its parent's) once it runs its compile, and again its run.
void MoveOffThisProcessor(pid_t child, const cpu_set_t& allowed) {
  const int here = ::sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) return;
  cpu_set_t others = allowed;
  CPU_CLR(here, &others);
  (void)::sched_setaffinity(child, sizeof others, &others);
}

// The children that gave their verdict and were left to end by themselves
// (the exit that frees a child's memory takes a while, and nothing waits
// for it): each is reaped, without waiting, when a session starts or ends;
// one of a program that ends first is the system's to reap.
std::mutex gEndingMu;
std::vector<pid_t> gEnding;  // under gEndingMu

// Reaps those that have ended (gEndingMu held). A pid left unreaped is
// never given to another process, so that none but the child is waited for.
void ReapEnded() {
  std::erase_if(gEnding, [](pid_t pid) {
    pid_t got;
    do {
      got = ::waitpid(pid, nullptr, WNOHANG);
    } while (got < 0 && errno == EINTR);
    return got != 0;  // reaped, or not a child of this process any more
  });
}

class ChildSession final : public Session {
 public:
  // Forks the child and hands it the expression, which it compiles at once;
  // it waits to be kept (Keep) before it takes an input.
  ChildSession(std::string_view expression, const Limits& limits, LineSink sink)
      : limits_(limits), sink_(std::move(sink)), expression_(expression) {
    int pair[2], err[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      startError_ = errno;
      return;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
      startError_ = errno;
      ::close(pair[0]);
      ::close(pair[1]);
      return;
    }
    {
      std::lock_guard<std::mutex> lk(gEndingMu);
      ReapEnded();
    }
    const pid_t parent = ::getpid();
    // The child begins with every signal blocked, so that no handler of
    // the program runs in it before it has put them back.
    sigset_t all, old;
    sigfillset(&all);
    (void)::pthread_sigmask(SIG_SETMASK, &all, &old);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const bool known = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0;
    gAllowed = known ? &allowed : nullptr;  // the child's, in its copy of this memory
    pid_ = ::fork();
    if (pid_ == 0) Child(parent, pair[1], err[1], limits);
    const int why = errno;
    gAllowed = nullptr;
    if (pid_ > 0 && known) MoveOffThisProcessor(pid_, allowed);
    (void)::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(pair[1]);
    ::close(err[1]);
    if (pid_ < 0) {
      startError_ = why;
      ::close(pair[0]);
      ::close(err[0]);
      return;
    }
    sock_ = pair[0];
    err_ = err[0];
    if (expression_.size() > kMostExpressionBytes) {
      tooLong_ = true;
      return;
    }
    PutSize(expressionHead_, expression_.size());
    pending_[0] = expressionHead_;
    pending_[1] = expression_;
    SendPendingNow();
  }

  ~ChildSession() override {
    if (pid_ > 0 && !reaped_ && ending_) {
      std::lock_guard<std::mutex> lk(gEndingMu);
      gEnding.push_back(pid_);
      ReapEnded();
    } else if (pid_ > 0 && !reaped_) {
      (void)::kill(pid_, SIGKILL);
      Reap();
    }
    if (sock_ >= 0) ::close(sock_);
    if (err_ >= 0) ::close(err_);
  }

  bool Keep(std::string_view expression) override {
    if (expression != expression_) return false;
    if (kept_ || startError_ != 0 || tooLong_) return true;
    // A child that ended before it was kept (a signal of someone else's)
    // is of no use: its end is looked at, and left for the session to reap.
    if (!reaped_) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
        return false;
    }
    kept_ = true;
    pending_[2] = std::string_view(&kKept, 1);
    SendPendingNow();
    return true;
  }

  Outcome Compiled() override {
    if (startError_ != 0) return Failed(Outcome::Status::StartError, std::strerror(startError_));
    if (compiled_) return *compiled_;
    if (tooLong_)
      return Failed(Outcome::Status::CompileError,
                    "the expression is longer than " + std::to_string(kMostExpressionBytes) + " bytes");
    WaitedFor waited(pid_, reaped_);
    Outcome got;
    if (!Exchange(pending_, waited, [&](char mark, std::string_view payload, bool) {
          if (mark != kCompiled) return Bad();
          if (!ReadStatus(payload, got)) return Bad();
          return true;
        })) {
      got = Ended(waited);
    }
    compiled_ = got;
    return got;
  }

  Outcome Run(std::string_view json, const ResultSink& results) override {
    // One that cannot run: not started, too long, or its verdict known and
    // not Ok.
    if (startError_ != 0 || tooLong_ || (compiled_ && compiled_->status != Outcome::Status::Ok)) return Compiled();
    if (ran_) return Failed(Outcome::Status::RuntimeError, "the expression has run");
    ran_ = true;
    (void)Keep(expression_);
    std::string input;
    PutSize(input, json.size());
    // What is left to send, in order: the rest of the expression, the byte
    // that keeps the child, and the input. Where the verdict is still to
    // come, the input goes while it is awaited, as a pipe's input waits
    // for a command that compiles: the child reads it once it compiled,
    // and one that did not ends with it unread.
    std::string_view parts[] = {pending_[0], pending_[1], pending_[2], input, json};
    bool verdictDue = !compiled_;
    // The memory bound a failure names is the run's once the input is
    // the child's to read, the compile's before.
    if (!verdictDue) inputBytes_ = json.size();
    WaitedFor waited(pid_, reaped_);
    Outcome out;
    held_ = 0;
    const auto overBound = [&] {
      if (verdictDue) return Bad();  // a result before the verdict
      out = Failed(Outcome::Status::ResultBound, "", limits_.resultBytes);
      return true;
    };
    const bool ended = Exchange(
        parts, waited,
        [&](char mark, std::string_view payload, bool last) {
          if (verdictDue) {
            Outcome got;
            if (mark != kCompiled || !ReadStatus(payload, got)) return Bad();
            compiled_ = got;
            verdictDue = false;
            if (got.status != Outcome::Status::Ok) return true;
            inputBytes_ = json.size();
            return false;
          }
          if (mark == kResult) {
            const std::optional<uint64_t> held = results(payload, last);
            if (!held) return Bad();
            held_ = *held;
            return held_ > limits_.resultBytes ? overBound() : false;
          }
          if (mark != kFinal || !ReadStatus(payload, out)) return Bad();
          if (out.status == Outcome::Status::ResultBound) out.bound = limits_.resultBytes;
          return true;
        },
        overBound);
    if (!ended) {
      if (!verdictDue) return Ended(waited);
      compiled_ = Ended(waited);
      return *compiled_;
    }
    // A verdict that is not Ok: the child ends by itself, unread input and all.
    if (compiled_->status != Outcome::Status::Ok) return *compiled_;
    // One stopped at the results' bound is ended here; one that gave its
    // verdict ends by itself.
    if (out.status == Outcome::Status::ResultBound) {
      Finish(waited);
    } else {
      LetEnd(waited);
    }
    return out;
  }

 private:
  // Sends what of pending_ the socket takes at once (an expression of a
  // command line always fits); the rest goes while the compile is awaited.
  void SendPendingNow() {
    for (std::string_view& part : pending_) {
      while (!part.empty()) {
        const ssize_t n = ::send(sock_, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) return;
        part.remove_prefix(static_cast<size_t>(n));
      }
    }
  }

  // The processor time the child has used; none once it cannot be read
  // (an ended child).
  static constexpr int kCpuLookMs = 1000;
  std::optional<std::chrono::nanoseconds> ChildCpu() const {
    clockid_t clock{};
    struct timespec ts {};
    if (reaped_ || ::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &ts) != 0)
      return std::nullopt;
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }

  // A frame that is none of the wire's: the child is no longer trusted.
  bool Bad() {
    bad_ = true;
    return true;
  }

  // Sends `parts` to the child, in order, while reading what it sends,
  // each frame handed to `frame` (mark, payload, last), until `frame` says
  // the exchange is done (true) or the child ends first (false). A result's
  // payload is handed on in pieces as they are read (`last` with its last
  // one), never gathered whole; every other frame whole. The child's
  // standard error is read all the while.
  // A result frame whose payload would take what the caller holds
  // (held_) past the results' bound is handed to `over` instead, unread.
  template <class OnFrame>
  bool Exchange(std::span<std::string_view> parts, WaitedFor& waited, OnFrame frame,
                const std::function<bool()>& over = {}) {
    progress_ = std::chrono::steady_clock::now();
    cpu_ = ChildCpu();
    // The first part with bytes still to send, none when all are sent.
    const auto unsent = [&]() -> std::string_view* {
      for (std::string_view& part : parts)
        if (!part.empty()) return &part;
      return nullptr;
    };
    for (;;) {
      // The bytes read so far of the result being read.
      while (resultLeft_ > 0 && at_ < in_.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(resultLeft_, in_.size() - at_));
        const std::string_view piece(in_.data() + at_, n);
        at_ += n;
        resultLeft_ -= n;
        const bool done = frame(kResult, piece, resultLeft_ == 0);
        if (bad_) return false;
        if (done) {
          Compact();
          return true;
        }
      }
      // Whole frames read so far, and the start of a result's.
      while (resultLeft_ == 0 && in_.size() - at_ >= kFrameHead) {
        const char mark = in_[at_];
        uint64_t n = 0;
        std::memcpy(&n, in_.data() + at_ + 1, sizeof n);
        if (mark == kOutOfMemory) {
          Finish(waited);
          throw std::bad_alloc();
        }
        if (mark == kOverMemoryBound) {
          memoryBound_ = true;
          return false;
        }
        if (mark == kResult && over && n > limits_.resultBytes - std::min(held_, limits_.resultBytes)) {
          at_ = in_.size();
          Compact();
          return over();
        }
        if (n > limits_.resultBytes + (uint64_t{1} << 20)) {
          Bad();
          return false;
        }
        if (mark == kResult && n > 0) {
          at_ += kFrameHead;
          resultLeft_ = n;
          break;  // its pieces, above
        }
        if (in_.size() - at_ - kFrameHead < n) break;
        const std::string_view payload(in_.data() + at_ + kFrameHead, static_cast<size_t>(n));
        at_ += kFrameHead + static_cast<size_t>(n);
        const bool done = frame(mark, payload, true);
        if (bad_) return false;
        if (done) {
          Compact();
          return true;
        }
      }
      if (resultLeft_ > 0 && at_ < in_.size()) continue;
      Compact();
      if (sock_ < 0) return false;
      std::string_view* const part = unsent();
      const bool writing = part != nullptr;
      struct pollfd fds[2] = {{sock_, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0},
                              {err_, POLLIN, 0}};
      // The wait ends on a stall alone: a child that took no processor
      // time and sent nothing for the bound's time. One that works, however
      // slowly a busy machine lets it, ends by its other bounds.
      const auto bound = std::chrono::seconds(std::min<uint64_t>(limits_.waitSeconds, uint64_t{1} << 31));
      auto now = std::chrono::steady_clock::now();
      if (now - progress_ >= bound) {
        if (const auto cpu = ChildCpu(); cpu != cpu_) {
          cpu_ = cpu;
          progress_ = now;
        } else {
          waitBound_ = true;
          return false;
        }
      }
      // Its processor time is looked at once a second at most, only while
      // nothing comes.
      const auto left = std::min(std::chrono::ceil<std::chrono::milliseconds>(bound - (now - progress_)),
                                 std::chrono::milliseconds(kCpuLookMs));
      const int ready = ::poll(fds, err_ >= 0 ? 2 : 1, static_cast<int>(std::max<int64_t>(left.count(), 1)));
      if (ready == 0) {
        now = std::chrono::steady_clock::now();
        if (const auto cpu = ChildCpu(); cpu != cpu_) {
          cpu_ = cpu;
          progress_ = now;
        }
        continue;  // the bound, checked above
      }
      if (ready < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      progress_ = std::chrono::steady_clock::now();  // bytes came, or went
      if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadLines();
      if (writing && (fds[0].revents & POLLOUT) != 0) {
        const ssize_t n =
            ::send(sock_, part->data(), std::min<size_t>(part->size(), 1 << 20), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          part->remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          for (std::string_view& p : parts) p = {};  // the child is gone; what it sent is read to the end
        }
      }
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buf[65536];
        const ssize_t n = ::recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          in_.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          ::close(sock_);
          sock_ = -1;
        }
      }
    }
  }

  // What was read and handed on is let go; room kept for a large frame
  // once read is given back, so that it is not held beside its results.
  void Compact() {
    if (at_ == 0) return;
    in_.erase(0, at_);
    at_ = 0;
    if (in_.capacity() > kKeptRoom && in_.size() <= kKeptRoom) {
      std::string smaller;
      smaller.reserve(kKeptRoom);
      smaller = in_;
      in_.swap(smaller);
    }
  }
  static constexpr size_t kKeptRoom = size_t{1} << 20;

  // The child's standard error, as much as there is now.
  void ReadLines() {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(err_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        lines_.Feed(std::string_view(buf, static_cast<size_t>(n)), sink_);
        struct pollfd more = {err_, POLLIN, 0};
        if (::poll(&more, 1, 0) > 0 && (more.revents & POLLIN) != 0) continue;
        return;
      }
      // The child ended (or the pipe failed): its last line, if unended.
      lines_.End(sink_);
      ::close(err_);
      err_ = -1;
      return;
    }
  }

  void Reap() {
    int status = 0;
    struct rusage usage {};
    pid_t got;
    do {
      got = ::wait4(pid_, &status, 0, &usage);
    } while (got < 0 && errno == EINTR);
    reaped_ = true;
    if (got == pid_) {
      status_ = status;
      cpuSeconds_ = static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
    } else {
      status_.reset();
    }
  }

  // Reaps the child (taken back from the signal handler first) and reads
  // the rest of its standard error.
  void Finish(WaitedFor& waited, bool end = true) {
    if (reaped_) return;
    if (waited.Take()) {
      // A child that sent what makes no sense, or closed its end early, is
      // ended rather than waited for.
      if (end) (void)::kill(pid_, SIGKILL);
      Reap();
    } else {
      reaped_ = true;  // the handler of an ending signal reaped it
      status_.reset();
    }
    while (err_ >= 0) ReadLines();
  }

  // Leaves a child that gave its verdict to end by itself: its standard
  // error, which it closed before the verdict, is read to its end, and its
  // exit is not waited for (the session reaps it later, without waiting).
  void LetEnd(WaitedFor& waited) {
    if (reaped_) return;
    if (waited.Take()) {
      ending_ = true;
    } else {
      reaped_ = true;  // the handler of an ending signal reaped it
      status_.reset();
    }
    while (err_ >= 0) ReadLines();
  }

  // The outcome of a child that ended before the exchange did.
  Outcome Ended(WaitedFor& waited) {
    const bool bad = bad_;
    Finish(waited);
    if (waitBound_) return Failed(Outcome::Status::WaitBound, "", limits_.waitSeconds);
    if (memoryBound_) return Failed(Outcome::Status::MemoryBound, "", limits_.MemoryFor(inputBytes_));
    if (!status_) return Failed(Outcome::Status::Fault, "SIGKILL");
    if (WIFSIGNALED(*status_)) {
      const int sig = WTERMSIG(*status_);
      if (sig == SIGXCPU || (sig == SIGKILL && cpuSeconds_ >= limits_.cpuSeconds))
        return Failed(Outcome::Status::CpuBound, "", limits_.cpuSeconds);
      if (!bad) return Failed(Outcome::Status::Fault, SignalName(sig));
    }
    return Failed(Outcome::Status::Fault, "");
  }

  const Limits limits_;
  LineSink sink_;
  Lines lines_;
  int startError_ = 0;
  pid_t pid_ = -1;
  int sock_ = -1, err_ = -1;
  std::string in_;
  size_t at_ = 0;
  bool bad_ = false, memoryBound_ = false, ran_ = false, reaped_ = false, kept_ = false,
       tooLong_ = false, ending_ = false, waitBound_ = false;
  // The wait's last sign of the child's progress: when it last sent or
  // took bytes or used processor time, and that time as last read.
  std::chrono::steady_clock::time_point progress_{};
  std::optional<std::chrono::nanoseconds> cpu_;
  // The expression, and what of it (its length, its bytes, the byte that
  // keeps the child) is still to be sent.
  const std::string expression_;
  std::string expressionHead_;
  std::string_view pending_[3];
  uint64_t inputBytes_ = 0, cpuSeconds_ = 0, held_ = 0;
  uint64_t resultLeft_ = 0;  // bytes of the result being read still to come
  std::optional<int> status_;
  std::optional<Outcome> compiled_;
};

class JqEngine final : public Engine {
 public:
  Session* Prepare(std::string_view likely, const Limits& limits, LineSink lines) override {
    return new ChildSession(likely, limits, std::move(lines));
  }
};

}  // namespace
}  // namespace morvelin::utils::jqengine

extern "C" __attribute__((visibility("default"))) void morvelin_jq_ending_table_v1(
    const morvelin::utils::jqengine::EndingTable* table) {
  morvelin::utils::jqengine::gEndingTable.store(table);
}

extern "C" __attribute__((visibility("default"))) morvelin::utils::jqengine::Engine* morvelin_jq_engine_v6() {
  static morvelin::utils::jqengine::JqEngine engine;
  return &engine;
}
