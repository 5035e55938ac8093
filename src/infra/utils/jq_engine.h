// The jq engine behind ParseJQueryExpression: compiling and running an
// expression with libjq, behind a small interface. Its code (jq_engine.cpp)
// is built into the module libmorvelin_jq.so, opened on the first
// expression, so that a process that runs none never loads libjq and
// libonig; the test programs link the same code in directly (mv_utils_linked).
// jq.cpp keeps the checks, the rendering of results and the error texts.
//
// The module links none of our own libraries: it passes plain values back
// and creates no Error. Each expression is compiled and run once, in one
// forked child of its own (a fault of the library, which stops its process
// on a failed assertion, then fails the run with the status Fault), that
// ends with the program and within its bounds (Limits); an allocation that
// failed there, within the memory the system grants rather than the
// expression's own bound, is thrown to the caller as std::bad_alloc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvelin::utils::jqengine {

// ---- a result's bytes ----
//
// Each result comes to the caller as its bytes in this form, read in place
// (never made into a tree of values): a kind byte, then for a Number or a
// Whole its double (8 bytes, host order), for a String its length (8 bytes)
// and its bytes, for an Array its count (8 bytes) and its elements, for an
// Object its count and its entries (a key as a String's length and bytes,
// then its value) in ascending byte order of the keys.
enum class Kind : char {
  Null,
  False,
  True,
  Number,  // a number as the data holds it
  String,
  Array,
  Object,
  Whole,  // a whole number the expression made: one that no number of its input equals
};
// The deepest result taken: a deeper one is refused rather than walked by
// a recursion that could overrun the stack.
inline constexpr int kMostResultDepth = 1000;

inline void PutSize(std::string& out, uint64_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }
inline void PutText(std::string& out, std::string_view text) {
  PutSize(out, text.size());
  out += text;
}
inline void PutKind(std::string& out, Kind kind) { out += static_cast<char>(kind); }
inline void PutNumber(std::string& out, Kind kind, double d) {
  PutKind(out, kind);
  out.append(reinterpret_cast<const char*>(&d), sizeof d);
}

// Reads the bytes above in order; each read is false on bytes that are not
// of the form.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool Byte(char& c) {
    if (rest_.empty()) return false;
    c = rest_.front();
    rest_.remove_prefix(1);
    return true;
  }
  bool ReadKind(Kind& kind) {
    char c = 0;
    if (!Byte(c) || c < 0 || c > static_cast<char>(Kind::Whole)) return false;
    kind = static_cast<Kind>(c);
    return true;
  }
  bool Number(double& d) { return Raw(&d, sizeof d); }
  // A count of values, each of which takes a byte at least.
  bool Size(uint64_t& n) { return Raw(&n, sizeof n) && n <= rest_.size(); }
  bool Text(std::string_view& text) {
    uint64_t n = 0;
    if (!Raw(&n, sizeof n) || n > rest_.size()) return false;
    text = rest_.substr(0, static_cast<size_t>(n));
    rest_.remove_prefix(static_cast<size_t>(n));
    return true;
  }
  bool Done() const { return rest_.empty(); }

 private:
  bool Raw(void* to, size_t n) {
    if (rest_.size() < n) return false;
    std::memcpy(to, rest_.data(), n);
    rest_.remove_prefix(n);
    return true;
  }
  std::string_view rest_;
};

struct Outcome {
  enum class Status {
    Ok,
    CompileError,  // the expression does not compile (or jq could not start in its child)
    InputError,    // the input text is not JSON
    RuntimeError,  // the expression failed on the input
    Fault,         // the child stopped on a signal of its own (the library's assertion)
    CpuBound,      // the child used up its processor time (Limits::cpuSeconds)
    WaitBound,     // it stalled past its bound (Limits::waitSeconds)
    MemoryBound,   // the child went past its memory bound (Limits::MemoryFor)
    ResultBound,   // the results took more than Limits::resultBytes
    StartError,    // the child could not be made (message: the system's reason)
  };
  Status status = Status::Ok;
  // The failure in words that may be shown: jq's own in the forms libjq is
  // known to write, each value told by its kind and size (jq_words.h); for
  // a Fault, the signal's name (SIGABRT).
  std::string message;
  uint64_t bound = 0;   // for a bound's status: the bound (seconds, bytes)
};

// Given each result's bytes (the form above) as they arrive, in pieces
// (`last` with the result's last piece; a result of no bytes is one empty
// last piece), the results in order (a null result is the last one), each
// piece held by the session only while the sink runs: returns what the
// caller holds of the results from then on, in bytes (what
// Limits::resultBytes bounds), or nothing when the bytes are not of the
// form. A result is never held whole by the session.
using ResultSink = std::function<std::optional<uint64_t>(std::string_view piece, bool last)>;

