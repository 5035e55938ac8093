// The libjq engine (see jq_engine.h). This file is built into
// libmorvelin_jq.so and into mv_utils_jq_obj; it must call nothing of ours
// that is not inline.
#include "infra/utils/jq_engine.h"

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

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

// The deepest result taken: a deeper one is refused rather than copied by
// a recursion that could overrun the stack.
constexpr int kMostResultDepth = 1000;

// Copies a jq result into out (borrows v); false when it is nested deeper
// than kMostResultDepth.
bool ToValue(jv v, int depth, Value& out) {
  if (depth > kMostResultDepth) return false;
  switch (jv_get_kind(v)) {
    case JV_KIND_TRUE:
      out.kind = Value::Kind::True;
      return true;
    case JV_KIND_FALSE:
      out.kind = Value::Kind::False;
      return true;
    case JV_KIND_NUMBER:
      out.kind = Value::Kind::Number;
      out.number = jv_number_value(v);
      return true;
    case JV_KIND_STRING:
      out.kind = Value::Kind::String;
      out.text.assign(jv_string_value(v), static_cast<size_t>(jv_string_length_bytes(jv_copy(v))));
      return true;
    case JV_KIND_ARRAY: {
      out.kind = Value::Kind::Array;
      const int n = jv_array_length(jv_copy(v));
      out.items.resize(static_cast<size_t>(n));
      bool ok = true;
      for (int i = 0; i < n && ok; ++i) {
        jv e = jv_array_get(jv_copy(v), i);
        ok = ToValue(e, depth + 1, out.items[static_cast<size_t>(i)]);
        jv_free(e);
      }
      return ok;
    }
    case JV_KIND_OBJECT: {
      out.kind = Value::Kind::Object;
      jv ks = jv_keys_unsorted(jv_copy(v));
      const int n = jv_array_length(jv_copy(ks));
      out.items.resize(static_cast<size_t>(n));
      bool ok = true;
      for (int i = 0; i < n && ok; ++i) {
        jv k = jv_array_get(jv_copy(ks), i);
        jv val = jv_object_get(jv_copy(v), jv_copy(k));
        out.keys.push_back(JvText(k));
        ok = ToValue(val, depth + 1, out.items[static_cast<size_t>(i)]);
        jv_free(val);
      }
      jv_free(ks);
      return ok;
    }
    default:
      return true;  // null (and jq's invalid, never a result)
  }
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

// `debug` passes its input on; the filter prints results only.
void IgnoreDebug(void*, jv msg) { jv_free(msg); }

// An allocation that failed inside jq ends where every other failed
// allocation of the program ends (its own out-of-memory report), not with
// jq's abort.
[[noreturn]] void OutOfMemory(void*) { throw std::bad_alloc(); }

// The library's state, in the child that runs one expression; never torn
// down, as the child ends (also after an allocation failed within the
// library, when the state is no longer sound to tear down).
struct JqState {
  jq_state* jq = nullptr;
  std::vector<std::string> errors;
};

// Compiles into st; a failure's outcome otherwise.
bool Compile(JqState& st, std::string_view expression, Outcome& out) {
  st.jq = jq_init();
  if (st.jq == nullptr) {
    out.status = Outcome::Status::CompileError;
    out.message = "jq initialisation failed";
    return false;
  }
  jq_set_nomem_handler(st.jq, &OutOfMemory, nullptr);
  jq_set_error_cb(st.jq, &CollectError, &st.errors);
  // Every callback is set: one left unset may be called all the same.
  jq_set_input_cb(st.jq, &NoMoreInputs, nullptr);
  jq_set_debug_cb(st.jq, &IgnoreDebug, nullptr);
  // No module library: `import` and `include` find no module (unless the
  // directive names a folder of its own), and no search of jq's own
  // folder finds one: a path under /dev/null names no file.
  jq_set_attr(st.jq, jv_string("JQ_LIBRARY_PATH"), jv_array());
  jq_set_attr(st.jq, jv_string("JQ_ORIGIN"), jv_string("/dev/null"));
  std::string expr(expression);
  if (!jq_compile(st.jq, expr.c_str())) {
    out.status = Outcome::Status::CompileError;
    out.message = st.errors.empty() ? "invalid expression" : st.errors.front();
    return false;
  }
  return true;
}

// What a halted run leaves: none when it ended by `halt` (or by
// `halt_error` with exit code 0), else the failure `halt_error` gave.
bool HaltedWithError(jq_state* jq, Outcome& out) {
  jv code = jq_get_exit_code(jq);
  const bool failed = jv_get_kind(code) == JV_KIND_NUMBER && jv_number_value(code) != 0;
  jv_free(code);
  jv message = jq_get_error_message(jq);
  if (!failed || !jv_is_valid(message)) {
    jv_free(message);
    return false;
  }
  out.status = Outcome::Status::RuntimeError;
  out.message = WithoutLineEnd(JvText(message));
  out.results.clear();
  return true;
}

void RunIn(JqState& st, std::string_view json, std::string_view expression, Outcome& out) {
  if (!Compile(st, expression, out)) return;
  jv input = jv_parse_sized(json.data(), static_cast<int>(json.size()));
  if (!jv_is_valid(input)) {
    out.status = Outcome::Status::InputError;
    out.message = JvText(jv_invalid_get_msg(input));
    return;
  }
  jq_start(st.jq, input, 0);
  for (;;) {
    jv r = jq_next(st.jq);
    if (!jv_is_valid(r)) {
      if (jv_invalid_has_msg(jv_copy(r))) {
        out.status = Outcome::Status::RuntimeError;
        out.message = JvText(jv_invalid_get_msg(r));
        out.results.clear();
      } else {
        jv_free(r);
        if (jq_halted(st.jq)) HaltedWithError(st.jq, out);
      }
      return;
    }
    const bool null = jv_get_kind(r) == JV_KIND_NULL;
    Value& v = out.results.emplace_back();
    const bool within = ToValue(r, 0, v);
    jv_free(r);
    if (!within) {
      out.status = Outcome::Status::RuntimeError;
      out.message = "a result nested deeper than " + std::to_string(kMostResultDepth) + " levels";
      out.results.clear();
      return;
    }
    if (null) return;  // the caller stops at the first null anyway
  }
}

// An outcome as bytes, from the child that ran jq to the caller.
constexpr char kOutcomeMark = 'J';
constexpr char kOutOfMemoryMark = 'M';
constexpr char kEndMark = 'E';

void PutSize(std::string& out, size_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }
void PutText(std::string& out, const std::string& text) {
  PutSize(out, text.size());
  out += text;
}
void PutValue(std::string& out, const Value& v) {
  out += static_cast<char>(v.kind);
  switch (v.kind) {
    case Value::Kind::Number:
      out.append(reinterpret_cast<const char*>(&v.number), sizeof v.number);
      break;
    case Value::Kind::String:
      PutText(out, v.text);
      break;
    case Value::Kind::Array:
    case Value::Kind::Object:
      PutSize(out, v.items.size());
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (v.kind == Value::Kind::Object) PutText(out, v.keys[i]);
        PutValue(out, v.items[i]);
      }
      break;
    default:
      break;
  }
}

