// The jq engine behind ParseJQueryExpression: compiling and running an
// expression with libjq, behind a small interface. Its code (jq_engine.cpp)
// is built into the module libmorvelin_jq.so, opened on the first
// expression, so that a process that runs none never loads libjq and
// libonig; the test programs link the same code in directly (mv_utils_linked).
// jq.cpp keeps the checks, the rendering of results and the error texts.
//
// The module links none of our own libraries: it passes plain values back
// and creates no Error. Each call runs libjq in a forked child (a fault of
// the library, which stops its process on a failed assertion, then fails
// the call with a RuntimeError); an allocation that failed there is thrown
// to the caller as std::bad_alloc.
#pragma once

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
  };
  Status status = Status::Ok;
  std::string message;         // jq's own text of the failure
  std::vector<Value> results;  // in order; a null result is the last one kept
};

class Engine {
 public:
  // Compiles only.
  virtual Outcome Check(std::string_view expression) = 0;
  // Runs the expression over the JSON text.
  virtual Outcome Run(std::string_view json, std::string_view expression) = 0;

 protected:
  ~Engine() = default;
};

using Factory = Engine* (*)();

}  // namespace morvelin::utils::jqengine

// The module's one exported symbol: the process's engine (never freed).
extern "C" morvelin::utils::jqengine::Engine* morvelin_jq_engine_v1();
