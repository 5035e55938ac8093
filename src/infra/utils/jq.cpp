#include "infra/utils/jq.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/received_text.h"
#include "core/strconv.h"
#include "infra/fsutil/signal_cleanup.h"
#include "infra/log/std_output_log.h"
#include "infra/plugin/plugin.h"
#include "infra/utils/jq_engine.h"

// Set when jq_engine.cpp is linked into the program (mv_utils_linked);
// otherwise the engine comes from the module libmorvelin_jq.so.
extern "C" __attribute__((weak)) morvelin::utils::jqengine::Engine* morvelin_jq_engine_v6();
extern "C" __attribute__((weak)) void morvelin_jq_ending_table_v1(const morvelin::utils::jqengine::EndingTable*);

namespace morvelin::utils {
namespace {

using jqengine::Limits;
using jqengine::Kind;
using jqengine::Outcome;

Result<jqengine::Engine*> JqEngine() {
  static plugin::Module module("morvelin_jq", "morvelin_jq_engine_v6",
                               reinterpret_cast<void*>(&morvelin_jq_engine_v6));
  MORVELIN_TRY(sym, module.Symbol());
  // The children the engine waits for are held in the program's ending
  // table, before its first session.
  static const Result<void> tableGiven = [&]() -> Result<void> {
    static constexpr jqengine::EndingTable kTable{&fsutil::HoldChildForEnd, &fsutil::TakeBackChild};
    MORVELIN_TRY(setter, module.Other("morvelin_jq_ending_table_v1",
                                      reinterpret_cast<void*>(&morvelin_jq_ending_table_v1)));
    reinterpret_cast<jqengine::EndingTableSetter>(setter)(&kTable);
    return {};
  }();
  if (!tableGiven) return Fail(tableGiven.error());
  return reinterpret_cast<jqengine::Factory>(sym)();
}

// The default text form of a result (Go's %v of the decoded value), read
// from its bytes as they come, piece by piece, and appended to `out`: a
// result is never held whole beside its text. Once `out` holds more than
// `most` bytes, the rest is left unread (a text is cut one byte past them,
// and nothing else is added past them but the one word or number begun).
class ResultText {
 public:
  ResultText(std::string& out, size_t most) : out_(out), most_(most) {}

  // The next bytes of the result; false on bytes that are not of the form.
  bool Feed(std::string_view bytes) {
    while (!bytes.empty() && !Stopped()) {
      if (done_) return false;  // bytes past the value
      switch (want_) {
        case Want::Kind: {
          const char c = bytes.front();
          bytes.remove_prefix(1);
          if (c < 0 || c > static_cast<char>(Kind::Whole) || open_.size() > jqengine::kMostResultDepth) return false;
          if (!Begin(static_cast<Kind>(c))) return false;
          break;
        }
        case Want::Number:
        case Want::TextSize:
        case Want::KeySize:
        case Want::Count: {
          const size_t n = std::min(sizeof fixed_ - have_, bytes.size());
          std::memcpy(fixed_ + have_, bytes.data(), n);
          have_ += n;
          bytes.remove_prefix(n);
          if (have_ == sizeof fixed_ && !Fixed()) return false;
          break;
        }
        case Want::Text:
        case Want::Key: {
          const size_t n = static_cast<size_t>(std::min<uint64_t>(textLeft_, bytes.size()));
          Put(bytes.substr(0, n));
          bytes.remove_prefix(n);
          textLeft_ -= n;
          if (textLeft_ == 0) TextEnded();
          break;
        }
      }
    }
    return true;
  }
  // One whole value was read (or the text stopped at its bound).
  bool Whole() const { return done_ || Stopped(); }
  bool Stopped() const { return out_.size() > most_; }

 private:
  enum class Want { Kind, Number, TextSize, Text, KeySize, Key, Count };
  struct Open {
    bool object;
    uint64_t left;  // entries not yet ended
  };

  void Add(std::string_view text) {
    if (!Stopped()) out_ += text;
  }
  void Put(std::string_view text) {
    const size_t left = out_.size() > most_ ? 0 : std::min(most_ - out_.size(), SIZE_MAX - 1) + 1;
    out_.append(text.substr(0, std::min(text.size(), left)));
  }

