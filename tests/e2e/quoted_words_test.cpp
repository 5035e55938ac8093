// A word a message quotes (of the command line, a profile's name or text,
// a file's path, a server's error text) reaches standard error, or the
// output for a notice written there, with its control characters escaped:
// none can set the terminal's title, clear its screen or begin a line of its
// own that reads as another message. So does a word a sentence on standard
// output quotes: a name, an id, a path, a token, a key.
#include <sys/stat.h>

#include <fstream>

#include "gateway_road.h"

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

// A title set, a screen cleared, a carriage return and a line end: each
// sentence quoting one shows it escaped and none of it raw.
const std::string kSentenceControls = "\x1b]0;mv-title-S4k\a\x1b[2J\r\nmv-line-S4k";
const std::string kSentenceShown = R"(\x1b]0;mv-title-S4k\a\x1b[2J\r\nmv-line-S4k)";

// The same within a text whose lines are its own (a key, a certificate).
const std::string kLineShown = R"(\x1b]0;mv-title-S4k\a\x1b[2J\r)";

using QuotedWordsInSentences = GatewayConfig;

TEST_F(QuotedWordsInSentences, ReachStandardOutputEscaped) {
  const std::string& C = kSentenceControls;
  const std::string& S = kSentenceShown;
  const std::string folder = home_.path() + "/out" + C;
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string token = "u-" + std::string(60, 'N');
  const std::string kmipId = "kc-00000000000000000000000000000042";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string shown;  // what the output holds
    // The gateway's reply to a relayed command ("" runs it here).
    std::string relayReply;
    // The quoted word is one a reply hands over: such a reply may be refused
    // whole (exit 1), and is then printed nowhere.
    bool mayBeRefused = false;
  };
  const Case cases[] = {
      {"a created secret's name",
       {"create-secret", "-n", "/qw" + C, "-v", "v"},
       "A new secret named /qw" + S + " was successfully created\n"},
      {"an updated secret's name",
       {"update-secret-val", "-n", "/qw" + C, "-v", "w"},
       "The value of secret /qw" + S + " was successfully updated\n"},
      {"a created role's name",
       {"create-role", "-n", "r" + C},
       "A new role named r" + S + " was successfully created\n"},
      {"a deleted role's name", {"delete-role", "-n", "r" + C}, "Role r" + S + " was successfully deleted\n"},
      {"a deleted item's name",
       {"delete-item", "-n", "/qw" + C},
       "Item /qw" + S + " was successfully deleted\n"},
      {"a created key's name",
       {"create-key", "-n", "/qk" + C, "-a", "AES256GCM"},
       "A new AES256GCM key named /qk" + S + " was successfully created\n"},
      {"a created target's name",
       {"create-zerossl-target", "--name", "z" + C, "-a", "key1", "-u", "u", "-p", "p", "--imap-fqdn",
        "imap.example.com", "--timeout", "90s"},
       "A new target named z" + S + " was successfully created\n"},
      {"a KMIP server's hostname, as set up",
       {"kmip-server-setup", "-n", "h" + C, "-r", "/keys", "--gateway-url", gw_->BaseUrl()},
       "A new KMIP environment was successfully created.\n"},
      {"a KMIP server's hostname, as described",
       {"kmip-describe-server", "--gateway-url", gw_->BaseUrl()},
       "Hostname: h" + S + "\nRoot: /keys\n"},
      {"the folder KMIP client files were saved to",
       {"kmip-create-client", "-n", "app", "-p", folder, "--gateway-url", gw_->BaseUrl()},
       "Client key and certificate saved to: " + home_.path() + "/out" + S + "\n"},
      {"a relayed KMIP client's id, key and certificate",
       {"kmip-create-client", "-n", "app"},
       // A key and a certificate keep their own lines.
       "Client ID: " + kmipId + S + "\nClient Key:\nKEY" + kLineShown + "\n\nClient Certificate:\nCERT" +
           kLineShown + "\n\n",
       R"({"status":"success","command":"c","response":{"id":")" + kmipId +
           R"(\u001b]0;mv-title-S4k\u0007\u001b[2J\r\nmv-line-S4k",)"
           R"("key":"KEY\u001b]0;mv-title-S4k\u0007\u001b[2J\r\n",)"
           R"("certificate":"CERT\u001b]0;mv-title-S4k\u0007\u001b[2J\r\n"}})",
       true},
      {"a relayed rotation's token",
       {"uid-rotate-token", "--uid-token", token},
       "ROTATED TOKEN: [" + token + S + "]\n",
       R"({"status":"success","command":"c","response":{"token":")" + token +
           R"(\u001b]0;mv-title-S4k\u0007\u001b[2J\r\nmv-line-S4k"}})",
       true},
      {"a relayed login's token",
       {"auth", "--access-id", platform_->Access().accessId, "--access-key", platform_->Access().accessKey},
       "Authentication succeeded.\nToken: t-" + S + "\n",
       R"({"status":"success","command":"auth","token":"t-\u001b]0;mv-title-S4k\u0007\u001b[2J\r\nmv-line-S4k"})",
       true},
  };
  for (const Case& c : cases) {
    ProcessResult r;
    if (c.relayReply.empty()) {
      r = Run(c.args);
    } else {
      gw_->SetRelay([reply = c.relayReply](const AnyMap&) { return fake::Reply::Json(200, reply); });
      r = Relayed(c.args);
    }
    if (!c.mayBeRefused || r.exitCode == 0) {
      EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
      EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.what << ": " << r.out;
    } else {
      EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
    }
    for (const std::string& stream : {r.out, r.err}) {
      for (char raw : {'\x1b', '\a', '\r'})
        EXPECT_EQ(stream.find(raw), std::string::npos) << c.what << ": " << stream;
      EXPECT_EQ(stream.find("\nmv-line-S4k"), std::string::npos) << c.what << ": " << stream;
    }
  }
}

}  // namespace
}  // namespace morvelin::e2e
