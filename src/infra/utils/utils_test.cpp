/*
 * Pins down the exact results and error texts of the text, list, URL and run id helpers, mostly
 * through tables of input and expected output. Two tests touch state that outlives them: the run
 * id cached for the process and the MORVELIN_URL environment variable. Both set that state to a
 * known value before they check anything and clear it at the end, so the order in which tests run
 * does not matter.
 */
#include "infra/utils/utils.h"
#include "core/testing/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace morvelin::utils {
namespace {

TEST(ValidateFormat, FormatsAndJsonErrors) {
  // An empty error means that the value must be accepted.
  struct Case {
    std::string format, value, error;
  };
  const std::string lead = "The secret value can\u2019t be converted to key name and value pairs. ";
  // "{" passes for "" and "text" because neither format parses the value. "JSON" is refused
  // because format names are compared with case. The offsets count the bytes read up to the fault:
  // 1 for a lone "{", 2 when the "x" after it is wrong.
  std::vector<Case> cases = {
      {"", "{", ""},
      {"text", "{", ""},
      {"json", "null", ""},
      {"json", "3", ""},
      {"json", "\"x\"", ""},
      {"json", "{\"a\":[1]}", ""},
      {"json", "{", "JSON syntax error at offset 1: unexpected end of JSON input"},
      {"JSON", "{}", "format JSON is not valid"},
      {"yaml", "", "format yaml is not valid"},
      {"key-value", "{}", ""},
      {"key-value", "null", ""},
      {"key-value", R"({"a":"b"})", ""},
      {"key-value", R"({"a":1})",
       lead + "JSON unmarshal error: json: cannot unmarshal number into Go value of type string"},
      {"key-value", "{x",
       lead +
           "JSON syntax error at offset 2: invalid character 'x' looking for beginning of object key string"},
  };
  for (const auto& c : cases) {
    auto r = ValidateFormat(c.format, c.value);
    // Comparing the whole message covers the lead as well, which key-value errors carry and json
    // errors do not.
    EXPECT_EQ(r ? "" : r.error().Message(), c.error) << c.format << " " << c.value;
  }
}

TEST(ObjectNames, TrimSpaces) {
  // Blanks inside a piece stay, as in "a b", and so do empty pieces and outer slashes. The last
  // row uses a no-break space and an ideographic space, which a trim limited to ASCII would leave
  // in place.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{{" /a b / c ", "/a b/c"},
                                                                         {"a//b", "a//b"},
                                                                         {" x ", "x"},
                                                                         {"/ a /", "/a/"},
                                                                         {"\u00a0a\u3000/ b", "a/b"}}) {
    std::string name = in;
    TrimSpacesInObjectName(name);
    EXPECT_EQ(name, out) << in;
  }
}

TEST(RunId, CreatedOnceThenReused) {
  auto dir = std::filesystem::path(test_env::MakeScratchFolder("mv-uuid"));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "uuid.txt").string();
  // An id cached earlier in this process would be returned without a look at the path, and no file
  // would be created.
  ResetUUIDForTests();
  std::string id = GetUUIDAt(path);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-Za-z]{8}")));
  std::ifstream in(path);
  std::string stored((std::istreambuf_iterator<char>(in)), {});
  // The file must hold the bare id, with no newline added, since a later process reads it back
  // unchanged.
  EXPECT_EQ(stored, id);
  struct stat st {};
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // With the file gone, the same answer can come from the cache alone, and the call must not
  // create the file anew.
  std::filesystem::remove(path);
  EXPECT_EQ(GetUUIDAt(path), id);  // kept for the process, file not touched
  EXPECT_FALSE(std::filesystem::exists(path));

  // Clearing the cache stands in for a new process, which finds a file already there. Its newline
  // shows that the text is not trimmed.
  ResetUUIDForTests();
  std::ofstream(path) << "abc\n";
  EXPECT_EQ(GetUUIDAt(path), "abc\n");
  // Keeps "abc\n" from reaching whatever asks for the run id next in this process.
  ResetUUIDForTests();
  std::filesystem::remove_all(dir);
}