  bool Begin(Kind kind) {
    kind_ = kind;
    have_ = 0;
    switch (kind) {
      case Kind::Null:
        Add("<nil>");
        return Ended();
      case Kind::True:
        Add("true");
        return Ended();
      case Kind::False:
        Add("false");
        return Ended();
      case Kind::Number:
      case Kind::Whole:
        want_ = Want::Number;
        return true;
      case Kind::String:
        want_ = Want::TextSize;
        return true;
      case Kind::Array:
      case Kind::Object:
        want_ = Want::Count;
        return true;
    }
    return false;
  }

  // The eight bytes of a number, a length or a count, read.
  bool Fixed() {
    have_ = 0;
    uint64_t n = 0;
    std::memcpy(&n, fixed_, sizeof n);
    switch (want_) {
      case Want::Number: {
        double d = 0;
        std::memcpy(&d, fixed_, sizeof d);
        if (kind_ == Kind::Whole) {
          Add(fmt::format("{}", static_cast<int64_t>(d)));
        } else {
          Add(strconv::FormatFloat(d, 'g', -1, 64));
        }
        return Ended();
      }
      case Want::TextSize:
      case Want::KeySize:
        textLeft_ = n;
        want_ = want_ == Want::TextSize ? Want::Text : Want::Key;
        if (n == 0) TextEnded();
        return true;
      case Want::Count:
        Add(kind_ == Kind::Array ? "[" : "map[");
        open_.push_back(Open{kind_ == Kind::Object, n});
        if (n == 0) return Closed();
        NextEntry(true);
        return true;
      default:
        return false;
    }
  }

  void TextEnded() {
    if (want_ == Want::Key) {
      Add(":");
      want_ = Want::Kind;
    } else {
      (void)Ended();
    }
  }

  // An entry of the innermost list or map begins.
  void NextEntry(bool first) {
    if (!first) Add(" ");
    want_ = open_.back().object ? Want::KeySize : Want::Kind;
  }

  // A value ended, and with it every list and map it was the last of.
  bool Ended() {
    if (open_.empty()) {
      done_ = true;
      return true;
    }
    if (--open_.back().left > 0) {
      NextEntry(false);
      return true;
    }
    return Closed();
  }
  bool Closed() {
    Add("]");
    open_.pop_back();
    return Ended();
  }

