#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/expr.h"
#include "cli/flags.h"

namespace morvelin::cli {
namespace {

TEST(MultiTag, LastValueOfAKeyCounts) {
  multiTag t(R"(cli:"a" usage:"first" cli:"b")");
  EXPECT_EQ(t.Get("cli"), "b");
  EXPECT_EQ(t.Get("usage"), "first");
  EXPECT_EQ(t.Get("dft"), "");
}

TEST(MultiTag, EscapesAndWhitespace) {
  multiTag t("\t cli:\"n\"\n usage:\"say \\\"hi\\\"\\n\"  ");
  EXPECT_TRUE(t.Valid());
  EXPECT_EQ(t.Get("cli"), "n");
  EXPECT_EQ(t.Get("usage"), "say \"hi\"\n");
}

TEST(MultiTag, MalformedTagsCountAsEmpty) {
  for (const char* tag : {
           R"(cli:"name)",         // no closing quote
           R"(cli:"a" usage)",     // key without colon at the end
           R"(cli "a")",           // space before the colon
           R"(cli:a)",             // no quote after the colon
           "cli:\"a\nb\"",         // newline inside the value
           R"(cli:"\q")",          // bad escape
           R"(usage:"x" cli:"a)",  // a failure drops the keys before it too
       }) {
    multiTag t(tag);
    EXPECT_FALSE(t.Valid()) << tag;
    EXPECT_EQ(t.Get("cli"), "") << tag;
    EXPECT_EQ(t.Get("usage"), "") << tag;
  }
}

TEST(ParseTag, Names) {
  struct Case {
    const char* tag;
    std::vector<std::string> shorts, longs;
    bool required, force, noNames;
  };
  const Case cases[] = {
      {R"(cli:"*n,name")", {"-n"}, {"--name"}, true, false, false},
      {R"(cli:"!h,help")", {"-h"}, {"--help"}, false, true, false},
      {R"(cli:"*!x")", {"-x"}, {}, true, true, false},
      {R"(cli:"!*x")", {"-x"}, {}, true, true, false},
      {R"(cli:" * name ")", {}, {"--name"}, true, false, false},
      {R"(cli:"profile,token")", {}, {"--profile", "--token"}, false, false, false},
      {R"(cli:"a, ,b,,long")", {"-a", "-b"}, {"--long"}, false, false, false},
      {R"(usage:"no names")", {}, {"--Timeout"}, false, false, true},
      {R"(cli:"name)", {}, {"--Timeout"}, false, false, true},  // broken tag: as if untagged
      {"", {}, {"--Timeout"}, false, false, true},
  };
  for (const Case& c : cases) {
    auto r = parseTag("Timeout", c.tag);
    ASSERT_TRUE(r) << c.tag;
    ASSERT_TRUE(r->prop.has_value()) << c.tag;
    EXPECT_EQ(r->prop->shortNames, c.shorts) << c.tag;
    EXPECT_EQ(r->prop->longNames, c.longs) << c.tag;
    EXPECT_EQ(r->prop->isRequired, c.required) << c.tag;
    EXPECT_EQ(r->prop->isForce, c.force) << c.tag;
    EXPECT_EQ(r->noNames, c.noNames) << c.tag;
  }
}

TEST(ParseTag, DashMakesNoFlag) {
  for (const char* tag : {R"(cli:"-")", R"(cli:"n,-,name")", R"(cli:"*-")"}) {
    auto r = parseTag("F", tag);
    ASSERT_TRUE(r) << tag;
    EXPECT_FALSE(r->prop.has_value()) << tag;
  }
}

TEST(ParseTag, PwAndEdit) {
  auto pw = parseTag("P", R"(pw:"*p,password" prompt:"Password")");
  ASSERT_TRUE(pw);
  EXPECT_TRUE(pw->prop->isPassword);
  EXPECT_TRUE(pw->prop->isRequired);
  EXPECT_EQ(pw->prop->longNames, std::vector<std::string>{"--password"});
  EXPECT_EQ(pw->prop->prompt, "Password");

  auto edit = parseTag("E", R"(edit:"msg.txt:m,message")");
  ASSERT_TRUE(edit);
  EXPECT_TRUE(edit->prop->isEdit);
  EXPECT_EQ(edit->prop->editFile, "msg.txt");
  EXPECT_EQ(edit->prop->shortNames, std::vector<std::string>{"-m"});

  auto noFile = parseTag("E", R"(edit:":x")");
  ASSERT_TRUE(noFile);
  EXPECT_EQ(noFile->prop->editFile, "");
  EXPECT_EQ(noFile->prop->longNames, std::vector<std::string>{"--:x"});

  auto many = parseTag("E", R"(cli:"a" pw:"b")");
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().Message(), "cli tag too many");
}