// What one expression's child may take.
struct Limits {
  // Processor time, in seconds: far above any honest filter of a
  // command's result.
  uint64_t cpuSeconds = 60;
  // The stall bound, in seconds, of the caller's wait for the child's
  // compile and run (Compiled, Run): a child that for so long takes no
  // processor time and sends or takes no byte (stopped by a signal,
  // blocked on what it reads) ends there, killed and reaped. A child that
  // works is never ended by it, however long a busy machine makes its
  // wall time: its processor time, memory and results bound it. The time
  // a child prepared ahead waits to be kept is not counted.
  uint64_t waitSeconds = 60;
  // Memory (address space, on top of what the child shares with the
  // program when it starts): a base and so many times the input's size.
  uint64_t memoryBytes = uint64_t{1} << 30;
  uint64_t memoryPerInputByte = 16;
  // What the caller holds of the results (as its ResultSink tells it),
  // with the bytes of the result it is being sent: the most of one reply
  // the program reads (256 MiB).
  uint64_t resultBytes = uint64_t{256} << 20;

  uint64_t MemoryFor(uint64_t inputBytes) const { return memoryBytes + memoryPerInputByte * inputBytes; }
};

// A line the expression wrote on its standard error (`debug`, `stderr`,
// the library's own reports): its first bytes, at most kLineHeadBytes of
// them, and the length of the whole line.
inline constexpr size_t kLineHeadBytes = 1024 + 4;
using LineSink = std::function<void(std::string_view head, uint64_t length)>;

// The longest expression a child takes.
inline constexpr uint64_t kMostExpressionBytes = uint64_t{1} << 20;

// One expression in its child. The child is forked with its expression,
// which it compiles at once, and then waits to be kept for it, for as long
// as the session holds it (no clock: it ends when the session lets it go,
// or with the process). Destroying the session ends the child, if it still
// runs, and reaps it.
class Session {
 public:
  virtual ~Session() = default;
  // Keeps the child for `expression` when it is the one it was given and
  // still runs: true; false for any other expression, or a child that
  // ended before it was kept, and the session is then of no use to the
  // caller. Run keeps it as well.
  virtual bool Keep(std::string_view expression) = 0;
  // Waits for the compile: Ok, CompileError, or a failure of the child.
  virtual Outcome Compiled() = 0;
  // Runs the compiled expression over the JSON text (once), each result
  // handed to `results` as it comes. A result whose bytes would take what
  // the caller holds past Limits::resultBytes ends the run (ResultBound),
  // unread, and so does a caller that holds more than that.
  virtual Outcome Run(std::string_view json, const ResultSink& results) = 0;
};

class Engine {
 public:
  // Forks a child that compiles the expression the program will likely
  // filter with, and waits to be kept for it (however long the caller takes
  // to come to its filter); the caller owns the session
  // (never null). `lines` is given each line of the expression's standard
  // error as it comes, on the thread that waits in Compiled or Run. A fork
  // is cheapest while the process has one thread: a program forks before
  // it starts others, with the expression of its command line, and keeps
  // the child once it knows that it filters with that expression.
  virtual Session* Prepare(std::string_view likely, const Limits& limits, LineSink lines) = 0;

  // Forks the child that compiles the expression, kept for it.
  Session* Start(std::string_view expression, const Limits& limits, LineSink lines) {
    Session* s = Prepare(expression, limits, std::move(lines));
    (void)s->Keep(expression);
    return s;
  }

  // Compiles and runs in one child, the compile's failure first.
  Outcome Run(std::string_view json, std::string_view expression, const ResultSink& results,
              const Limits& limits = {}, LineSink lines = {}) {
    std::unique_ptr<Session> s(Start(expression, limits, std::move(lines)));
    Outcome compiled = s->Compiled();
    if (compiled.status != Outcome::Status::Ok) return compiled;
    return s->Run(json, results);
  }

 protected:
  ~Engine() = default;
};

using Factory = Engine* (*)();

// The program's table of what a terminating signal ends before the program
// ends by it (infra/fsutil/signal_cleanup.h): each child the engine waits
// for is held there (`hold`: a slot, or -1 when there is no room) and taken
// back once waited for (`takeBack`: false when the ending took it first,
// and reaped it). Given once, before the first session, and kept.
struct EndingTable {
  int (*hold)(pid_t pid);
  bool (*takeBack)(int slot);
};
using EndingTableSetter = void (*)(const EndingTable* table);

}  // namespace morvelin::utils::jqengine

// The module's exported symbols: the process's engine (never freed), and
// the setter of the ending table it holds its children in.
extern "C" morvelin::utils::jqengine::Engine* morvelin_jq_engine_v6();
extern "C" void morvelin_jq_ending_table_v1(const morvelin::utils::jqengine::EndingTable* table);
