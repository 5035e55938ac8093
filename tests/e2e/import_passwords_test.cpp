// import-passwords as a user runs it: one small export per password
// manager, updates and skips, a long description, an empty file and
// malformed files.
#include <gtest/gtest.h>

#include <fstream>

#include "road.h"

namespace morvelin::e2e {
namespace {

class ImportPasswordsE2E : public MainRoad {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  ProcessResult Import(const std::string& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"import-passwords", "--import-path", path, "--accessibility", "regular"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  static std::string Summary(int rows, int parsed, int imported, int updated) {
    return "From CSV file contained " + std::to_string(rows) + " passwords, successfully parsed " +
           std::to_string(parsed) + " and imported " + std::to_string(imported) + " passwords and updated " +
           std::to_string(updated) + " passwords\n";
  }
  int ItemCount() {
    auto r = Run({"list-items", "--json"});
    size_t n = 0;
    for (size_t at = 0; (at = r.out.find("\"item_name\"", at)) != std::string::npos; ++at) ++n;
    return static_cast<int>(n);
  }
  TempDir dir_;
};

const char* kLastPass =
    "url,username,password,totp,extra,name,grouping,fav\n"
    "https://a.example,alice,pa,,,a,,0\n"
    "https://b.example,bob,pb,123456,note b,b,,0\n"
    "https://c.example,carol,\"p,c\",,,c,,0\n"
    "https://d.example,dave,\"p\"\"d\",,,d,,0\n";

TEST_F(ImportPasswordsE2E, LastPassImportThenUpdateThenSkip) {
  const std::string path = Write("lastpass.csv", kLastPass);
  auto r = Import(path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Summary(4, 4, 4, 0));

  auto v = Run({"get-secret-value", "--name", "/b"});
  EXPECT_EQ(v.out, R"({"extra":"note b","password":"pb","totp":"123456"})" "\n");
  v = Run({"get-secret-value", "--name", "/d"});
  EXPECT_EQ(v.out, R"({"password":"p\"d"})" "\n");
  auto d = Run({"describe-item", "--name", "/a", "--json"});
  EXPECT_EQ(JsonTexts(d.out)["item_sub_type"], "password") << d.out;