// Reads back what PutValue and PutText wrote; false on bytes that are not.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool Byte(char& c) {
    if (rest_.empty()) return false;
    c = rest_.front();
    rest_.remove_prefix(1);
    return true;
  }
  // A count of values, each of which takes a byte at least.
  bool Size(size_t& n) { return Raw(&n, sizeof n) && n <= rest_.size(); }
  bool Text(std::string& text) {
    size_t n = 0;
    if (!Raw(&n, sizeof n) || n > rest_.size()) return false;
    text.assign(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return true;
  }
  bool Read(Value& v, int depth) {
    char kind = 0;
    if (depth > kMostResultDepth || !Byte(kind) || kind < 0 || kind > static_cast<char>(Value::Kind::Object))
      return false;
    v.kind = static_cast<Value::Kind>(kind);
    switch (v.kind) {
      case Value::Kind::Number:
        return Raw(&v.number, sizeof v.number);
      case Value::Kind::String:
        return Text(v.text);
      case Value::Kind::Array:
      case Value::Kind::Object: {
        size_t n = 0;
        if (!Size(n)) return false;
        v.items.resize(n);
        if (v.kind == Value::Kind::Object) v.keys.resize(n);
        for (size_t i = 0; i < n; ++i) {
          if (v.kind == Value::Kind::Object && !Text(v.keys[i])) return false;
          if (!Read(v.items[i], depth + 1)) return false;
        }
        return true;
      }
      default:
        return true;
    }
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

std::string Encode(const Outcome& out) {
  std::string bytes(1, kOutcomeMark);
  bytes += static_cast<char>(out.status);
  PutText(bytes, out.message);
  PutSize(bytes, out.results.size());
  for (const auto& r : out.results) PutValue(bytes, r);
  bytes += kEndMark;
  return bytes;
}

bool Decode(std::string_view bytes, Outcome& out) {
  Reader in(bytes);
  char mark = 0, status = 0;
  size_t n = 0;
  if (!in.Byte(mark) || mark != kOutcomeMark || !in.Byte(status) || status < 0 ||
      status > static_cast<char>(Outcome::Status::RuntimeError) || !in.Text(out.message) || !in.Size(n))
    return false;
  out.status = static_cast<Outcome::Status>(status);
  out.results.resize(n);
  for (auto& r : out.results) {
    if (!in.Read(r, 0)) return false;
  }
  return in.Byte(mark) && mark == kEndMark && in.Done();
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Runs `work` (which uses libjq) in a child process, so that a fault of the
// library (it stops the process on its assertions, a few of which
// expressions reach) ends that child, not the program: the outcome comes
// back through a pipe. An allocation that failed in the child is thrown
// here as the allocation failure it is; the child's standard error (the
// library's own reports, `stderr`) goes nowhere.
Outcome InChild(const std::function<void(Outcome&)>& work) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    Outcome failed;
    failed.status = Outcome::Status::RuntimeError;
    failed.message = std::string("cannot start the jq engine: ") + std::strerror(errno);
    return failed;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) ::dup2(null, STDERR_FILENO);
    std::string bytes;
    try {
      Outcome out;
      work(out);
      bytes = Encode(out);
    } catch (const std::bad_alloc&) {
      bytes.assign(1, kOutOfMemoryMark);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(WriteAll(ends[1], bytes) ? 0 : 2);
  }
  ::close(ends[1]);
  if (child < 0) {
    const int why = errno;
    ::close(ends[0]);
    Outcome failed;
    failed.status = Outcome::Status::RuntimeError;
    failed.message = std::string("cannot start the jq engine: ") + std::strerror(why);
    return failed;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(ends[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(ends[0]);
  int wstatus = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &wstatus, 0);
  } while (waited < 0 && errno == EINTR);
  if (bytes.size() == 1 && bytes.front() == kOutOfMemoryMark) throw std::bad_alloc();
  Outcome out;
  if (Decode(bytes, out)) return out;
  out = Outcome();
  out.status = Outcome::Status::RuntimeError;
  if (waited == child && WIFSIGNALED(wstatus)) {
    const char* name = ::sigabbrev_np(WTERMSIG(wstatus));
    out.message = std::string("the jq engine stopped on a fault of its own (signal SIG") +
                  (name != nullptr ? name : std::to_string(WTERMSIG(wstatus)).c_str()) + ")";
  } else {
    out.message = "the jq engine stopped on a fault of its own";
  }
  return out;
}

class JqEngine final : public Engine {
 public:
  Outcome Check(std::string_view expression) override {
    std::lock_guard<std::mutex> lk(mu_);
    return InChild([&](Outcome& out) {
      JqState st;
      Compile(st, expression, out);
    });
  }

  Outcome Run(std::string_view json, std::string_view expression) override {
    std::lock_guard<std::mutex> lk(mu_);
    return InChild([&](Outcome& out) {
      JqState st;
      RunIn(st, json, expression, out);
    });
  }

 private:
  // libjq 1.6 keeps process-wide state (number formatting, allocators); one
  // evaluation at a time.
  std::mutex mu_;
};

}  // namespace
}  // namespace morvelin::utils::jqengine

extern "C" __attribute__((visibility("default"))) morvelin::utils::jqengine::Engine* morvelin_jq_engine_v1() {
  static morvelin::utils::jqengine::JqEngine engine;
  return &engine;
}
