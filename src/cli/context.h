// The per-run Context: what the framework parsed for one command (path,
// matched words, arguments, argument records, flags) and the command's way to
// write output. Output goes to the writer given to RunWith, else std::cout.
//
//   ctx.String("plain text\n");
//   ctx.Printf("{} items\n", n);
//   ctx.JSONIndentln(result, "", "  ");
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/argv.h"
#include "core/error.h"
#include "core/reflect.h"
#include "core/strconv.h"

namespace httplib {
struct Response;
}

namespace morvelin::cli {

class Command;
class flagSet;

// Colour is always off in this program: every emphasis returns the text as it
// is, but for the word a sentence marks bold (a name, an id, a token, a path,
// of the command line or of a peer), which is shown escaped as every quoted
// word is (`strconv::EscapeUnprintable`): it moves no cursor, sets no title and
// begins no line that reads as the program's own. A text printed as data (a
// certificate, a JSON document) is marked with BoldText, as it is.
class ColorSetting {
 public:
  std::string Bold(std::string_view word) const { return strconv::EscapeUnprintable(word); }
  std::string BoldText(std::string_view s) const { return std::string(s); }
  std::string Red(std::string_view s) const { return std::string(s); }
  std::string Yellow(std::string_view s) const { return std::string(s); }
  std::string Green(std::string_view s) const { return std::string(s); }
  std::string Blue(std::string_view s) const { return std::string(s); }
  std::string Cyan(std::string_view s) const { return std::string(s); }
  std::string Grey(std::string_view s) const { return std::string(s); }
  bool Disabled() const { return true; }
};

class Context {
 public:
  // Made by the framework for every run (see Command::RunWith).
  Context(std::string path, std::vector<std::string> router, std::vector<std::string> nativeArgs,
          std::vector<ArgvRef> argvList, cli::Command* command, std::ostream* writer);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const std::string& Path() const { return path_; }
  const std::vector<std::string>& Router() const { return router_; }
  const std::vector<std::string>& NativeArgs() const { return nativeArgs_; }
  // Positional arguments.
  const std::vector<std::string>& Args() const;
  int NArg() const;
  // Flags given on the command line, by prompt or by editor.
  int NOpt() const;

  // The command's own record (first slot), or an empty reference.
  ArgvRef Argv() const;
  // The root's shared record (last slot) when any slot holds a record.
  ArgvRef RootArgv() const;
  const std::vector<ArgvRef>& ArgvList() const { return argvList_; }

  // Copies slot i into targets[i] through JSON (empty references are skipped).
  Result<void> GetArgvList(const std::vector<ArgvRef>& targets) const;
  template <class... T>
  Result<void> GetArgvList(T*... targets) const {
    return GetArgvList(std::vector<ArgvRef>{ArgvOf(targets)...});
  }
  // Copies slot i into target through JSON.
  Result<void> GetArgvAt(const ArgvRef& target, int i) const;
  template <class T>
  Result<void> GetArgvAt(T* target, int i) const {
    return GetArgvAt(ArgvOf(target), i);
  }

  // Whether the first of the names (dashes included) that names a flag was
  // given on the command line, by prompt or by editor.
  bool IsSet(std::initializer_list<std::string_view> names) const;
  template <class... S>
  bool IsSet(std::string_view name, S... more) const {
    return IsSet({name, std::string_view(more)...});
  }

  const std::map<std::string, std::vector<std::string>>& FormValues() const;

  cli::Command* Command() const { return command_; }
  std::string Usage();
  void WriteUsage();

  std::ostream& Writer();
  // Writes bytes to Writer; the count written or the stream's failure.
  Result<size_t> Write(std::string_view bytes);
  const ColorSetting& Color() const { return color_; }

  // Writes text as it is; returns the context for chaining.
  Context& String(std::string_view text);
  template <class... A>
  Context& Printf(fmt::format_string<A...> f, A&&... args) {
    return String(fmt::format(f, std::forward<A>(args)...));
  }

  // Compact JSON of a value (nothing when it cannot be encoded).
  template <class T>
  Context& JSON(const T& v) {
    return JSONValue(&v, reflect::TypeOf<T>(), false);
  }
  template <class T>
  Context& JSONln(const T& v) {
    return JSONValue(&v, reflect::TypeOf<T>(), true);
  }
  template <class T>
  Context& JSONIndent(const T& v, std::string_view prefix, std::string_view indent) {
    return JSONIndentValue(&v, reflect::TypeOf<T>(), prefix, indent, false);
  }
  template <class T>
  Context& JSONIndentln(const T& v, std::string_view prefix, std::string_view indent) {
    return JSONIndentValue(&v, reflect::TypeOf<T>(), prefix, indent, true);
  }
  Context& JSONValue(const void* p, const reflect::TypeInfo* t, bool newline);
  Context& JSONIndentValue(const void* p, const reflect::TypeInfo* t, std::string_view prefix,
                           std::string_view indent, bool newline);

  // Set while the run serves an HTTP request.
  httplib::Response* HTTPResponse() const { return httpResponse_; }

  // Framework use: the parsed flags and the HTTP response of the run.
  flagSet& Flags() { return *flagSet_; }
  const flagSet& Flags() const { return *flagSet_; }
  void SetFlagSet(std::shared_ptr<flagSet> fs);
  void SetHTTPResponse(httplib::Response* r) { httpResponse_ = r; }

 private:
  std::vector<std::string> router_;
  std::string path_;
  std::vector<ArgvRef> argvList_;
  std::vector<std::string> nativeArgs_;
  std::shared_ptr<flagSet> flagSet_;
  cli::Command* command_ = nullptr;
  std::ostream* writer_ = nullptr;
  ColorSetting color_;
  httplib::Response* httpResponse_ = nullptr;
};

}  // namespace morvelin::cli
