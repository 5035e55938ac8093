// Fuzzes routing, flag parsing and value conversion: the input is split at
// NUL bytes into command-line words and run against a small command tree
// whose argument record has fields of many kinds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/flags.h"
#include "cli/parsers.h"

using namespace morvelin;

namespace {

// Decode ignores its text and never fails, so n ends up as the number of times it was called, not
// as a parsed value.
struct Counter {
  int n = 0;
  Result<void> Decode(std::string_view) {
    ++n;
    return {};
  }
  void IsCounter() {}
};

// Rejects exactly the text "bad", which gives the fuzzer a decoder error to reach; v keeps its
// earlier content in that case.
struct Word {
  std::string v;
  Result<void> Decode(std::string_view s) {
    if (s == "bad") return Fail("bad word");
    v = std::string(s);
    return {};
  }
  std::string Encode() const { return v; }
};

// Each Decode appends, so repeated values pile up in call order instead of replacing one another.
struct Words {
  std::vector<std::string> v;
  Result<void> Decode(std::string_view s) {
    v.emplace_back(s);
    return {};
  }
  void DecodeSlice() {}
};

struct Shared {
  bool Debug = false;
  void Reflect(reflect::Fields& f) { f("Debug", Debug, R"(cli:"D,debug" usage:"debug output")"); }
};

// The get and sub commands and the direct parser check all fill this record, so a field added here
// is fuzzed on all three paths.
struct Args {
  cli::Helper helper;
  std::string Name;
  bool A = false, B = false;
  int8_t I8 = 0;
  int16_t I16 = 0;
  int I32 = 0;
  int64_t I64 = 0;
  uint8_t U8 = 0;
  uint32_t U32 = 0;
  uint64_t U64 = 0;
  float F32 = 0;
  double F64 = 0;
  std::vector<std::string> List;
  std::vector<int64_t> Ints;
  std::vector<uint8_t> Bytes;
  std::map<std::string, std::string> Tags;
  std::map<int64_t, double> Nums;
  std::optional<bool> MaybeBool;
  std::optional<int64_t> MaybeInt;
  std::shared_ptr<std::string> SharedText;
  Counter Verbose;
  Word W;
  Words Ws;
  cli::URL Endpoint;
  std::map<std::string, int64_t> Json;
  std::string Timeout;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    // The leading star marks the flag as required; the last check of the fuzz entry point relies
    // on that.
    f("Name", Name, R"(cli:"*n,name" usage:"name")");
    f("A", A, R"(cli:"a")");
    f("B", B, R"(cli:"b")");
    f("I8", I8, R"(cli:"i8" dft:"-3")");
    f("I16", I16, R"(cli:"i16")");
    // The default is an expression, 2*(3+4), which comes to 14. It contains a parenthesis followed
    // by a quote, which would end a plain raw string early, hence the x delimiter.
    f("I32", I32, R"x(cli:"i32" dft:"2*(3+4)")x");
    f("I64", I64, R"(cli:"i64")");
    f("U8", U8, R"(cli:"u8")");
    f("U32", U32, R"(cli:"u32")");
    f("U64", U64, R"(cli:"u64")");
    f("F32", F32, R"(cli:"f32" dft:"1.5")");
    f("F64", F64, R"(cli:"f64")");
    f("List", List, R"(cli:"l,list")");
    f("Ints", Ints, R"(cli:"ints")");
    f("Bytes", Bytes, R"(cli:"bytes")");
    f("Tags", Tags, R"(cli:"t,tag")");
    f("Nums", Nums, R"(cli:"num" sep:":")");
    f("MaybeBool", MaybeBool, R"(cli:"maybe-bool" dft:"true")");
    f("MaybeInt", MaybeInt, R"(cli:"maybe-int")");
    f("SharedText", SharedText, R"(cli:"shared")");
    f("Verbose", Verbose, R"(cli:"v")");
    f("W", W, R"(cli:"w,word")");
    f("Ws", Ws, R"(cli:"words")");
    f("Endpoint", Endpoint, R"(cli:"u,url" parser:"url")");
    f("Json", Json, R"(cli:"json" parser:"json")");
    f("Timeout", Timeout, R"(cli:"*timeout" ignoreRequired:"true" hidden:"true")");
  }
};

std::shared_ptr<cli::Command> BuildTree() {
  auto root = std::make_shared<cli::Command>();
  root->Global = true;
  root->Argv = [] { return cli::MakeArgv(std::make_shared<Shared>()); };
  root->Fn = [](cli::Context& ctx) -> Result<void> {
    ctx.String("root\n");
    return {};
  };
  auto get = std::make_shared<cli::Command>();
  get->Name = "get";
  get->Aliases = {"g"};
  get->Desc = "Get something";
  // Argv makes a new record on each call, so values from one input don't carry over to the next
  // although the tree is reused.
  get->Argv = [] { return cli::MakeArgv(std::make_shared<Args>()); };
  get->Fn = [](cli::Context& ctx) -> Result<void> {
    ctx.Printf("{} {} {}\n", ctx.NArg(), ctx.NOpt(), ctx.FormValues().size());
    return {};
  };
  auto group = std::make_shared<cli::Command>();
  group->Name = "group";
  group->CanSubRoute = true;
  group->Fn = [](cli::Context& ctx) -> Result<void> {
    ctx.String(ctx.Usage());
    return {};
  };
  auto sub = std::make_shared<cli::Command>();
  sub->Name = "sub";
  sub->NumArg = [](int n) { return n < 3; };
  sub->Argv = [] { return cli::MakeArgv(std::make_shared<Args>()); };
  // Fails on purpose, so that a handler's error also travels back through RunWith.
  sub->Fn = [](cli::Context&) -> Result<void> { return std::unexpected(cli::ErrExit()); };
  // A refused registration is a mistake in this setup, not a finding about the input, so it stops
  // at once.
  if (!root->Register(get) || !root->Register(group) || !group->Register(sub)) __builtin_trap();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::shared_ptr<cli::Command> root = BuildTree();
  std::vector<std::string> args;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Words past the 64th are dropped. Two NULs in a row give an empty word, but a single trailing
  // NUL adds none: "a", NUL, NUL, "b" becomes "a", "", "b".
  while (!in.empty() && args.size() < 64) {
    size_t nul = in.find('\0');
    args.emplace_back(in.substr(0, nul));
    if (nul == std::string_view::npos) break;
    in.remove_prefix(nul + 1);
  }

  std::ostringstream out;
  auto r = root->RunWith(args, &out, nullptr, {});
  // Errors are expected for most inputs; one without a message is not.
  if (!r && r.error().Message().empty()) __builtin_trap();

  // The parser alone, on a fresh record.
  auto rec = std::make_shared<Args>();
  // No routing happens here, so command names such as "get" reach the parser as ordinary words.
  auto fs = cli::parseArgvList(args, {cli::MakeArgv(rec)});
  if (!fs->err) {
    // A parse that succeeds without force must have assigned the required name. An empty Name
    // alone proves nothing, since the flag may have been given an empty value, so isAssigned
    // decides.
    if (!fs->hasForce && rec->Name.empty() && !fs->flagMap.at("--name")->isAssigned) __builtin_trap();
  }
  return 0;
}
