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

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvelin::utils::jqengine {

// A JSON value as jq produced it.
struct Value {
  enum class Kind { Null, False, True, Number, String, Array, Object };
  Kind kind = Kind::Null;
  double number = 0;
  std::string text;               // String
  std::vector<std::string> keys;  // Object: keys in jq's order, parallel to `items`
  std::vector<Value> items;       // Array elements, Object values
};

struct Outcome {
  enum class Status {
    Ok,
    CompileError,  // the expression does not compile (or jq could not start)
    InputError,    // the input text is not JSON
    RuntimeError,  // the expression failed on the input
    Fault,         // the child stopped on a signal of its own (the library's assertion)
    CpuBound,      // the child used up its processor time (Limits::cpuSeconds)
    MemoryBound,   // the child went past its memory bound (Limits::MemoryFor)
    ResultBound,   // the results took more than Limits::resultBytes
  };
  Status status = Status::Ok;
  std::string message;         // jq's own text of the failure; for a Fault, the signal's name (SIGABRT)
  uint64_t bound = 0;          // for a bound's status: the bound (seconds, bytes)
  std::vector<Value> results;  // in order; a null result is the last one kept
};

// What one expression's child may take.
struct Limits {
  // Processor time, in seconds: far above any honest filter of a
  // command's result.
  uint64_t cpuSeconds = 60;
  // Memory (address space, on top of what the child shares with the
  // program when it starts): a base and so many times the input's size.
  uint64_t memoryBytes = uint64_t{1} << 30;
  uint64_t memoryPerInputByte = 16;
  // The results' bytes, as the child sends them (about the text they
  // render to): the most of one reply the program reads (256 MiB).
  uint64_t resultBytes = uint64_t{256} << 20;

  uint64_t MemoryFor(uint64_t inputBytes) const { return memoryBytes + memoryPerInputByte * inputBytes; }
};

// A line the expression wrote on its standard error (`debug`, `stderr`,
// the library's own reports): its first bytes, at most kLineHeadBytes of
// them, and the length of the whole line.
inline constexpr size_t kLineHeadBytes = 1024 + 4;
using LineSink = std::function<void(std::string_view head, uint64_t length)>;

// One expression in its child, started (and compiled there) at once.
// Destroying it ends the child, if it still runs, and reaps it.
class Session {
 public:
  virtual ~Session() = default;
  // Waits for the compile: Ok, CompileError, or a failure of the child.
  virtual Outcome Compiled() = 0;
  // Runs the compiled expression over the JSON text (once).
  virtual Outcome Run(std::string_view json) = 0;
};

class Engine {
 public:
  // Forks the child that compiles the expression; the caller owns the
  // session (never null). `lines` is given each line of the expression's
  // standard error as it comes, on the thread that waits in Compiled or
  // Run.
  virtual Session* Start(std::string_view expression, const Limits& limits, LineSink lines) = 0;

  // Compiles and runs in one child, the compile's failure first.
  Outcome Run(std::string_view json, std::string_view expression, const Limits& limits = {},
              LineSink lines = {}) {
    std::unique_ptr<Session> s(Start(expression, limits, std::move(lines)));
    Outcome compiled = s->Compiled();
    if (compiled.status != Outcome::Status::Ok) return compiled;
    return s->Run(json);
  }

 protected:
  ~Engine() = default;
};

using Factory = Engine* (*)();

}  // namespace morvelin::utils::jqengine

// The module's one exported symbol: the process's engine (never freed).
extern "C" morvelin::utils::jqengine::Engine* morvelin_jq_engine_v2();
