/*
 * Runs argument lists through parseArgvList into small local records and compares the filled
 * fields, the resulting flag set and the exact error texts. Each record declares its flags in
 * Reflect, as a field plus a tag string, and the Parse helper builds a fresh record for each call
 * and hands it back beside the flag set. Failures come back in the flag set's err, so tests look
 * there before they trust a field. The cases follow the parser's own order: the argument loop
 * first, then conversions put off until the loop has ended, then the checks for missing and blank
 * values. Some defaults read environment variables, which stay set for later tests in the same
 * process.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "cli/parsers.h"
#include "core/strconv.h"
#include "core/testing/scratch_dir.h"

namespace morvelin::cli {
namespace {

// A flag that takes no value. n grows only in Decode, so the total of 4 for "-vvv -v" shows that
// Decode runs once for each letter given. Encode supplies the text stored in the flag set's
// values.
struct Counter {
  int n = 0;
  Result<void> Decode(std::string_view) {
    ++n;
    return {};
  }
  // Has an empty body: having the method is what sets this type apart from Upper, calling it does
  // nothing.
  void IsCounter() {}
  std::string Encode() const { return std::to_string(n); }
};

// A custom decoder for a single value. A refused text leaves v as it was, because the check comes
// before the clear.
struct Upper {
  std::string v;
  Result<void> Decode(std::string_view s) {
    if (s == "bad") return Fail("bad upper");
    // Emptied first so that a decode replaces what is there; without it a second text would be
    // appended to the first.
    v.clear();
    // The cast matters: toupper has undefined behaviour for negative values other than EOF, and a
    // plain char holding a byte above 0x7F may be negative.
    for (char c : s) v.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return {};
  }
  std::string Encode() const { return v; }
};

// Unlike Upper, this keeps what earlier calls added, so "--acc a --acc b" must reach Decode twice
// to give both items. DecodeSlice is empty and serves as a marker on the type.
struct Accumulator {
  std::vector<std::string> items;
  Result<void> Decode(std::string_view s) {
    items.emplace_back(s);
    return {};
  }
  void DecodeSlice() {}
};

struct Args {
  Helper helper;
  std::string Name;
  bool Debug = false, A = false, B = false, C = false;
  std::string Out;
  int64_t Count = 0;
  int8_t Small = 0;
  uint16_t U16 = 0;
  int Int = 0;
  float F32 = 0;
  double F64 = 0;
  std::vector<std::string> Names;
  std::map<std::string, std::string> Tags;
  std::map<std::string, int> KV;
  std::vector<uint8_t> Data;
  // Optional so that "not given" differs from false. "--maybe=false" stores false, while a bare
  // "--maybe" leaves it empty and does not mean true, as it would for a plain bool.
  std::optional<bool> Maybe;
  std::optional<int64_t> Ptr;
  Counter Verbose;
  Upper Up;
  Accumulator Acc;
  URL Endpoint;
  // In the cli tag, names are split by commas; a one-letter name is given with one dash and a
  // longer one with two, so "n,name" answers to -n and --name. The sep tag changes the character
  // between key and value for a map, which is "=" for Tags. The parser tag picks a conversion by
  // its registered name.
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Name", Name, R"(cli:"n,name" usage:"Secret name")");
    f("Debug", Debug, R"(cli:"debug")");
    f("A", A, R"(cli:"a")");
    f("B", B, R"(cli:"b")");
    f("C", C, R"(cli:"c")");
    f("Out", Out, R"(cli:"o,out")");
    f("Count", Count, R"(cli:"count")");
    f("Small", Small, R"(cli:"small")");
    f("U16", U16, R"(cli:"u16")");
    f("Int", Int, R"(cli:"int")");
    f("F32", F32, R"(cli:"f32")");
    f("F64", F64, R"(cli:"f64")");
    f("Names", Names, R"(cli:"names")");
    f("Tags", Tags, R"(cli:"tag")");
    f("KV", KV, R"(cli:"kv" sep:":")");
    f("Data", Data, R"(cli:"data")");
    f("Maybe", Maybe, R"(cli:"maybe")");
    f("Ptr", Ptr, R"(cli:"ptr")");
    f("Verbose", Verbose, R"(cli:"v")");
    f("Up", Up, R"(cli:"up")");
    f("Acc", Acc, R"(cli:"acc")");
    f("Endpoint", Endpoint, R"(cli:"url" parser:"url")");
  }
};

// Keeps the record and its flag set together. Err() turns "no error" into an empty string, so a
// test can compare one string whether it expects success or failure.
template <class T>
struct Parsed {
  std::shared_ptr<T> rec;
  std::shared_ptr<flagSet> fs;
  std::string Err() const { return fs->err ? fs->err->Message() : ""; }
};

// The record is new for each call, so its member initialisers act as presets and no value leaks
// from one case to the next. The flag set is returned on failure too, with err filled.
template <class T>
Parsed<T> Parse(const std::vector<std::string>& args) {
  auto rec = std::make_shared<T>();
  auto fs = parseArgvList(args, {MakeArgv(rec)});
  return {rec, fs};
}

using Strings = std::vector<std::string>;

// Each case must parse without an error, then its check looks at the record and the flag set.
TEST(Parse, Values) {
  struct Case {
    Strings args;
    std::function<void(const Args&, const flagSet&)> check;
  };
  const Case cases[] = {
      {{"--name", "x"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Name, "x"); }},
      {{"--name=x"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Name, "x"); }},
      {{"-n", "x"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Name, "x"); }},
      {{"-nx"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Name, "x"); }},
      {{"-n=x"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Name, "x"); }},
      {{"-nx=y"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Name, "x=y"); }},
      {{"-ofile"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Out, "file"); }},
      {{"--name", ""},
       [](const Args& a, const flagSet& fs) {
         // An empty next argument counts as a value, since only a leading dash rules one out. The
         // loop then steps over it, which is why it does not also turn up among the positional
         // arguments.
         EXPECT_EQ(a.Name, "");
         EXPECT_TRUE(fs.args.empty());
       }},
      {{"--name"},
       [](const Args& a, const flagSet& fs) {
         // With nothing after it the flag is set to empty text, and that still counts as given.
         EXPECT_EQ(a.Name, "");
         EXPECT_TRUE(fs.flagMap.at("--name")->isSet);
       }},
      {{"--name", "--debug"},
       [](const Args& a, const flagSet&) {
         // "--debug" begins with a dash, so it is not taken as the name; --name gets empty text
         // and --debug is then read as a flag of its own.
         EXPECT_EQ(a.Name, "");
         EXPECT_TRUE(a.Debug);
       }},
      {{"--debug"}, [](const Args& a, const flagSet&) { EXPECT_TRUE(a.Debug); }},
      {{"--debug", "false"},
       [](const Args& a, const flagSet& fs) {
         // A boolean flag never takes the next argument: "false" becomes positional and Debug is
         // true. Turning it off needs the "=" form.
         EXPECT_TRUE(a.Debug);
         EXPECT_EQ(fs.args, Strings{"false"});
       }},
      {{"--debug=false"}, [](const Args& a, const flagSet&) { EXPECT_FALSE(a.Debug); }},
      {{"--debug=no"}, [](const Args& a, const flagSet&) { EXPECT_FALSE(a.Debug); }},
      {{"-abc"},
       [](const Args& a, const flagSet& fs) {
         // "-a" is known but boolean, so "bc" is not its value. The loop goes on to treat the
         // argument as a cluster and records each letter under its own name.
         EXPECT_TRUE(a.A && a.B && a.C);
         EXPECT_EQ(fs.values.at("-b"), Strings{"true"});
       }},
      {{"-ac=x"}, [](const Args& a, const flagSet&) { EXPECT_TRUE(a.A && a.C); }},
      {{"--name", "a", "--name", "b"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Name, "b"); }},
      {{"--names", "a", "--names", "b"},
       [](const Args& a, const flagSet&) {
         // A list gains one element for each time the flag is given, where a plain string such as
         // Name keeps the last.
         EXPECT_EQ(a.Names, (Strings{"a", "b"}));
       }},
      {{"--tag", "k=v", "--tag", "k=w", "--tag", "j=a=b"},
       [](const Args& a, const flagSet&) {
         // The pair is cut at its first "=", so "j=a=b" gives key j and value "a=b". A repeated
         // key takes the later value.
         EXPECT_EQ(a.Tags, (std::map<std::string, std::string>{{"k", "w"}, {"j", "a=b"}}));
       }},
      {{"--tag", "k"},
       [](const Args& a, const flagSet&) {
         // Without a separator the whole text is the key. Wholly empty text is refused instead, as
         // the error cases show.
         EXPECT_EQ(a.Tags, (std::map<std::string, std::string>{{"k", ""}}));
       }},
      {{"--kv", "k:5", "--kv=j:6"},
       [](const Args& a, const flagSet&) {
         // For "--kv=j:6" the argument loop cuts at "=" first, leaving "j:6", which is then split
         // at the ":" from the field's sep tag.
         EXPECT_EQ(a.KV, (std::map<std::string, int>{{"k", 5}, {"j", 6}}));
       }},
      {{"--", "-x", "--name", "p"},
       [](const Args& a, const flagSet& fs) {
         // Whatever follows "--" is copied as it stands, even text that looks like a flag; the
         // "--" itself is not kept.
         EXPECT_EQ(fs.args, (Strings{"-x", "--name", "p"}));
         EXPECT_EQ(a.Name, "");
       }},
      {{"--count", "1", "p", "--name", "2", "q"},
       [](const Args& a, const flagSet& fs) {
         // Positional arguments may stand between flags and keep their order. "2" is missing from
         // the list because --name used it.
         EXPECT_EQ(fs.args, (Strings{"p", "q"}));
         EXPECT_EQ(a.Count, 1);
         EXPECT_EQ(a.Name, "2");
       }},
      {{"", "x"},
       [](const Args&, const flagSet& fs) {
         // An empty argument is positional. The loop has to test for empty before it looks at the
         // first character.
         EXPECT_EQ(fs.args, (Strings{"", "x"}));
       }},
      {{"--count=-5"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Count, -5); }},
      {{"--count=9223372036854775807"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Count, INT64_MAX); }},
      {{"--small=-128", "--u16=65535", "--int=-2147483648"},
       [](const Args& a, const flagSet&) {
         // Limits of each width. Negative numbers use the "=" form because a separate "-128" would
         // be read as another option.
         EXPECT_EQ(a.Small, -128);
         EXPECT_EQ(a.U16, 65535);
         EXPECT_EQ(a.Int, INT32_MIN);
       }},
      {{"--f32=1.5", "--f64=-2.25e10"},
       [](const Args& a, const flagSet&) {
         // Both numbers have an exact binary form, so comparing for equality is sound here.
         EXPECT_EQ(a.F32, 1.5f);
         EXPECT_EQ(a.F64, -2.25e10);
       }},
      {{"--data", "65", "--data", "66"},
       [](const Args& a, const flagSet&) {
         // Each value is read as a number, not as a character: "65" adds the byte 65, and "A" is
         // an error.
         EXPECT_EQ(a.Data, (std::vector<uint8_t>{65, 66}));
       }},
      {{"--maybe=false", "--ptr", "7"},
       [](const Args& a, const flagSet&) {
         EXPECT_EQ(a.Maybe, std::optional<bool>(false));
         EXPECT_EQ(a.Ptr, std::optional<int64_t>(7));
       }},
      {{"--maybe"}, [](const Args& a, const flagSet&) { EXPECT_FALSE(a.Maybe.has_value()); }},
      {{}, [](const Args& a, const flagSet&) { EXPECT_FALSE(a.Ptr.has_value()); }},
      {{"-vvv", "-v"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Verbose.n, 4); }},
      {{"-av"},
       [](const Args& a, const flagSet&) {
         EXPECT_TRUE(a.A);
         // A counter may share a cluster with boolean flags and adds one for its letter.
         EXPECT_EQ(a.Verbose.n, 1);
       }},
      {{"--up", "abc", "--up", "xyz"}, [](const Args& a, const flagSet&) { EXPECT_EQ(a.Up.v, "XYZ"); }},
      {{"--acc", "a", "--acc", "b"},
       [](const Args& a, const flagSet&) {
         EXPECT_EQ(a.Acc.items, (Strings{"a", "b"}));
       }},
      {{"--url", "https://user:pw@example.com:8443/p/a%20b?q=1&r=2#frag"},
       [](const Args& a, const flagSet&) {
         EXPECT_EQ(a.Endpoint.Scheme, "https");
         EXPECT_EQ(a.Endpoint.Host, "example.com:8443");
         // Path holds the unescaped text, yet String() below must write the space as %20 again to
         // give back the input.
         EXPECT_EQ(a.Endpoint.Path, "/p/a b");
         EXPECT_EQ(a.Endpoint.RawQuery, "q=1&r=2");
         EXPECT_EQ(a.Endpoint.Fragment, "frag");
         // Guards the reads through User that follow. Inside a lambda ASSERT_TRUE leaves only the
         // lambda, so the loop below has to notice the failure itself.
         ASSERT_TRUE(a.Endpoint.User.has_value());
         EXPECT_EQ(a.Endpoint.User->username, "user");
         EXPECT_EQ(a.Endpoint.User->password, "pw");
         EXPECT_EQ(a.Endpoint.String(), "https://user:pw@example.com:8443/p/a%20b?q=1&r=2#frag");
       }},
  };
  for (const Case& c : cases) {
    auto p = Parse<Args>(c.args);
    std::string joined;
    // The marks around each argument make empty ones visible in a failure message.
    for (const auto& a : c.args) joined += "«" + a + "» ";
    ASSERT_FALSE(p.fs->err) << joined << p.Err();
    c.check(*p.rec, *p.fs);
    // The checks do not know their own arguments, so the case is named here. The test stops at
    // this point because HasFailure stays true once set and would blame the following cases as
    // well.
    if (::testing::Test::HasFailure()) FAIL() << "case: " << joined;
  }
}

// The whole message is compared, and its shape shows where it arose. A conversion that fails
// inside the argument loop is prefixed with "parameter --kv invalid:", while one put off until
// after the loop, such as --count, gives the bare text. In "--count -5" the "-5" is never a value:
// the loop reads it as an option and returns, so the empty text left for --count is never
// converted. In "-=x" the part before "=" is a lone dash, too short to hold a name.
TEST(Parse, Errors) {
  struct Case {
    Strings args;
    const char* want;
  };
  const Case cases[] = {
      {{"--nme", "x"}, "undefined option --nme"},
      {{"--nme=x"}, "undefined option --nme"},
      {{"--count", "-5"}, "undefined option -5"},
      {{"-abo"}, "each fold option should be boolean, but -o not"},
      {{"-axb"}, "undefined option -x"},
      {{"-"}, "unexpected single dash"},
      {{"-=x"}, "undefined option -=x"},
      {{"--count=abc"}, "`abc' couldn't converted to an int"},
      {{"--count=99999999999999999999"}, "`99999999999999999999' couldn't converted to an int"},
      {{"--small=300"}, "value overflow"},
      {{"--small=-129"}, "value overflow"},
      {{"--u16=70000"}, "value overflow"},
      {{"--u16=-1"}, "`-1' couldn't converted to an uint"},
      {{"--int=3000000000"}, "value overflow"},
      {{"--f32=1e39"}, "value overflow"},
      {{"--f64=inf"}, "value overflow"},
      {{"--f64=nan"}, "value overflow"},
      {{"--f64=x"}, "`x' couldn't converted to a float"},
      {{"--debug=maybe"}, "`maybe' couldn't converted to a bool"},
      {{"--tag="}, "parameter --tag invalid: empty key,val pair"},
      {{"--tag", ""}, "parameter --tag invalid: empty key,val pair"},
      {{"--kv", "k:x"}, "parameter --kv invalid: `x' couldn't converted to an int"},
      {{"--data", "300"}, "parameter --data invalid: value overflow"},
      {{"--data", "A"}, "parameter --data invalid: `A' couldn't converted to an uint"},
      {{"--up=bad"}, "bad upper"},
      {{"--url", "://x"}, R"(parse "://x": missing protocol scheme)"},
      {{"--url", "http://a b/"}, R"(parse "http://a b/": invalid character " " in host name)"},
      {{"--url", "http://h:x/"}, R"(parse "http://h:x/": invalid port ":x" after host)"},
      {{"--url", "/a%zz"}, R"(parse "/a%zz": invalid URL escape "%zz")"},
      // The first failing deferred conversion is the one reported.
      {{"--count=x", "--small=y"}, "`x' couldn't converted to an int"},
  };
  for (const Case& c : cases) {
    auto p = Parse<Args>(c.args);
    EXPECT_EQ(p.Err(), c.want) << c.args.front();
  }
}

// The loop merely stores the text of such a flag, so "3" has replaced "abc" before the single
// conversion runs. List flags differ: "--data 300" is refused while the loop is still running.
TEST(Parse, DeferredFlagKeepsLastTextOnly) {
  // Only the last text is converted: an earlier bad one is never seen.
  auto p = Parse<Args>({"--count=abc", "--count=3"});
  ASSERT_FALSE(p.fs->err) << p.Err();
  EXPECT_EQ(p.rec->Count, 3);
}

TEST(Parse, FormValuesAndCounts) {
  auto p = Parse<Args>({"--name", "x", "-v", "--names", "a", "--names", "b", "--count=4", "pos"});
  ASSERT_FALSE(p.fs->err) << p.Err();
  // Entries are stored under the name as it was typed. A flag converted later records the raw text
  // given, the others the field's text form.
  EXPECT_EQ(p.fs->values.at("--name"), Strings{"x"});
  EXPECT_EQ(p.fs->values.at("--count"), Strings{"4"});
  EXPECT_EQ(p.fs->values.at("-v"), Strings{"1"});
  // Written anew after each --names, so the second one replaces the entry made by the first with
  // the full list.
  EXPECT_EQ(p.fs->values.at("--names"), Strings{"[a b]"});
  // Counts flags, not occurrences: --names is given twice and adds one, and "pos" adds nothing.
  EXPECT_EQ(p.fs->NOpt(), 4);
  EXPECT_EQ(p.fs->args, Strings{"pos"});
}

// Each dft tag exercises one rule for defaults: arithmetic, truncation, environment variables, a
// preset that wins, a default switched off, and a custom decoder.
struct Defaults {
  int64_t Seconds = 0;
  double Ratio = 0;
  float Half = 0;
  int64_t Expr = 0;
  int64_t Trunc = 0;
  // The default is 2^64 - 1, which a double cannot hold (it rounds to 2^64), so this field catches
  // a loss of precision on the way.
  uint64_t Big = 0;
  int64_t FromEnv = 0;
  std::string Home;
  int64_t Preset = 5;
  std::string Ignored;
  std::optional<bool> PB;
  std::optional<bool> PBNone;
  std::string Req;
  Upper Up;
  void Reflect(reflect::Fields& f) {
    f("Seconds", Seconds, R"(cli:"secs" dft:"60")");
    f("Ratio", Ratio, R"(cli:"ratio" dft:"1")");
    f("Half", Half, R"(cli:"half" dft:"1/2")");
    // The raw string needs its own delimiter x because the text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    f("Expr", Expr, R"x(cli:"expr" dft:"2*(3+4)")x");
    f("Trunc", Trunc, R"(cli:"trunc" dft:"-7/2")");
    f("Big", Big, R"(cli:"big" dft:"18446744073709551615")");
    f("FromEnv", FromEnv, R"(cli:"from-env" dft:"$MV_CLI_NUM*2")");
    f("Home", Home, R"(cli:"home" dft:"$MV_CLI_HOME/x")");
    f("Preset", Preset, R"(cli:"preset" dft:"60")");
    f("Ignored", Ignored, R"(cli:"ignored" dft:"zzz" ignoreDft:"true")");
    f("PB", PB, R"(cli:"pb" dft:"true")");
    f("PBNone", PBNone, R"(cli:"pbnone")");
    // The leading star marks the flag as required; its default is enough to satisfy that.
    f("Req", Req, R"(cli:"*req" dft:"r")");
    f("Up", Up, R"(cli:"up" dft:"abc")");
  }
};

TEST(Defaults, Applied) {
  // Must come before Parse, since the defaults are expanded while parsing. The final 1 overwrites
  // a value already in the environment.
  setenv("MV_CLI_NUM", "21", 1);
  setenv("MV_CLI_HOME", "/home/me", 1);
  auto p = Parse<Defaults>({});
  ASSERT_FALSE(p.fs->err) << p.Err();
  const Defaults& d = *p.rec;
  EXPECT_EQ(d.Seconds, 60);
  EXPECT_EQ(d.Ratio, 1.0);
  EXPECT_EQ(d.Half, 0.5f);
  EXPECT_EQ(d.Expr, 14);
  // -7/2 is -3.5 and is cut toward zero; rounding down would give -4.
  EXPECT_EQ(d.Trunc, -3);
  EXPECT_EQ(d.Big, UINT64_MAX);
  // The variable is replaced first and the sum worked out after: "$MV_CLI_NUM*2" becomes 21*2.
  EXPECT_EQ(d.FromEnv, 42);
  EXPECT_EQ(d.Home, "/home/me/x");
  EXPECT_EQ(d.Preset, 5);  // the factory's value wins over the default
  EXPECT_EQ(d.Ignored, "");
  EXPECT_EQ(d.PB, std::optional<bool>(true));
  EXPECT_FALSE(d.PBNone.has_value());
  EXPECT_EQ(d.Up.v, "ABC");
  // Defaults are not "given".
  EXPECT_FALSE(p.fs->flagMap.at("--secs")->isSet);
  // isAssigned is what the required check reads, so it has to be true for a default too, while
  // isSet stays false because the user gave nothing.
  EXPECT_TRUE(p.fs->flagMap.at("--secs")->isAssigned);
  EXPECT_EQ(p.fs->NOpt(), 0);
  EXPECT_EQ(p.fs->values.at("--secs"), Strings{"60"});
  // A default is recorded in the field's text form, six decimals for a double, not as the "1"
  // written in the tag.
  EXPECT_EQ(p.fs->values.at("--ratio"), Strings{"1.000000"});
  EXPECT_FALSE(p.fs->values.contains("--ignored"));

  auto given = Parse<Defaults>({"--secs", "5"});
  ASSERT_FALSE(given.fs->err) << given.Err();
  EXPECT_EQ(given.rec->Seconds, 5);
}

// A required flag with a default is never missing, whether the default fills
// the field or the record's factory already put a value there.
struct RequiredWithDefaults {
  // Alg and KeyLen start out non-zero, so their defaults are not applied and the kept preset is
  // what excuses them from the required check. Iterations and Audience start empty and are filled
  // from the tag.
  std::string Alg = "pbkdf2";
  int64_t Iterations = 0;
  std::string Audience;
  int64_t KeyLen = 32;
  void Reflect(reflect::Fields& f) {
    f("Alg", Alg, R"(cli:"*a,alg" dft:"pbkdf2")");
    f("KeyLen", KeyLen, R"(cli:"*l,key-len" dft:"32")");
    f("Iterations", Iterations, R"(cli:"*i,iter" dft:"100")");
    f("Audience", Audience, R"(cli:"*audience" dft:"morvelin.io")");
  }
};

TEST(Defaults, RequiredFlagsWithDefaultsAreNeverMissing) {
  auto p = Parse<RequiredWithDefaults>({});
  ASSERT_FALSE(p.fs->err) << p.Err();
  EXPECT_EQ(p.rec->Alg, "pbkdf2");
  EXPECT_EQ(p.rec->Iterations, 100);
  EXPECT_EQ(p.rec->Audience, "morvelin.io");
  EXPECT_EQ(p.rec->KeyLen, 32);
  // A value from the command line replaces a preset as well as a default.
  auto given = Parse<RequiredWithDefaults>({"-a", "argon2id", "-i", "3", "-l", "16"});
  ASSERT_FALSE(given.fs->err) << given.Err();
  EXPECT_EQ(given.rec->Alg, "argon2id");
  EXPECT_EQ(given.rec->Iterations, 3);
  EXPECT_EQ(given.rec->KeyLen, 16);
}

TEST(Defaults, UnsetVariableInNumericDefaultIsZero) {
  // Needed because the test above leaves the variable set in this process.
  unsetenv("MV_CLI_NUM");
  auto p = Parse<Defaults>({});
  ASSERT_FALSE(p.fs->err) << p.Err();
  EXPECT_EQ(p.rec->FromEnv, 0);
}

// Parsed with no arguments at all, so the error can only come from the tag: a default that does
// not convert fails the parse.
struct BadDefault {
  int64_t N = 0;
  void Reflect(reflect::Fields& f) { f("N", N, R"(cli:"n" dft:"abc")"); }
};
// String defaults are expanded for "$", and here no variable name follows it.
struct BadExpansion {
  std::string S;
  void Reflect(reflect::Fields& f) { f("S", S, R"(cli:"s" dft:"cost$")"); }
};

TEST(Defaults, Failures) {
  EXPECT_EQ(Parse<BadDefault>({}).Err(), "`abc' couldn't converted to an int");
  EXPECT_EQ(Parse<BadExpansion>({}).Err(), "unexpected end after $");
}

struct ReqArgs {
  Helper helper;
  std::string Name;
  std::string Other;
  std::string Soft;
  bool X = false;
  int64_t Num = 0;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Name", Name, R"(cli:"*n,name")");
    f("Other", Other, R"(cli:"*other")");
    // ignoreRequired cancels the star, so Soft is absent from the list of missing flags below.
    f("Soft", Soft, R"(cli:"*soft" ignoreRequired:"true")");
    f("X", X, R"(cli:"*x")");
    f("Num", Num, R"(cli:"num")");
  }
};

// The lines follow the order of declaration, joined by newlines with none at the end. The long
// name is shown where there is one, hence "--name" but "-x".
TEST(Required, MissingFlagsAreListed) {
  EXPECT_EQ(
      Parse<ReqArgs>({}).Err(),
      "required parameter --name missing\nrequired parameter --other missing\nrequired parameter -x missing");
  // "--other" ends the line without a value and still counts as given, so it is not missing.
  EXPECT_EQ(Parse<ReqArgs>({"-n", "a", "-x", "--other"}).Err(), "");
}

TEST(Required, ForceFlagSuppressesChecksButNotLoopErrors) {
  // The bad number is converted after the loop. A true help flag then clears that error and skips
  // the required checks.
  auto h = Parse<ReqArgs>({"-h", "--num=abc"});
  EXPECT_FALSE(h.fs->err) << h.Err();
  EXPECT_TRUE(h.fs->hasForce);
  EXPECT_TRUE(h.rec->helper.Help);

  // An unknown option ends the argument loop, and parsing returns before the help flag is looked
  // at.
  EXPECT_EQ(Parse<ReqArgs>({"--help", "--nope"}).Err(), "undefined option --nope");
  // The flag has to be true to have this effect; given as false, the usual checks apply. 34 is the
  // length of the first line with its newline.
  EXPECT_EQ(Parse<ReqArgs>({"--help=false"}).Err().substr(0, 34), "required parameter --name missing\n");
}

// A flag that names what the command acts on: a value given empty or blank
// names nothing and fails the parse as a missing one does; a flag beside it
// that may be empty on purpose takes "" as a value.
struct NamingArgs {
  Helper helper;
  std::string Name;
  std::vector<std::string> Names;
  std::string Cluster;
  std::string Value;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Name", Name, R"(cli:"*n,name" nonBlank:"true")");
    f("Names", Names, R"(cli:"k,key" nonBlank:"true")");
    f("Cluster", Cluster, R"(cli:"c" nonBlank:"true")");
    // Required but not nonBlank, so an empty value satisfies it. The cases below pass -v "" to
    // keep a line about a missing --value out of the message.
    f("Value", Value, R"(cli:"*v,value")");
  }
};

TEST(NonBlank, AValueThatNamesNothingIsRefused) {
  // Names the flag by its first long name even when -n was typed.
  const std::string refused = "--name is empty or blank: it names nothing; nothing was done";
  for (const Strings& args : std::vector<Strings>{{"-n", ""},
                                                  {"--name="},
                                                  {"-n", " "},
                                                  {"-n", "\t\n"},
                                                  {"-n", "\xC2\xA0"},
                                                  {"-n", "\xE2\x80\x8B\xE3\x80\x80"},
                                                  {"--name", "x", "--name", " "}}) {
    Strings all = args;
    all.insert(all.end(), {"-v", ""});
    EXPECT_EQ(Parse<NamingArgs>(all).Err(), refused) << all[1];
  }
  // One blank element is enough to refuse a list, whatever the others hold.
  EXPECT_EQ(Parse<NamingArgs>({"-n", "a", "-v", "", "-k", "b", "-k", " "}).Err(),
            "--key is empty or blank: it names nothing; nothing was done");
  // This flag has no long name, so the message falls back to the short one.
  EXPECT_EQ(Parse<NamingArgs>({"-n", "a", "-v", "", "-c", ""}).Err(),
            "-c is empty or blank: it names nothing; nothing was done");
  // Missing flags are listed before blank ones, as both passes append to the same text.
  EXPECT_EQ(Parse<NamingArgs>({"-v", "x", "-k", ""}).Err(),
            "required parameter --name missing\n--key is empty or blank: it names nothing; nothing was done");
}

TEST(NonBlank, ANameWithAShownCharacterAndAnEmptyValueOnPurposeAreKept) {
  // The spaces around "a" are kept: the rule judges a value but does not trim it.
  auto p = Parse<NamingArgs>({"-n", " a ", "-v", "", "-k", "/", "-c", "\xC2\xB7"});
  EXPECT_EQ(p.Err(), "");
  EXPECT_EQ(p.rec->Name, " a ");
  EXPECT_EQ(p.rec->Value, "");
  EXPECT_EQ(p.rec->Names, Strings{"/"});
  // Not given: no name to judge (a required one is missing as before).
  EXPECT_EQ(Parse<NamingArgs>({"-n", "\xFF", "-v", ""}).Err(), "");
  // Help is shown whatever the names.
  EXPECT_EQ(Parse<NamingArgs>({"-h", "-n", ""}).Err(), "");
}

TEST(NonBlank, TheLastValueOfAFlagGivenTwiceIsJudgedAndEveryElementOfAList) {
  // For a single value a later good one makes up for an earlier blank, and the reverse order is
  // refused further down. For the list -k, a good element after a blank one does not help.
  auto p = Parse<NamingArgs>({"-n", " ", "-n", "x", "-v", "", "-c", "\xE2\xA0\x80", "-c", "c1"});
  EXPECT_EQ(p.Err(), "");
  EXPECT_EQ(p.rec->Name, "x");
  EXPECT_EQ(p.rec->Cluster, "c1");
  EXPECT_EQ(Parse<NamingArgs>({"-n", "x", "-v", "", "-k", " ", "-k", "b"}).Err(),
            "--key is empty or blank: it names nothing; nothing was done");
  EXPECT_EQ(Parse<NamingArgs>({"-n", "x", "-n", "\x1B", "-v", ""}).Err(),
            "--name is empty or blank: it names nothing; nothing was done");
}

TEST(NonBlank, EveryBlankOfTheOneSetNamesNothing) {
  for (const char* blank : {"\x1B", "\x7F", "\xC2\x9B", "\xE2\xA0\x80", "\xD8\x80", "\xEF\xBB\xBF",
                            " \x01\xC2\xA0\xE2\x80\x8B\xE2\xA0\x80"}) {
    // Quote makes blanks that would not show on a terminal readable when a case fails.
    EXPECT_EQ(Parse<NamingArgs>({"-n", blank, "-v", ""}).Err(),
              "--name is empty or blank: it names nothing; nothing was done")
        << strconv::Quote(blank);
  }
  // Differs from a refused value above in its last byte alone, so the rule must look at whole
  // characters and not at how they begin.
  EXPECT_EQ(Parse<NamingArgs>({"-n", "\xE2\xA0\x81", "-v", ""}).Err(), "");
}

// A flag whose empty value has a meaning of its own takes "" and still
// refuses every other blank; a flag that words its own refusal says so.
struct MeaningArgs {
  Helper helper;
  std::string Issuer;
  std::string Item;
  void Reflect(reflect::Fields& f) {
    // emptyMeans lets "" through and nothing else: a single space is still refused, with the stock
    // message.
    f("Issuer", Issuer, R"(cli:"c,issuer" nonBlank:"true" emptyMeans:"the profile's issuer")");
    // blankSays replaces the stock message entirely, flag name included.
    f("Item", Item, R"(cli:"i,item" nonBlank:"true" blankSays:"item name must not be empty")");
  }
};

TEST(NonBlank, AnEmptyValueWithAMeaningIsTakenAndOwnWordsAreSaid) {
  auto p = Parse<MeaningArgs>({"-c", "", "-i", "a"});
  EXPECT_EQ(p.Err(), "");
  EXPECT_EQ(p.rec->Issuer, "");
  EXPECT_EQ(Parse<MeaningArgs>({"--issuer="}).Err(), "");
  EXPECT_EQ(Parse<MeaningArgs>({"-c", " "}).Err(), "--issuer is empty or blank: it names nothing; nothing was done");
  EXPECT_EQ(Parse<MeaningArgs>({"-c", "\xC2\xA0"}).Err(),
            "--issuer is empty or blank: it names nothing; nothing was done");
  // The field's own words cover "" as well, since Item gives no meaning to an empty value.
  for (const char* blank : {"", " ", "\xE2\x80\x8B"}) {
    EXPECT_EQ(Parse<MeaningArgs>({"-i", blank}).Err(), "item name must not be empty") << strconv::Quote(blank);
  }
}

// Has emptyMeans but no nonBlank, a pairing the parser rejects.
struct StrayMeaningArgs {
  Helper helper;
  std::string Issuer;
  void Reflect(reflect::Fields& f) { f("Issuer", Issuer, R"(cli:"c,issuer" emptyMeans:"the profile's issuer")"); }
};

// The value "x" is a good one, so the error concerns the tag. Only part of the message is
// compared.
TEST(NonBlank, AMeaningOrOwnWordsOutsideTheRuleIsAFaultOfTheDeclaration) {
  EXPECT_NE(Parse<StrayMeaningArgs>({"-c", "x"}).Err().find("emptyMeans and blankSays belong to a nonBlank flag"),
            std::string::npos);
}

struct Inner {
  std::string In;
  void Reflect(reflect::Fields& f) { f("In", In, R"(cli:"in")"); }
};
struct Nested {
  Inner Block;   // a named record field without names also contributes
  Inner hidden;  // unexported and not embedded: its fields cannot be set
  void Reflect(reflect::Fields& f) {
    f("Block", Block);
    // The "-" tag keeps this field out of the flag set. ThroughPrivate below has a lower-case
    // field without that tag, and its parse fails.
    f("hidden", hidden, R"(cli:"-")");
  }
};
// The case of the declared name decides: a lower-case field with a flag name cannot be set, and
// the parse fails even with no arguments.
struct Unexported {
  std::string secret;
  void Reflect(reflect::Fields& f) { f("secret", secret, R"(cli:"secret")"); }
};
// The lower-case outer field also makes the fields inside it unsettable, though In itself begins
// with a capital.
struct ThroughPrivate {
  Inner inner;
  void Reflect(reflect::Fields& f) { f("inner", inner); }
};
// The same nesting as above but embedded, which lifts the restriction: --in can be set.
struct ThroughPrivateEmbedded {
  Inner inner;
  void Reflect(reflect::Fields& f) { f.Embed("inner", inner); }
};
struct OtherName {
  std::string Name;
  void Reflect(reflect::Fields& f) { f("Name", Name, R"(cli:"name")"); }
};

TEST(FlagSet, RecordsAndAssignability) {
  auto nested = Parse<Nested>({"--in", "v"});
  ASSERT_FALSE(nested.fs->err) << nested.Err();
  EXPECT_EQ(nested.rec->Block.In, "v");

  EXPECT_EQ(Parse<Unexported>({}).Err(), "field secret can not set");
  EXPECT_EQ(Parse<ThroughPrivate>({}).Err(), "field In can not set");
  EXPECT_EQ(Parse<ThroughPrivateEmbedded>({"--in", "z"}).Err(), "");

  auto a = std::make_shared<Args>();
  auto b = std::make_shared<OtherName>();
  // Several records share one flag set, so their names must not clash: both declare --name. The
  // empty ArgvRef between them raises no error of its own.
  auto fs = parseArgvList({}, {MakeArgv(a), ArgvRef(), MakeArgv(b)});
  ASSERT_TRUE(fs->err);
  EXPECT_EQ(fs->err->Message(), "option --name repeated");

  int64_t notARecord = 0;
  auto bad = parseArgvList({}, {ArgvOf(&notARecord)});
  ASSERT_TRUE(bad->err);
  EXPECT_EQ(bad->err->Message(), "not a pointer to struct");
}

struct Untagged {
  int64_t Timeout = 0;
  void Reflect(reflect::Fields& f) { f("Timeout", Timeout); }
};

// Without a tag the declared name becomes the long flag, with its capital kept.
TEST(FlagSet, UntaggedFieldUsesDeclaredName) {
  auto p = Parse<Untagged>({"--Timeout", "9"});
  ASSERT_FALSE(p.fs->err) << p.Err();
  EXPECT_EQ(p.rec->Timeout, 9);
}

// Giving Rec a name of its own makes it a flag that takes a value, and a record has no built-in
// conversion from text.
struct Unsupported {
  Inner Rec;
  std::vector<std::vector<std::string>> Nested;
  void Reflect(reflect::Fields& f) {
    f("Rec", Rec, R"(cli:"rec")");
    f("Nested", Nested, R"(cli:"nested")");
  }
};

// The first error arises after the loop and is bare; the list is converted inside the loop and so
// carries the parameter prefix.
TEST(Convert, UnsupportedKinds) {
  EXPECT_EQ(Parse<Unsupported>({"--rec", "x"}).Err(), "unsupported type: struct");
  EXPECT_EQ(Parse<Unsupported>({"--nested", "x"}).Err(),
            "parameter --nested invalid: unsupported type slice as a sub field");
}

// A named parser handles types that plain conversion refuses: Cfg is the same kind of record that
// fails as --rec above.
struct FileArgs {
  Inner Cfg;
  std::map<std::string, int64_t> Inline;
  void Reflect(reflect::Fields& f) {
    f("Cfg", Cfg, R"(cli:"cfg" parser:"jsonfile")");
    f("Inline", Inline, R"(cli:"inline" parser:"json")");
  }
};

TEST(NamedParsers, JSON) {
  auto dir = std::filesystem::path(test_env::MakeScratchFolder("mv-cli-parsers"));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "cfg.json").string();
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before Parse opens it.
  std::ofstream(file) << R"({"In": "from file"})";
  auto p = Parse<FileArgs>({"--cfg", file, "--inline", R"({"a": 1, "b": 2})", "--inline", R"({"c": 3})"});
  ASSERT_FALSE(p.fs->err) << p.Err();
  EXPECT_EQ(p.rec->Cfg.In, "from file");
  EXPECT_EQ(p.rec->Inline, (std::map<std::string, int64_t>{{"c", 3}}));  // deferred: last text only

  const auto missing = (dir / "missing.json").string();
  EXPECT_EQ(Parse<FileArgs>({"--cfg", missing}).Err(), "open " + missing + ": no such file or directory");
  std::filesystem::remove_all(dir);
}

// FileArgs already depends on a parser called "json", so a second one under that name must be
// refused.
TEST(NamedParsers, RegistryRefusesDuplicates) {
  auto r = RegisterFlagParser("json", nullptr);
  // Has to stop the test on success, because error() may be read only from a failed result.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "RegisterFlagParser has registered: json");
}

}  // namespace
}  // namespace morvelin::cli