TEST(ParseTag, OtherKeys) {
  auto r = parseTag("F", R"(cli:"f" usage:"u" dft:"$HOME/x" ignoreDft:"true" ignoreRequired:"1" name:"FILE" )"
                         R"(prompt:"Q" parser:"json" sep:":" hidden:"T")");
  ASSERT_TRUE(r);
  const tagProperty& p = *r->prop;
  EXPECT_EQ(p.usage, "u");
  EXPECT_EQ(p.dft, "$HOME/x");
  EXPECT_TRUE(p.ignoreDft);
  EXPECT_TRUE(p.ignoreRequired);
  EXPECT_EQ(p.name, "FILE");
  EXPECT_EQ(p.prompt, "Q");
  EXPECT_NE(p.parserCreator, nullptr);
  EXPECT_EQ(p.sep, ":");
  EXPECT_TRUE(p.hidden);

  auto plain = parseTag("F", R"(cli:"f" parser:"nope" sep:"")");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->prop->parserCreator, nullptr);
  EXPECT_EQ(plain->prop->sep, "=");

  auto bad = parseTag("F", R"(cli:"f" hidden:"yes")");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), R"(strconv.ParseBool: parsing "yes": invalid syntax)");
}

TEST(ExpandDefault, References) {
  setenv("MV_CLI_A", "alpha", 1);
  setenv("MV_CLI_B", "beta", 1);
  setenv("MV_CLI_EMPTY", "", 1);
  unsetenv("MV_CLI_UNSET");
  struct Case {
    const char* dft;
    bool numeric;
    const char* want;
  };
  const Case cases[] = {
      {"plain", false, "plain"},
      {"$MV_CLI_A/x", false, "alpha/x"},
      {"$$5", false, "$5"},
      {"$MV_CLI_A$MV_CLI_B", false, "alphabeta"},
      {"$MV_CLI_UNSET", false, ""},
      {"$MV_CLI_UNSET", true, "0"},
      {"$MV_CLI_EMPTY+1", true, "0+1"},
      {"a$$", false, "a$"},
  };
  for (const Case& c : cases) {
    auto r = expandDefault(c.dft, c.numeric);
    ASSERT_TRUE(r) << c.dft;
    EXPECT_EQ(*r, c.want) << c.dft;
  }
  for (const char* bad : {"$", "x$", "$$$", "$-x", "${MV_CLI_A}"}) {
    auto r = expandDefault(bad, false);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "unexpected end after $") << bad;
  }
}

TEST(ExpandDefault, ExecutablePath) {
  auto dir = expandDefault("$__EXEC_PATH", false);
  auto file = expandDefault("$__EXEC_FILENAME", false);
  ASSERT_TRUE(dir);
  ASSERT_TRUE(file);
  ASSERT_FALSE(dir->empty());
  EXPECT_EQ(file->substr(0, dir->size() + 1), *dir + "/");
  EXPECT_NE(file->find("cli_test"), std::string::npos);
}

TEST(EvalArithmetic, Expressions) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"60", 60}, {"1.5", 1.5},      {"2+3*4", 14}, {"(2+3)*4", 20}, {"-3", -3},
      {"--3", 3}, {"10/4", 2.5},     {"10 % 3", 1}, {" 7 ", 7},      {"-(1+2)*2", -6},
      {"0+1", 1}, {"1 - 2 - 3", -4}, {".5", 0.5},   {"8/2/2", 2},
  };
  for (const Case& c : cases) {
    auto r = EvalArithmetic(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_DOUBLE_EQ(*r, c.want) << c.text;
  }
  for (const char* bad : {"", "abc", "1+", "(1", "1)", "1..2", "2 3", "$5"}) {
    EXPECT_FALSE(EvalArithmetic(bad)) << bad;
  }
  EXPECT_FALSE(EvalArithmetic(std::string(10000, '(')));
}

TEST(GetBool, LenientReading) {
  for (const char* t : {"true", "TRUE", "Yes", "y", "", "1", "-2"}) {
    auto r = getBool(t);
    ASSERT_TRUE(r) << t;
    EXPECT_TRUE(*r) << t;
  }
  for (const char* f : {"false", "None", "no", "NOT", "n", "0"}) {
    auto r = getBool(f);
    ASSERT_TRUE(r) << f;
    EXPECT_FALSE(*r) << f;
  }
  auto bad = getBool("Maybe");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "`maybe' couldn't converted to a bool");
}

}  // namespace
}  // namespace morvelin::cli