  std::string& out_;
  const size_t most_;
  std::vector<Open> open_;
  Want want_ = Want::Kind;
  Kind kind_{};
  char fixed_[8] = {};
  size_t have_ = 0;
  uint64_t textLeft_ = 0;
  bool done_ = false;
};

// What data is called where the caller gives it no name of its own.
constexpr std::string_view kDataKind = "the data read";

// The failure of an expression whose result is null.
Error NoValue(std::string_view expression) {
  return Error(fmt::format("could not find expression {} or the value is empty", expression));
}

// ---- plain paths ----
//
// A path of names alone ("." or ".a.b_2": each name letters, digits and
// "_", not starting with a digit, and not "e" or "E" with digits alone;
// no space, no other form) is looked up
// here, without the engine's child and its compile, where that gives the
// engine's own answer: on data jq reads as it is (within the depth it
// parses, and small enough that no result bound is near) and along names
// that each meet an object or null. Every other expression, and a path
// that meets any other value on its way (jq fails there with its own
// text), goes to the engine.

// The names of a plain path (none for "."); nothing for any other
// expression, and for a path longer than the size up to which a test
// compares its lookup with libjq (which refuses some longer ones).
std::optional<std::vector<std::string_view>> PlainPathNames(std::string_view expression) {
  if (expression.empty() || expression[0] != '.' || expression.size() > kKnownToCompileMostBytes)
    return std::nullopt;
  std::vector<std::string_view> names;
  if (expression == ".") return names;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  size_t i = 0;
  while (i < expression.size()) {
    if (expression[i] != '.') return std::nullopt;
    const size_t start = ++i;
    if (i == expression.size() || !letter(expression[i])) return std::nullopt;
    while (i < expression.size() && (letter(expression[i]) || (expression[i] >= '0' && expression[i] <= '9')))
      ++i;
    const std::string_view name = expression.substr(start, i - start);
    // "e" or "E" and digits alone: jq's reader takes ".e0" for a number's
    // exponent, and refuses it.
    if ((name[0] == 'e' || name[0] == 'E') && name.size() > 1 &&
        name.find_first_not_of("0123456789", 1) == std::string_view::npos)
      return std::nullopt;
    names.push_back(name);
  }
  return names;
}

// ---- expressions known to compile ----
//
// A plain path, then "|" and a builtin of no argument, as often as it
// comes: libjq compiles each such expression, whatever the data it will
// meet (a builtin that fails on a value fails as it runs). The list holds
// builtins of jq's own language that libjq has defined with no argument
// for many versions; a test compiles each, and a table of expressions
// near them, with the libjq the program is built with.
constexpr std::string_view kKnownBuiltins[] = {
    "add",        "all",          "any",           "arrays",        "ascii_downcase", "ascii_upcase",
    "booleans",   "empty",        "explode",       "first",         "flatten",        "floor",
    "from_entries", "fromjson",   "implode",       "infinite",      "isinfinite",     "isnan",
    "isnormal",   "iterables",    "keys",          "keys_unsorted", "last",           "leaf_paths",
    "length",     "max",          "min",           "nan",           "not",            "nulls",
    "numbers",    "objects",      "paths",         "reverse",       "scalars",        "sort",
    "sqrt",       "strings",      "to_entries",    "tojson",        "tonumber",       "tostring",
    "transpose",  "type",         "unique",        "utf8bytelength", "values",
};

// The words jq's reader keeps for itself: no name of a path proven here,
// whatever a version of the reader makes of one after a ".".
constexpr std::string_view kJqKeywords[] = {
    "__loc__", "and",    "as",      "catch", "def", "elif", "else", "end", "foreach", "if",
    "import",  "include", "label",  "module", "or", "reduce", "then", "try",
};

// jq's reader takes the space, the tab and the line feed for blanks, not
// the carriage return.
bool JqBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string_view TrimJqBlanks(std::string_view s) {
  while (!s.empty() && JqBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && JqBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Data nested deeper than this goes to the engine: jq's parser refuses
// data nested past its own limit (objects count twice there).
constexpr int kPlainPathMostDepth = 64;
// Data larger than this goes to the engine: a result of it sends fewer
// bytes than the results' bound (nine for each byte of the text at most).
constexpr size_t kPlainPathMostData = size_t{16} << 20;

bool WithinPlainPathDepth(const Any& v, int depth) {
  if (const auto* list = v.As<AnyList>()) {
    if (depth >= kPlainPathMostDepth) return false;
    return std::all_of(list->begin(), list->end(),
                       [&](const Any& e) { return WithinPlainPathDepth(e, depth + 1); });
  }
  if (const auto* map = v.As<AnyMap>()) {
    if (depth >= kPlainPathMostDepth) return false;
    return std::all_of(map->begin(), map->end(),
                       [&](const auto& kv) { return WithinPlainPathDepth(kv.second, depth + 1); });
  }
  return true;
}

// The decoded value's bytes, as the engine gives a result back; false for
// a form the decoder does not give.
bool PutEngineBytes(const Any& v, std::string& out) {
  if (v.IsNil()) {
    jqengine::PutKind(out, Kind::Null);
  } else if (const auto* b = v.As<bool>()) {
    jqengine::PutKind(out, *b ? Kind::True : Kind::False);
  } else if (const auto* d = v.As<double>()) {
    jqengine::PutNumber(out, Kind::Number, *d);
  } else if (const auto* text = v.As<std::string>()) {
    jqengine::PutKind(out, Kind::String);
    jqengine::PutText(out, *text);
  } else if (const auto* list = v.As<AnyList>()) {
    jqengine::PutKind(out, Kind::Array);
    jqengine::PutSize(out, list->size());
    for (const Any& e : *list) {
      if (!PutEngineBytes(e, out)) return false;
    }
  } else if (const auto* map = v.As<AnyMap>()) {
    jqengine::PutKind(out, Kind::Object);
    jqengine::PutSize(out, map->size());
    std::vector<const std::pair<const std::string, Any>*> entries;
    entries.reserve(map->size());
    for (const auto& kv : *map) entries.push_back(&kv);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* kv : entries) {
      jqengine::PutText(out, kv->first);
      if (!PutEngineBytes(kv->second, out)) return false;
    }
  } else {
    return false;
  }
  return true;
}

// The rendered result of the plain path `expression` (its `names`) over
// the object's JSON text, or nothing where the engine is to answer.
std::optional<Result<std::string>> PlainPathResult(std::string_view objectJson, std::string_view expression,
                                                   const std::vector<std::string_view>& names) {
  if (objectJson.size() > kPlainPathMostData) return std::nullopt;
  auto data = json::ParseAny(objectJson);
  if (!data || !WithinPlainPathDepth(*data, 0)) return std::nullopt;
  const Any* at = &*data;
  for (const std::string_view name : names) {
    if (at->IsNil()) break;  // a name of null is null
    const auto* map = at->As<AnyMap>();
    if (map == nullptr) return std::nullopt;
    const auto found = map->find(std::string(name));
    if (found == map->end()) return Result<std::string>(std::unexpected(NoValue(expression)));
    at = &found->second;
  }
  if (at->IsNil()) return Result<std::string>(std::unexpected(NoValue(expression)));
  std::string bytes;
  if (!PutEngineBytes(*at, bytes)) return std::nullopt;
  std::string text;
  ResultText rendered(text, SIZE_MAX);
  if (!rendered.Feed(bytes) || !rendered.Whole()) return std::nullopt;
  return Result<std::string>(std::move(text));
}

std::string ToldDroppedLines(size_t dropped) {
  return dropped == 1 ? std::string(
                            "dropped 1 line of a jq expression's standard error: standard error had no room "
                            "for it\n")
                      : fmt::format(
                            "dropped {} lines of a jq expression's standard error: standard error had no "
                            "room for them\n",
                            dropped);
}

// The expressions' lines on standard error, which never wait for it.
constinit log::CountedLines gExpressionLines(STDERR_FILENO, ToldDroppedLines);

// A line of the expression's standard error as the program writes it: as
// jq gave it, its unprintable characters escaped, cut as a server's text is
// (its first 1 KiB and the whole line's length).
void WriteExpressionLine(std::string_view head, uint64_t length) {
  gExpressionLines.Write(CutReceivedHead(head, length, kServerTextQuotedBytes) + "\n");
}

// The filter's own bounds.
const Limits kFilterLimits{};

// A child forked before the command line was parsed, with the expression
// it likely filters with (PrepareJQueryExpressionChild), on the thread that
// forked it; kept for that expression alone. Its child waits to be kept for
// as long as it is held here: however late the command comes to its
// filter, the child is there, and one that ended all the same (a signal of
// someone else's) is never kept.
struct Prepared {
  std::thread::id thread;
  std::unique_ptr<jqengine::Session> session;
};
std::mutex gPreparedMu;
Prepared& PreparedSlot() {
  static auto* slot = new Prepared;  // never destroyed: a session left in it ends with the process
  return *slot;
}

// The child prepared on this thread, if any: kept for the expression when
// it compiled that one and still runs, else ended. The lock is held only
// to take it out of its slot.
std::unique_ptr<jqengine::Session> TakePrepared(std::string_view expression) {
  std::unique_ptr<jqengine::Session> prepared;
  {
    std::lock_guard<std::mutex> lk(gPreparedMu);
    Prepared& s = PreparedSlot();
    if (!s.session || s.thread != std::this_thread::get_id()) return nullptr;
    prepared = std::move(s.session);
  }
  if (!prepared->Keep(expression)) return nullptr;
  return prepared;
}

}  // namespace

// An expression started before its data came (StartedJQueryExpression):
// its child, until a filter of it takes that, and the compile's verdict,
// once awaited. The starts of one expression on one thread share it.
struct StartedBox {
  std::string expression;
  std::unique_ptr<jqengine::Session> session;
  std::optional<jqengine::Outcome> verdict;
};

namespace {

// The started expressions of this thread: each thread's starts and
// filters meet only their own, so that no thread's start ends or answers
// for another's.
thread_local std::vector<std::weak_ptr<StartedBox>> tStarted;

// The live start of the expression on this thread whose child no filter
// took yet; null when there is none.
std::shared_ptr<StartedBox> StartedOf(std::string_view expression) {
  std::erase_if(tStarted, [](const std::weak_ptr<StartedBox>& b) { return b.expired(); });
  for (const auto& weak : tStarted) {
    auto box = weak.lock();
    if (box && box->session && box->expression == expression) return box;
  }
  return nullptr;
}

// The session of the expression: the one started for it on this thread
// (its verdict then stays with the start), the child prepared for it, or a
// new one.
Result<std::unique_ptr<jqengine::Session>> Begin(std::string_view expression, const Limits& limits) {
  if (&limits == &kFilterLimits) {
    if (auto box = StartedOf(expression)) {
      // One known to compile gives its verdict as it runs (Filter).
      if (!KnownToCompile(expression)) box->verdict = box->session->Compiled();
      return std::move(box->session);
    }
    if (auto prepared = TakePrepared(expression)) return prepared;
  }
  MORVELIN_TRY(engine, JqEngine());
  return std::unique_ptr<jqengine::Session>(engine->Start(expression, limits, &WriteExpressionLine));
}

// The failure of an expression that went past a bound of its child; none
// for any other outcome.
std::optional<Error> BoundFailure(const Outcome& out, std::string_view expression) {
  switch (out.status) {
    case Outcome::Status::CpuBound:
      return Error(fmt::format("the jq expression {} used up its processor-time bound of {} s",
                               QuoteReceived(expression), out.bound));
    case Outcome::Status::WaitBound:
      return Error(fmt::format("the jq expression {} stalled: its child used no processor time and sent nothing for {} s",
                               QuoteReceived(expression), out.bound));
    case Outcome::Status::MemoryBound:
      return Error(fmt::format("the jq expression {} went past its memory bound of {} bytes",
                               QuoteReceived(expression), out.bound));
    case Outcome::Status::ResultBound:
      return Error(fmt::format("the jq expression {} gave results past their bound of {} bytes",
                               QuoteReceived(expression), out.bound));
    default:
      return std::nullopt;
  }
}

// The failure of a child the system would not make.
Error CannotStart(const Outcome& out) { return Error("the jq filter cannot start its child: " + out.message); }

// jq's text of a failure, or the fault that stopped its child.
std::string FailureText(const Outcome& out) {
  if (out.status != Outcome::Status::Fault) return out.message;
  if (out.message.empty()) return "the jq engine stopped on a fault of its own";
  return "the jq engine stopped on a fault of its own (signal " + out.message + ")";
}

// The compile's verdict as the filter gives it.
Result<void> Verdict(const Outcome& out, std::string_view expression) {
  if (out.status == Outcome::Status::Ok) return {};
  if (out.status == Outcome::Status::StartError) return Fail(CannotStart(out));
  if (auto bound = BoundFailure(out, expression)) return Fail(*bound);
  return Fail("failed to parse JQuery expression: {}, Error: {}", expression, FailureText(out));
}

// Waits for the expression's compile.
Result<void> Compiled(jqengine::Session& session, std::string_view expression) {
  return Verdict(session.Compiled(), expression);
}

// Runs the compiled expression over the object given as valid JSON object
// text; `dataText` gives the caller's data as a failure shows it.
// What rendering a result may add past the bound it stops at: a line end,
// a byte of a text, a number's digits or a word (ResultText).
constexpr size_t kPastTheBound = 64;

Result<std::string> Run(jqengine::Session& session, const Limits& limits, std::string_view objectJson,
                        std::string_view expression, const std::function<std::string()>& dataText) {
  // Each result is rendered as its bytes come, and only the text is kept:
  // what the bound charges is the text with each result's line end (what
  // printing them takes when none is empty), also for results of no text.
  const size_t bound = static_cast<size_t>(std::min<uint64_t>(limits.resultBytes, SIZE_MAX / 8));
  // The text's room grows through halves of the bound's room (the bound
  // and the few bytes a result's rendering may take past it before it
  // stops): ..., a quarter, a half, all of it, and no further; so that the
  // room it leaves as it grows, and the one it grows into, hold no more
  // than the bound together.
  const size_t most = bound + kPastTheBound;
  std::string acc;
  uint64_t rendered = 0, count = 0;
  bool null = false;
  std::optional<ResultText> text;  // of the result being read
  size_t start = 0;                // where its text begins in acc
  bool begun = false;
  const auto take = [&](std::string_view piece, bool last) -> std::optional<uint64_t> {
    if (!begun) {
      begun = true;
      if (!piece.empty() && piece.front() == static_cast<char>(Kind::Null)) null = true;
      if (!null) {
        if (!acc.empty()) acc += '\n';
        start = acc.size();
        text.emplace(acc, bound);
      }
    }
    if (!null) {
      // One byte of a result renders to six at most ("false " in a list).
      const size_t need = std::min(acc.size() + 6 * piece.size() + 1, most);
      if (acc.capacity() < need) {
        size_t room = most;
        while (room / 2 >= need) room /= 2;
        acc.reserve(room);
      }
      if (!text->Feed(piece)) return std::nullopt;
    }
    if (!last) return rendered + count + (null ? 0 : acc.size() - start);
    begun = false;
    if (!null) {
      if (!text->Whole()) return std::nullopt;
      rendered += acc.size() - start;
      ++count;
      text.reset();
    }
    return rendered + count;
  };
  Outcome out = session.Run(objectJson, take);
  switch (out.status) {
    case Outcome::Status::Ok:
      break;
    case Outcome::Status::CompileError:
      return Fail("failed to parse JQuery expression: {}, Error: {}", expression, out.message);
    case Outcome::Status::StartError:
      return Fail(CannotStart(out));
    case Outcome::Status::InputError:
    case Outcome::Status::RuntimeError:
    case Outcome::Status::Fault:
      return Fail("error parse data value for jq format, data: {}, JQuery expression: {}, Error: {}",
                  dataText(), expression, FailureText(out));
    case Outcome::Status::CpuBound:
    case Outcome::Status::WaitBound:
    case Outcome::Status::MemoryBound:
    case Outcome::Status::ResultBound:
      return Fail(*BoundFailure(out, expression));
  }
  if (null) return Fail(NoValue(expression));
  return acc;
}

// Checks that the text is a JSON object (null counts as an empty one) with
// the decoder's own error otherwise; returns the object text to run over.
Result<std::string> ObjectText(std::string_view text) {
  AnyMap obj;
  MORVELIN_TRY_VOID(json::Unmarshal(text, obj));
  if (obj.empty()) return std::string("{}");  // an empty map would encode as null
  return json::Marshal(obj);
}

// The expression over the data's object text (made by `objectText`;
// `dataText` gives the data as a failure shows it): a plain path is looked
// up here; any other expression is compiled first, so that its compile
// error comes before a failure of the data.
Result<std::string> Filter(std::string_view expression, const Limits& limits,
                           const std::function<Result<std::string>()>& objectText,
                           const std::function<std::string()>& dataText) {
  std::optional<std::string> obj;
  if (const auto names = &limits == &kFilterLimits ? PlainPathNames(expression) : std::nullopt) {
    MORVELIN_TRY(text, objectText());
    if (auto looked = PlainPathResult(text, expression, *names)) return std::move(*looked);
    obj = std::move(text);
  }
  MORVELIN_TRY(session, Begin(expression, limits));
  // An expression known to compile is not waited for: its input goes to
  // the child while libjq compiles there, and the verdict comes first on
  // the way back. Any failure then is told as the verdict tells it where
  // the verdict is not Ok, as for every other expression.
  const bool known = KnownToCompile(expression);
  if (!known) MORVELIN_TRY_VOID(Compiled(*session, expression));
  if (!obj) {
    auto text = objectText();
    if (!text) {
      if (known) MORVELIN_TRY_VOID(Compiled(*session, expression));
      return Fail(text.error());
    }
    obj = std::move(*text);
  }
  auto ran = Run(*session, limits, *obj, expression, dataText);
  if (!ran && known) MORVELIN_TRY_VOID(Compiled(*session, expression));
  return ran;
}

// What a failure of the expression says of its data: its kind and the
// size of its text ("the record read (245 bytes)"), never its bytes,
// whatever the data holds and whichever command read it.
std::function<std::string()> NamedData(std::string_view kind, const std::function<std::string()>& dataText) {
  return [kind = std::string(kind.empty() ? kDataKind : kind), &dataText] {
    return fmt::format("{} ({} bytes)", kind, dataText().size());
  };
}

// The expression under the filter's rules.
Result<std::string> FilterUnder(const FilterRules& rules, std::string_view expression,
                                const std::function<Result<std::string>()>& objectText,
                                const std::function<std::string()>& dataText) {
  MORVELIN_TRY(text, Filter(expression, kFilterLimits, objectText, NamedData(rules.secret, dataText)));
  if (rules.textRequired && text.empty()) return Fail(NoValue(expression));
  return text;
}

}  // namespace

bool KnownToCompile(std::string_view expression) {
  if (expression.size() > kKnownToCompileMostBytes ||
      static_cast<size_t>(std::count(expression.begin(), expression.end(), '|')) > kKnownToCompileMostStages)
    return false;
  size_t bar = expression.find('|');
  const auto path = PlainPathNames(TrimJqBlanks(expression.substr(0, bar)));
  if (!path) return false;
  for (const std::string_view name : *path) {
    if (std::find(std::begin(kJqKeywords), std::end(kJqKeywords), name) != std::end(kJqKeywords)) return false;
  }
  while (bar != std::string_view::npos) {
    const size_t from = bar + 1;
    bar = expression.find('|', from);
    const std::string_view word =
        TrimJqBlanks(expression.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
    if (std::find(std::begin(kKnownBuiltins), std::end(kKnownBuiltins), word) == std::end(kKnownBuiltins))
      return false;
  }
  return true;
}

std::span<const std::string_view> KnownToCompileBuiltins() { return kKnownBuiltins; }

StartedJQueryExpression::StartedJQueryExpression(std::string_view expression) : expression_(expression) {
  // One started earlier on this thread for the same expression, and not
  // taken yet, is this one's too.
  if ((box_ = StartedOf(expression))) return;
  if (PlainPathNames(expression)) {  // looked up without the engine
    (void)TakePrepared(expression);  // a child prepared for another ends
    return;
  }
  std::unique_ptr<jqengine::Session> session = TakePrepared(expression);
  if (!session) {
    auto engine = JqEngine();
    if (!engine) {  // the filter itself says why, and so does Compiled
      cannotStart_ = engine.error();
      return;
    }
    session.reset((*engine)->Start(expression, kFilterLimits, &WriteExpressionLine));
  }
  box_ = std::make_shared<StartedBox>();
  box_->expression = std::string(expression);
  box_->session = std::move(session);
  tStarted.push_back(box_);
}

void PrepareJQueryExpressionChild(std::string_view likely) {
  if (PlainPathNames(likely)) return;
  auto engine = JqEngine();
  if (!engine) return;  // the filter itself says why, if it runs
  std::unique_ptr<jqengine::Session> session((*engine)->Prepare(likely, kFilterLimits, &WriteExpressionLine));
  std::unique_ptr<jqengine::Session> replaced;
  std::lock_guard<std::mutex> lk(gPreparedMu);
  Prepared& s = PreparedSlot();
  replaced = std::move(s.session);
  s.session = std::move(session);
  s.thread = std::this_thread::get_id();
}

void LetGoPreparedJQueryExpressionChild() {
  std::unique_ptr<jqengine::Session> left;
  std::lock_guard<std::mutex> lk(gPreparedMu);
  Prepared& s = PreparedSlot();
  if (s.thread == std::this_thread::get_id()) left = std::move(s.session);
}

// The last start of an expression whose child no filter took ends it.
StartedJQueryExpression::~StartedJQueryExpression() = default;

Result<void> StartedJQueryExpression::Compiled() {
  if (cannotStart_) return Fail(*cannotStart_);
  if (!box_) return {};  // a plain path
  // Known to compile: the child compiles it meanwhile, and the filter that
  // takes the child meets what it says.
  if (!box_->verdict && KnownToCompile(expression_)) return {};
  // The verdict is this start's own: awaited on its own child (no lock is
  // held meanwhile), or kept from the filter that took the child.
  // (A box whose child was taken holds its verdict.)
  if (!box_->verdict) box_->verdict = box_->session->Compiled();
  return Verdict(*box_->verdict, expression_);
}

Result<std::string> ParseJQueryExpressionTextWithin(std::string_view jsonText, std::string_view expression,
                                                    const jqengine::Limits& limits) {
  const std::function<std::string()> dataText = [&] { return std::string(jsonText); };
  return Filter(
      expression, limits, [&] { return ObjectText(jsonText); }, NamedData({}, dataText));
}

Result<std::string> ParseJQueryExpressionText(std::string_view jsonText, std::string_view expression) {
  return ParseJQueryExpressionTextWithin(jsonText, expression, kFilterLimits);
}

Result<std::string> ParseJQueryExpression(const Any& data, std::string_view expression) {
  return ParseJQueryExpression(data, expression, FilterRules{});
}

Result<std::string> ParseJQueryExpression(const Any& data, std::string_view expression, const FilterRules& rules) {
  if (const auto* s = data.As<std::string>()) {
    return FilterUnder(
        rules, expression, [&] { return ObjectText(*s); }, [&] { return *s; });
  }
  const auto objectText = [&]() -> Result<std::string> {
    if (const auto* m = data.As<AnyMap>()) {
      MORVELIN_TRY(t, json::Marshal(*m));
      return m->empty() ? std::string("{}") : std::move(t);
    }
    MORVELIN_TRY(encoded, json::Marshal(data));
    return ObjectText(encoded);
  };
  return FilterUnder(rules, expression, objectText, [&] { return gofmt::FormatV(data); });
}

}  // namespace morvelin::utils
