// import-passwords as a user runs it: one small export per password
// manager, updates and skips, a long description, an empty file, a leading
// byte-order mark, malformed, oversized and endless files and a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "fake/gateway/fake_gateway.h"

#include "road.h"

namespace morvelin::e2e {
namespace {

// The tests here go one way: Write puts an export into dir_, Import runs the program on it, and
// Summary builds the line its standard output must hold. What was really stored is then read back
// with further runs (get-secret-value, describe-item, ItemCount) or from the requests the fake
// platform recorded.
class ImportPasswordsE2E : public MainRoad {
 protected:
  // Opened in binary so that the bytes reach the disk as given, which the byte-order mark and "\n"
  // line ends need. The stream is a temporary: it is flushed and closed at the end of its
  // statement, before a program can open the path. A name used again replaces the earlier file, as
  // the loop over malformed files does with bad.csv.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The extra arguments go last, so a test can repeat a flag already set here: with
  // {"--accessibility", "shared"} the command line holds "regular" and then "shared", and the
  // program answers for the latter. No --format is given by default, which makes the program read
  // the file as lastpass.
  ProcessResult Import(const std::string& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"import-passwords", "--import-path", path, "--accessibility", "regular"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  // A row that was parsed but left alone because its item exists shows up in no later count: four
  // skipped rows give Summary(4, 4, 0, 0), the same four updated give Summary(4, 4, 0, 4).
  static std::string Summary(int rows, int parsed, int imported, int updated) {
    return "From CSV file contained " + std::to_string(rows) + " passwords, successfully parsed " +
           std::to_string(parsed) + " and imported " + std::to_string(imported) + " passwords and updated " +
           std::to_string(updated) + " passwords\n";
  }
  // Counts the key's text in the JSON listing instead of parsing it. The quotes are part of the
  // search, so a longer key that merely contains item_name is not counted.
  int ItemCount() {
    auto r = Run({"list-items", "--json"});
    size_t n = 0;
    // The step past the start of each match keeps find from returning the same place for ever.
    for (size_t at = 0; (at = r.out.find("\"item_name\"", at)) != std::string::npos; ++at) ++n;
    return static_cast<int>(n);
  }
  // gtest builds a new fixture for each test, so the chrome.csv of one test is not the one another
  // test wrote.
  TempDir dir_;
};

// Each row has its own purpose: "a" has neither totp nor extra, "b" has both, "c" has a comma
// inside quotes (password p,c) and "d" a doubled quote (password p"d). Tests that import this text
// expect four rows, so a row added here changes their counts too.
const char* kLastPass =
    "url,username,password,totp,extra,name,grouping,fav\n"
    "https://a.example,alice,pa,,,a,,0\n"
    "https://b.example,bob,pb,123456,note b,b,,0\n"
    "https://c.example,carol,\"p,c\",,,c,,0\n"
    "https://d.example,dave,\"p\"\"d\",,,d,,0\n";

// The three imports of one file build on each other: the first creates the items, the second needs
// them there to count as updates, and the third must find them and leave them alone.
TEST_F(ImportPasswordsE2E, LastPassImportThenUpdateThenSkip) {
  const std::string path = Write("lastpass.csv", kLastPass);
  auto r = Import(path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Compared whole, not by its start: a line about a failed or cut row after the summary would
  // fail the test.
  EXPECT_EQ(r.out, "\n" + Summary(4, 4, 4, 0));

  auto v = Run({"get-secret-value", "--name", "/b"});
  // Filled columns become keys of the secret's JSON and empty ones are left out, which is why "/d"
  // below holds a password alone.
  EXPECT_EQ(v.out, R"({"extra":"note b","password":"pb","totp":"123456"})" "\n");
  v = Run({"get-secret-value", "--name", "/d"});
  EXPECT_EQ(v.out, R"({"password":"p\"d"})" "\n");
  auto d = Run({"describe-item", "--name", "/a", "--json"});
  EXPECT_EQ(JsonTexts(d.out)["item_sub_type"], "password") << d.out;

  // The file has not changed since the first run, yet all four rows count as updated: the count
  // tells of updates made, not of values that differ.
  r = Import(path, {"--update-mode", "update"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Summary(4, 4, 0, 4));
  // The capital letter is meant to be accepted: the mode is matched without regard to case.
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
    // The passwords run from p1 to p6, so their common first letter is enough to show that the
    // password column was found, and not, say, the user name.
    EXPECT_NE(v.out.find("\"password\":\"p"), std::string::npos) << c.format << ": " << v.out;
    // The login's user name travels with the create request.
    bool sent = false;
    // The requests are not cleared between the cases. The user names differ (u1 to u6), so a match
    // cannot stem from an earlier case.
    for (const auto& req : platform_->Account().Server().Requests()) {
      sent = sent || req.body.find("\"" + c.username + "\"") != std::string::npos;
    }
    EXPECT_TRUE(sent) << c.format;
  }
}

TEST_F(ImportPasswordsE2E, RowFailuresAreListedAndLongDescriptionsCut) {
  // One character over the limit of 300, the shortest text that must be cut.
  const std::string desc(301, 'x');
  const std::string csv = "name,url,username,password,description\n"
                          "long,https://l.example,u,p," + desc + "\n"
                          "noweb,,u,p,\n"
                          "nopass,https://n.example,u,,\n"
                          ",https://e.example,u,p,\n"
                          "dup,https://one.example,u,first,\n"
                          "dup,https://two.example,u,second,\n";
  const std::string path = Write("chrome.csv", csv);
  auto r = Import(path, {"--format", "chrome"});
  // The rows listed as failed fail the run; the cut description does not.
  EXPECT_EQ(r.exitCode, 1);
  // Three failures: noweb, nopass and the row without a name. The cut description and the second
  // "dup" are not among them.
  EXPECT_TRUE(r.err.ends_with("failed to import or update 3 entries of " + path + "\n")) << r.err;
  // The imported count is 1 although both /long and /dup can be read back below; the cut row is
  // told of by its "partially migrated" line.
  EXPECT_TRUE(r.out.starts_with("\n" + Summary(6, 4, 1, 0))) << r.out;
  EXPECT_NE(r.out.find("partially migrated long because description field was larger then: 300\n"),
            std::string::npos) << r.out;
  // The two blanks after "website" are where the empty value is printed; the empty name below
  // leaves the same gap after "import".
  EXPECT_NE(r.out.find("Failed to import noweb due to error: website  is not valid\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Failed to import nopass due to error: "), std::string::npos) << r.out;
  // The line here is the row's place among the data rows, the header not counted: the nameless row
  // is the fourth row but the fifth line of the file.
  EXPECT_NE(r.out.find("Failed to import  due to error: field \"name\" is invalid or empty in line 4\n"),
            std::string::npos)
      << r.out;
  auto d = Run({"describe-item", "--name", "/long", "--json"});
  EXPECT_EQ(JsonTexts(d.out)["item_metadata"], std::string(300, 'x'));
  // With "skip" the first row of a name wins.
  EXPECT_EQ(Run({"get-secret-value", "--name", "/dup"}).out, R"({"password":"first"})" "\n");
}

// A row whose name shows nothing (blanks, invisible characters, a control
// character) names no item: that row fails, named by its line, and the
// rows around it are imported.
TEST_F(ImportPasswordsE2E, ARowNamingNothingFailsByItsLineAndTheOthersGoOn) {
  // The four bad names are a blank; a zero width space with a no-break space; an escape character;
  // and a braille blank followed by a blank and a tab. They stand between and after good rows, so
  // stopping at the first bad one would lose good2.
  const std::string csv = "name,url,username,password,note\n"
                          "good1,https://g1.example,u,p1,\n"
                          " ,https://s.example,u,ps,\n"
                          "\xE2\x80\x8B\xC2\xA0,https://z.example,u,pz,\n"
                          "good2,https://g2.example,u,p2,\n"
                          "\x1B,https://c.example,u,pc,\n"
                          "\xE2\xA0\x80 \t,https://b.example,u,pb,\n";
  const std::string path = Write("chrome.csv", csv);
  auto r = Import(path, {"--format", "chrome"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.ends_with("failed to import or update 4 entries of " + path + "\n")) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n" + Summary(6, 2, 2, 0))) << r.out;
  // Places among the data rows: good1 is 1 and good2 is 4, which leaves these four.
  for (int line : {2, 3, 5, 6}) {
    EXPECT_NE(r.out.find("Failed to import  due to error: field \"name\" is invalid or empty in line " +
                         std::to_string(line) + "\n"),
              std::string::npos)
        << line << ": " << r.out;
  }
  EXPECT_EQ(Run({"get-secret-value", "--name", "/good1"}).out, R"({"password":"p1"})" "\n");
  EXPECT_EQ(Run({"get-secret-value", "--name", "/good2"}).out, R"({"password":"p2"})" "\n");
  // Equal to the number of good rows, so no item was made under an invisible name, which the
  // lookups by name above could not show.
  EXPECT_EQ(ItemCount(), 2);
}

// Rows the platform refused: each listed, and the run fails, as
// create-secret does for the same refusal; updates the same.
TEST_F(ImportPasswordsE2E, RowsThePlatformRefusedFailTheRun) {
  // This first import has to succeed, since an update can be refused only for items that exist;
  // the refusal is therefore set up after it.
  const std::string path = Write("refused.csv",
                                 "name,url,username,password\n"
                                 "site-a,https://a.example,u,pa\n"
                                 "site-b,https://b.example,u,pb\n");
  ASSERT_EQ(Import(path, {"--format", "chrome"}).exitCode, 0);
  ASSERT_TRUE(platform_->FailOperation("UpdateItem", 403));
  auto r = Import(path, {"--format", "chrome", "--update-mode", "update"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.ends_with("failed to import or update 2 entries of " + path + "\n")) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n" + Summary(2, 2, 0, 0))) << r.out;
  // A failed update names the row as in the file (site-a), while a failed creation below names the
  // item with its path (/site-c).
  EXPECT_NE(r.out.find("Failed to update site-a due to error: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Failed to update site-b due to error: "), std::string::npos) << r.out;

  // New names are needed here: site-a and site-b exist by now and would not reach CreateItem.
  const std::string fresh = Write("fresh.csv",
                                  "name,url,username,password\n"
                                  "site-c,https://c.example,u,pc\n"
                                  "site-d,https://d.example,u,pd\n");
  ASSERT_TRUE(platform_->FailOperation("CreateItem", 403));
  r = Import(fresh, {"--format", "chrome"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.ends_with("failed to import or update 2 entries of " + fresh + "\n")) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n" + Summary(2, 2, 0, 0))) << r.out;
  EXPECT_NE(r.out.find("Failed to import /site-c due to error: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Failed to import /site-d due to error: "), std::string::npos) << r.out;
  // The refusal of CreateItem is still in force, so the single command shows the exit code that
  // the import has to match.
  EXPECT_EQ(Run({"create-secret", "--name", "/site-c", "--value", "pc"}).exitCode, 1);
}

// A file with no bytes is a success with nothing to do. A wrong header is a failure that counts as
// one entry, listed under the file's path because there is no row to name.
TEST_F(ImportPasswordsE2E, EmptyAndWrongHeaderFilesImportNothing) {
  auto r = Import(Write("empty.csv", ""));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Summary(0, 0, 0, 0));
  const std::string path = Write("wrong.csv", "a,b\n1,2\n");
  r = Import(path);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.ends_with("failed to import or update 1 entry of " + path + "\n")) << r.err;
  EXPECT_EQ(r.out, "\n" + Summary(0, 0, 0, 0) + "Failed to import " + path +
                       " due to error: file contains wrong header for format lastpass\n");
}

TEST_F(ImportPasswordsE2E, MalformedFileFailsWithTheLineAndCreatesNothing) {
  struct Case {
    std::string csv, err, path;
  } cases[] = {
      {"url,username,password,name\nhttps://a.example,u,p,a\nhttps://b.example,u,p\n",
       "record on line 3: wrong number of fields\n"},
      {"url,username,password,name\nhttps://a.example,u,p\"x,a\n",
       "parse error on line 2, column 22: bare \" in non-quoted-field\n"},
      // A row is read up to a bound, wherever it starts and however its
      // fields are quoted; an endless input fails on its first row.
      {"url,username,password,name\nhttps://a.example,u,p,a\n\nhttps://b.example,u,\"" +
           std::string(1 << 20, 'x') + "\",b\n",
       "record on line 4 is larger than 1048576 bytes\n"},
      {"", "record on line 1 is larger than 1048576 bytes\n", "/dev/zero"},
  };
  // Two of the files hold a good row ahead of the bad one. An unchanged count shows that the whole
  // file is parsed before the first item is created.
  const int before = ItemCount();
  for (const auto& c : cases) {
    const std::string path = c.path.empty() ? Write("bad.csv", c.csv) : c.path;
    auto r = Import(path);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("failed to import csv " + path + ": " + c.err)) << r.err;
  }
  EXPECT_EQ(ItemCount(), before);
}

TEST_F(ImportPasswordsE2E, ALeadingByteOrderMarkIsNotPartOfTheHeader) {
  // Were the mark kept, the first column would not be named "url" and the header would not match.
  auto r = Import(Write("bom.csv", "\xEF\xBB\xBF" + std::string(kLastPass)));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "\n" + Summary(4, 4, 4, 0));
  EXPECT_EQ(Run({"get-secret-value", "--name", "/c"}).out, R"({"password":"p,c"})" "\n");
}

TEST_F(ImportPasswordsE2E, AFolderIsRefusedLikeAMissingFile) {
  std::filesystem::create_directory(dir_.path() + "/export.csv");
  // Forgets the requests made so far, so that the check at the end sees those of the two imports
  // alone.
  platform_->ClearRequests();
  for (const std::string& path : {dir_.path() + "/export.csv", dir_.path() + "/missing.csv"}) {
    auto r = Import(path);
    EXPECT_EQ(r.exitCode, 1) << path;
    EXPECT_EQ(r.err, "failed to import csv " + path + ": open " + path + ": no such file or not readable\n");
    EXPECT_EQ(r.out, "");
  }
  // Requests for /status are allowed; any other path would mean that the program went to the
  // platform before it could open the file.
  for (const auto& req : platform_->Account().Server().Requests()) EXPECT_EQ(req.path, "/status");
}

TEST_F(ImportPasswordsE2E, OnlyANotFoundReplyMeansTheItemIsNew) {
  // The existence check fails for another reason: a name holding "404" must
  // not pass for a missing item.
  ASSERT_TRUE(platform_->FailOperation("GetItem", 500));
  auto r = Import(Write("c.csv", "name,url,username,password\nrow404,https://a.example,u,p\n"),
                  {"--format", "chrome"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to import or update 1 entry of "), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n" + Summary(1, 1, 0, 0) + "Failed to import /row404 due to error: ")) << r.out;
  // No creation was attempted: an existence check that fails leaves the row failed, not new.
  for (const auto& req : platform_->Account().Server().Requests()) EXPECT_FALSE(req.method == "POST" && req.path == "/item");
}

TEST_F(ImportPasswordsE2E, ChecksFailBeforeAnyRequest) {
  // The export itself is a good one, so each refusal can come from the flag alone.
  const std::string path = Write("x.csv", kLastPass);
  // The format is reported in lower case (KeePass as keepass), the update mode as it was typed.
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


// With a gateway relay URL in effect, the import asks the gateway for a
// token once and relays each describe, create and update as a command of its
// own, every parameter in the JSON body.
TEST_F(ImportPasswordsE2E, GatewayModeRelaysEachStepInTheBody) {
  // Three tokens follow one another: the caller's t-abc is exchanged at get-temp-creds for
  // t-caller, static-creds-auth turns that into t-relay, and the commands after it must carry
  // t-relay.
  auto gw = fake::FakeGateway::Start();
  ASSERT_NE(gw, nullptr);
  gw->Server().Route("POST", "/v2/get-temp-creds",
                     fake::Reply::Json(200, R"({"auth_creds":"ac","duz_creds":"dc","kfm_creds":"",)"
                                            R"("expiry":4102444800,"token":"t-caller"})"));
  std::mutex mu;
  std::vector<AnyMap> relayed;
  // The HTTP status is 200 even for a failure, which is told by the "status" field alone. The
  // response goes in unquoted, so callers pass JSON text such as ["done"].
  auto reply = [](const std::string& status, const std::string& response, const std::string& token = "") {
    return fake::Reply::Json(200, R"({"status":")" + status + R"(","command":"","response":)" + response +
                                      R"(,"token":")" + token + R"("})");
  };
  gw->SetRelay([&](const AnyMap& body) {
    std::lock_guard lk(mu);
    relayed.push_back(body);
    // A missing key or a value that is no string reads as empty, so a malformed command gets a
    // failure reply instead of breaking the handler.
    auto text = [&](const char* key) {
      auto it = body.find(key);
      const std::string* s = it == body.end() ? nullptr : it->second.As<std::string>();
      return s == nullptr ? std::string() : *s;
    };
    const std::string cmd = text("cmd"), name = text("name");
    // Has to come before the token check, as this command is the one that hands out t-relay.
    if (cmd == "static-creds-auth") return reply("success", "[]", "t-relay");
    if (text("token") != "t-relay") return reply("failure", R"(["wrong token"])");
    // The three answers an existence check can get: the item is there, the check itself failed, or
    // the item is not found. The last is what "new" and "broken" receive, and it sends them on to
    // create-secret.
    if (cmd == "describe-item") {
      if (name == "/gw/old") return reply("success", R"(["{}"])");
      if (name == "/gw/denied") return reply("failure", R"(["access denied"])");
      return reply("failure", R"(["item not found: status 404"])");
    }
    if (cmd == "create-secret" && name == "/gw/broken") return reply("failure", R"(["quota reached"])");
    return reply("success", R"(["done"])");
  });
  // One row for each way through: "new" is created, "old" updated, "denied" fails at the existence
  // check and "broken" at its creation. That makes one imported, one updated and two failed.
  const std::string path = Write("gw.csv",
                                 "url,username,password,totp,extra,name\n"
                                 "https://n.example,nina,pn,123,note,new\n"
                                 "https://o.example,otto,po,,,old\n"
                                 "https://d.example,dora,pd,,,denied\n"
                                 "https://b.example,ben,pb,,,broken\n");
  auto opts = Options();
  // The default options list this variable among those to unset; it has to leave that list for the
  // value set next to count.
  std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
  opts.env["MORVELIN_GATEWAY_URL"] = gw->BaseUrl();
  platform_->ClearRequests();
  auto r = RunMorvelin({"import-passwords", "--import-path", path, "--accessibility", "regular", "--target-folder",
                        "/gw", "--update-mode", "update", "--token", "t-abc"},
                       opts);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.ends_with("failed to import or update 2 entries of " + path + "\n")) << r.err;
  EXPECT_TRUE(r.out.starts_with("\n" + Summary(4, 4, 1, 1))) << r.out;
  // The text after "body: " is not compared. The denied row below carries the gateway's message
  // alone.
  EXPECT_NE(r.out.find("Failed to import /gw/broken due to error: Failure response: [quota reached], body: "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Failed to import /gw/denied due to error: access denied\n"), std::string::npos) << r.out;

  // The caller's token became credentials at the gateway, exchanged once.
  auto temp = gw->Requests("POST", "/v2/get-temp-creds");
  // Must stop the test on failure, since the next line reads the first element.
  ASSERT_EQ(temp.size(), 1u);
  EXPECT_EQ(JsonTexts(temp[0].body)["token"], "t-abc");
  // Keyed by command and item name, such as "create-secret /gw/new"; the authentication has no
  // name and stands under its command alone. A key seen twice fails the test, so authentication,
  // too, is sent once for the whole import and not once a row.
  std::map<std::string, AnyMap> byStep;
  for (const auto& b : relayed) {
    EXPECT_EQ(*b.at("proxy").As<std::string>(), "1");
    const std::string step = *b.at("cmd").As<std::string>() +
                             (b.contains("name") ? " " + *b.at("name").As<std::string>() : std::string());
    EXPECT_FALSE(byStep.contains(step)) << step;
    byStep[step] = b;
  }
  ASSERT_TRUE(byStep.contains("static-creds-auth"));
  EXPECT_EQ(*byStep["static-creds-auth"].at("access-id").As<std::string>(), "t-abc");
  // The creds parameter is a string that itself holds JSON, hence the second parse.
  EXPECT_EQ(JsonTexts(*byStep["static-creds-auth"].at("creds").As<std::string>())["token"], "t-caller");

  ASSERT_TRUE(byStep.contains("create-secret /gw/new"));
  const AnyMap& created = byStep["create-secret /gw/new"];
  // The columns without a parameter of their own travel together in custom-field, as name=value
  // pairs parted by a blank: extra=note totp=123.
  for (auto [key, want] : std::map<std::string, std::string>{{"type", "password"},
                                                             {"accessibility", "regular"},
                                                             {"inject-url", "https://n.example"},
                                                             {"username", "nina"},
                                                             {"password", "pn"},
                                                             {"custom-field", "extra=note totp=123"},
                                                             {"token", "t-relay"}}) {
    EXPECT_EQ(*created.at(key).As<std::string>(), want) << key;
  }
  ASSERT_TRUE(byStep.contains("update-secret-val /gw/old"));
  EXPECT_EQ(*byStep["update-secret-val /gw/old"].at("password").As<std::string>(), "po");
  // The row "old" has neither totp nor extra, so the parameter is left out and not sent empty.
  EXPECT_FALSE(byStep["update-secret-val /gw/old"].contains("custom-field"));
  EXPECT_FALSE(byStep.contains("create-secret /gw/old"));
  // A failed existence check must not lead to a creation, just as without a gateway.
  EXPECT_FALSE(byStep.contains("create-secret /gw/denied"));
  // Nothing reached the platform directly, and nothing went into a URL.
  for (const auto& req : platform_->Account().Server().Requests()) EXPECT_EQ(req.path, "/status");
  // Passwords and tokens belong in the body; a query string on any request to the gateway fails
  // this.
  for (const auto& req : gw->Requests()) EXPECT_EQ(req.rawQuery, "") << req.path;
}

// The gateway refuses the very first exchange. The file is a good one, yet there is no summary on
// standard output and no command is posted to the relay: without a token the import does not
// begin.
TEST_F(ImportPasswordsE2E, GatewayModeWithoutCredentialsFailsBeforeImporting) {
  auto gw = fake::FakeGateway::Start();
  ASSERT_NE(gw, nullptr);
  gw->Server().Route("POST", "/v2/get-temp-creds", fake::Reply::Json(401, R"({"error":"expired"})"));
  auto opts = Options();
  std::erase(opts.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
  opts.env["MORVELIN_GATEWAY_URL"] = gw->BaseUrl();
  auto r = RunMorvelin({"import-passwords", "--import-path", Write("x.csv", kLastPass), "--token", "t-abc"}, opts);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("failed to get token: unauthorized via gateway: ")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(gw->Requests("POST", "/").empty());
}

}  // namespace
}  // namespace morvelin::e2e
