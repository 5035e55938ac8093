// A word a message quotes (of the command line, a profile's name, a
// server's error text) reaches standard error with its control characters
// escaped: none can set the terminal's title, clear its screen or begin a
// line of its own that reads as another message.
#include "road.h"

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
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string shown;  // what standard error holds
  };
  const Case cases[] = {
      {"an unknown option", {"list-items", "--x" + kControls}, "ERR! undefined option --x" + kShown + "\n"},
      {"a bad flag value",
       {"list-items", "--modified-after", "1" + kControls},
       "ERR! `1" + kShown + "' couldn't converted to an int\n"},
      {"a command word", {"get-" + kControls}, "ERR! command get-" + kShown + " not found"},
      {"a profile name", {"list-items", "--profile", "p" + kControls}, "\"p" + kShown + "\""},
      {"a server's error text", {"get-role", "--name", "r"}, "Error: e" + kShown + ". Message: m\n"},
  };
  for (const Case& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find('\a'), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find("\nmv-line-Q7z"), std::string::npos) << c.what << ": " << r.err;
  }
}

}  // namespace
}  // namespace morvelin::e2e