  r = Import(path, {"--update-mode", "update"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Summary(4, 4, 0, 4));
  r = Import(path, {"--update-mode", "Skip"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Summary(4, 4, 0, 0));
}

TEST_F(ImportPasswordsE2E, EveryFormatImports) {
  struct Case {
    std::string format, csv, item, username;
  } cases[] = {
      {"Chrome", "name,url,username,password,note\nch,https://ch.example,u1,p1,n\n", "/f/ch", "u1"},
      {"firefox", "url,username,password,httpRealm,guid\nhttps://ff.example:8443/login,u2,p2,,g\n",
       "/f/ff.example:8443", "u2"},
      {"1password", "Title,Website,Username,Password,Notes\nop,https://op.example,u3,p3,n\n", "/f/op", "u3"},
      {"keeper", "title,login,password,website,notes\nkp,u4,p4,https://kp.example,\n", "/f/kp", "u4"},
      {"bitwarden", "name,uri,login_uri,username,password,notes\nbw,,https://bw.example,u5,p5,\n", "/f/bw", "u5"},
      {"dashlane", "title,username,password,url,notes\ndl,u6,p6,https://dl.example,\n", "/f/dl", "u6"},
  };
  for (const auto& c : cases) {
    auto r = Import(Write(c.format + ".csv", c.csv), {"--format", c.format, "--target-folder", "/f"});
    ASSERT_EQ(r.exitCode, 0) << c.format << ": " << r.err;
    EXPECT_EQ(r.out, "\n" + Summary(1, 1, 1, 0)) << c.format;
    auto v = Run({"get-secret-value", "--name", c.item});
    EXPECT_EQ(v.exitCode, 0) << c.format << ": " << v.err;
    EXPECT_NE(v.out.find("\"password\":\"p"), std::string::npos) << c.format << ": " << v.out;
    // The login's user name travels with the create request.
    bool sent = false;
    for (const auto& req : platform_->Account().Server().Requests()) {
      sent = sent || req.body.find("\"" + c.username + "\"") != std::string::npos;
    }
    EXPECT_TRUE(sent) << c.format;
  }
}

TEST_F(ImportPasswordsE2E, RowFailuresAreListedAndLongDescriptionsCut) {
  const std::string desc(301, 'x');
  const std::string csv = "name,url,username,password,description\n"
                          "long,https://l.example,u,p," + desc + "\n"
                          "noweb,,u,p,\n"
                          "nopass,https://n.example,u,,\n"
                          ",https://e.example,u,p,\n"
                          "dup,https://one.example,u,first,\n"
                          "dup,https://two.example,u,second,\n";
  auto r = Import(Write("chrome.csv", csv), {"--format", "chrome"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n" + Summary(6, 4, 1, 0))) << r.out;
  EXPECT_NE(r.out.find("partially migrated long because description field was larger then: 300\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Failed to import noweb due to error: website  is not valid\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Failed to import nopass due to error: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Failed to import  due to error: field \"name\" is invalid or empty in line 4\n"),
            std::string::npos)
      << r.out;
  auto d = Run({"describe-item", "--name", "/long", "--json"});
  EXPECT_EQ(JsonTexts(d.out)["item_metadata"], std::string(300, 'x'));
  // With "skip" the first row of a name wins.
  EXPECT_EQ(Run({"get-secret-value", "--name", "/dup"}).out, R"({"password":"first"})" "\n");
}

TEST_F(ImportPasswordsE2E, EmptyAndWrongHeaderFilesImportNothing) {
  auto r = Import(Write("empty.csv", ""));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Summary(0, 0, 0, 0));
  const std::string path = Write("wrong.csv", "a,b\n1,2\n");
  r = Import(path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Summary(0, 0, 0, 0) + "Failed to import " + path +
                       " due to error: file contains wrong header for format lastpass\n");
}

TEST_F(ImportPasswordsE2E, MalformedFileFailsWithTheLineAndCreatesNothing) {
  struct Case {
    std::string csv, err;
  } cases[] = {
      {"url,username,password,name\nhttps://a.example,u,p,a\nhttps://b.example,u,p\n",
       "record on line 3: wrong number of fields\n"},
      {"url,username,password,name\nhttps://a.example,u,p\"x,a\n",
       "parse error on line 2, column 22: bare \" in non-quoted-field\n"},
  };
  const int before = ItemCount();
  for (const auto& c : cases) {
    const std::string path = Write("bad.csv", c.csv);
    auto r = Import(path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("failed to import csv " + path + ": " + c.err)) << r.err;
  }
  EXPECT_EQ(ItemCount(), before);
}

TEST_F(ImportPasswordsE2E, OnlyANotFoundReplyMeansTheItemIsNew) {
  // The existence check fails for another reason: a name holding "404" must
  // not pass for a missing item.
  ASSERT_TRUE(platform_->FailOperation("GetItem", 500));
  auto r = Import(Write("c.csv", "name,url,username,password\nrow404,https://a.example,u,p\n"),
                  {"--format", "chrome"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n" + Summary(1, 1, 0, 0) + "Failed to import /row404 due to error: ")) << r.out;
  for (const auto& req : platform_->Account().Server().Requests()) EXPECT_FALSE(req.method == "POST" && req.path == "/item");
}

TEST_F(ImportPasswordsE2E, ChecksFailBeforeAnyRequest) {
  const std::string path = Write("x.csv", kLastPass);
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{"--format", "KeePass"}, "not supported format type: keepass\n"},
      {{"--update-mode", "Merge"}, "unsupported update mode: Merge\n"},
      {{"--accessibility", "shared"}, "not supported accessibility type: shared\n"},
  };
  platform_->ClearRequests();
  for (const auto& c : cases) {
    auto r = Import(path, c.extra);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  for (const auto& r : platform_->Account().Server().Requests()) EXPECT_EQ(r.path, "/status");
}

}  // namespace
}  // namespace morvelin::e2e