TEST(Helpers, SmallTexts) {
  EXPECT_EQ(*GetCertificateFormat(""), "der");
  EXPECT_EQ(*GetCertificateFormat("PEM"), "pem");
  // "Crt" keeps its capital in the message although the comparison ignores case.
  EXPECT_EQ(GetCertificateFormat("Crt").error().Message(), "invalid certificate format: Crt");

  EXPECT_EQ(ExtractPasswordFieldFromJson(R"({"password":"s3"})"), "s3");
  // A number is not turned into text, and a list that contains the word is not an object with that
  // member.
  EXPECT_EQ(ExtractPasswordFieldFromJson(R"({"password":3})"), std::nullopt);
  EXPECT_EQ(ExtractPasswordFieldFromJson(R"(["password"])"), std::nullopt);
  EXPECT_EQ(ExtractPasswordFieldFromJson("nope"), std::nullopt);

  for (const char* ok : {"https://a.b/c?d#e", "/relative/path", "http://h:8080/"}) {
    EXPECT_TRUE(ValidateUrlFormat(ok)) << ok;
  }
  EXPECT_EQ(ValidateUrlFormat("").error().Message(), "invalid url format. parse \"\": empty url");
  // The scheme scan takes "a.b" and stops at the slash. No colon follows, so the text is neither a
  // URL with a scheme nor an absolute path.
  EXPECT_EQ(ValidateUrlFormat("a.b/c").error().Message(),
            "invalid url format. parse \"a.b/c\": invalid URI for request");
  EXPECT_EQ(ValidateUrlFormat("http://h/%zz").error().Message(),
            "invalid url format. parse \"http://h/%zz\": invalid URL escape \"%zz\"");

  // 11 to 13 and 111 to 113 cover the "th" exception, 21 and 101 the return to the last digit, and
  // the negative rows show that the sign does not affect the suffix.
  for (auto [n, s] : std::vector<std::pair<int64_t, std::string>>{{0, "0th"},
                                                                  {1, "1st"},
                                                                  {2, "2nd"},
                                                                  {3, "3rd"},
                                                                  {4, "4th"},
                                                                  {11, "11th"},
                                                                  {12, "12th"},
                                                                  {13, "13th"},
                                                                  {21, "21st"},
                                                                  {101, "101st"},
                                                                  {111, "111th"},
                                                                  {112, "112th"},
                                                                  {113, "113th"},
                                                                  {-1, "-1st"},
                                                                  {-12, "-12th"}}) {
    EXPECT_EQ(Ordinal(n), s);
  }

  // The first two lines hold apart the two kinds of nothing: no text gives nullopt, text without a
  // usable piece gives an empty list.
  EXPECT_EQ(SplitAndFilter("", ","), std::nullopt);
  EXPECT_EQ(SplitAndFilter(" , ", ","), std::vector<std::string>{});
  EXPECT_EQ(SplitAndFilter("a, ,b ,", ","), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(FilterNonEmptyStrings({" x ", "", "  "}), std::vector<std::string>{"x"});

  EXPECT_EQ(NormalizeEmailAddressToShare("  John.DOE@Example.COM "), "john.doe@example.com");
  // The capital with an accent is two bytes in UTF-8, so lower-casing byte by byte would not
  // change it.
  EXPECT_EQ(NormalizeEmailAddressToShare("ÉLODIE@X.FR"), "élodie@x.fr");
  EXPECT_EQ(EnsureLeadingSlash(""), "");
  EXPECT_EQ(EnsureLeadingSlash("/a"), "/a");
  EXPECT_EQ(EnsureLeadingSlash("a"), "/a");
  EXPECT_EQ(StringSliceOrNil(""), std::vector<std::string>{});
  EXPECT_EQ(StringSliceOrNil("x"), std::vector<std::string>{"x"});
  EXPECT_TRUE(IsPasswordSubType("", "", {}, true));
  EXPECT_FALSE(IsPasswordSubType("", "", {}, false));
  EXPECT_TRUE(IsPasswordSubType("", "", {"https://site"}, false));
}

TEST(Helpers, DefaultUrl) {
  EXPECT_TRUE(IsDefaultMorvelinUrl(""));
  EXPECT_TRUE(IsDefaultMorvelinUrl(kDefaultMorvelinUrl));
  EXPECT_FALSE(IsDefaultMorvelinUrl(std::string(kDefaultMorvelinUrl) + "/"));
  // The variable may be set in the environment the tests are started from.
  unsetenv("MORVELIN_URL");
  EXPECT_FALSE(IsGwEnvExistAndNotDefault());
  // Set, but to the default: being present is not enough.
  setenv("MORVELIN_URL", std::string(kDefaultMorvelinUrl).c_str(), 1);
  EXPECT_FALSE(IsGwEnvExistAndNotDefault());
  setenv("MORVELIN_URL", "https://gw.local:8000", 1);
  EXPECT_TRUE(IsGwEnvExistAndNotDefault());
  unsetenv("MORVELIN_URL");
}

TEST(Collections, Lists) {
  EXPECT_EQ(ToLowerSlice({"A", "bÇ"}), (std::vector<std::string>{"a", "bç"}));
  // Shows the shortcut for short lists, which keeps the empty text that the longer list below
  // loses.
  EXPECT_EQ(RemoveDuplicates({""}), std::vector<std::string>{""});
  auto dedup = RemoveDuplicates({"a", "", "b", "a"});
  // Sorted first, so the check holds whatever order the elements come back in.
  std::sort(dedup.begin(), dedup.end());
  EXPECT_EQ(dedup, (std::vector<std::string>{"a", "b"}));
  // Here the order does count: "c" comes first as in the first list, and its second appearance is
  // dropped.
  EXPECT_EQ(SetIntersect({"c", "a", "c", "b"}, {"a", "c"}), (std::vector<std::string>{"c", "a"}));
  EXPECT_TRUE(SliceContainAll({"a", "b"}, {}));
  EXPECT_TRUE(SliceContainAll({"a", "b"}, {"b", "a"}));
  EXPECT_FALSE(SliceContainAll({"a"}, {"a", "z"}));
  EXPECT_TRUE(SliceContains({"a"}, "a"));
  EXPECT_FALSE(SliceContains({}, "a"));
}

}  // namespace
}  // namespace morvelin::utils
