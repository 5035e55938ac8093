// A word a message quotes (of the command line, a profile's name or text,
// a file's path, a server's error text) reaches standard error, or the
// output for a notice written there, with its control characters escaped:
// none can set the terminal's title, clear its screen or begin a line of its
// own that reads as another message.
#include "road.h"

#include <fstream>

namespace morvelin::e2e {
namespace {

using QuotedWords = MainRoad;

// A title set, a bell and a line end, with words that occur nowhere else.
const std::string kControls = "\x1b]0;mv-title-Q7z\a\nmv-line-Q7z";
// The same as a message shows it.
const std::string kShown = R"(\x1b]0;mv-title-Q7z\a\nmv-line-Q7z)";

TEST_F(QuotedWords, ReachStandardErrorEscaped) {
  platform_->FailObjectOpWhen("GetRole", [](const fake::RecordedRequest&) { return true; },
                              fake::Reply::Json(500, R"({"error":"e)" + std::string(R"(\u001b]0;mv-title-Q7z\u0007\nmv-line-Q7z)") +
                                                         R"(","message":"m"})"));
  // A profile whose text the settings reader stops at a line end.
  std::ofstream(ProfileFile("mv-cut")) << "access_id = 'p-mv'\naccess_key = 'k'\nlocal = t\nx = 1\n";
  const std::string missing = home_.path() + "/missing";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string shown;  // what standard error (or the output) holds
    bool onOutput = false;
  };
  const Case cases[] = {
      {"an unknown option", {"list-items", "--x" + kControls}, "ERR! undefined option --x" + kShown + "\n"},
      {"a bad flag value",
       {"list-items", "--modified-after", "1" + kControls},
       "ERR! `1" + kShown + "' couldn't converted to an int\n"},
      {"a command word", {"get-" + kControls}, "ERR! command get-" + kShown + " not found"},
      {"a profile name", {"list-items", "--profile", "p" + kControls}, "\"p" + kShown + "\""},
      {"a server's error text", {"get-role", "--name", "r"}, "Error: e" + kShown + ". Message: m\n"},
      {"a file's path",
       {"encrypt-file", "-k", "/gcm", "-i", missing + kControls, "-o", home_.path() + "/x"},
       "failed to open input file: open " + missing + kShown + ": no such file or directory\n"},
      {"a profile's text", {"list-items", "--profile", "mv-cut"}, R"(expected 'true', saw 't\n')" "\n"},
      {"a profile's text, in the notice on the output",
       {"list-items", "--profile", "mv-cut"},
       "failed to use profile Error reading config profile. Error: toml: line 3, column 10 of " +
           ProfileFile("mv-cut") + R"(: Error while parsing boolean: expected 'true', saw 't\n')" "\n",
       true},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
    const std::string& told = c.onOutput ? r.out : r.err;
    EXPECT_NE(told.find(c.shown), std::string::npos) << c.what << ": " << told;
    for (const std::string& stream : {r.err, r.out}) {
      EXPECT_EQ(stream.find('\x1b'), std::string::npos) << c.what << ": " << stream;
      EXPECT_EQ(stream.find('\a'), std::string::npos) << c.what << ": " << stream;
      EXPECT_EQ(stream.find("\nmv-line-Q7z"), std::string::npos) << c.what << ": " << stream;
      EXPECT_EQ(stream.find("t\n'"), std::string::npos) << c.what << ": " << stream;
    }
  }
}

}  // namespace
}  // namespace morvelin::e2e
