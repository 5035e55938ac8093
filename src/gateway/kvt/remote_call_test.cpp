#include "gateway/kvt/remote_call.h"

#include <gtest/gtest.h>

#include <string>

#include "core/urlx.h"
#include "gateway/kvt/errors.h"

namespace morvelin::kvt {
namespace {

const std::string kClient = "target query client input: ";
// "SHA256:" and the unpadded base64 of a 32-byte digest (43 characters).
const std::string kFingerprint = "SHA256:" + urlx::Base64RawStdEncode(std::string(32, '\x5a'));

std::string run(const std::string& args) { return R"({"tool":"run","arguments":{)" + args + "}}"; }
std::string upload(const std::string& args) { return R"({"tool":"upload","arguments":{)" + args + "}}"; }
std::string download(const std::string& args) { return R"({"tool":"download","arguments":{)" + args + "}}"; }
std::string str(const std::string& key, const std::string& value) { return "\"" + key + "\":\"" + value + "\""; }

TEST(RemoteCallParse, TextThatIsNoToolCallRunsWhole) {
  const std::string cases[] = {
      "uptime",
      R"(["ls","-la"])",
      R"({"command":"ls"})",
      R"({"tool":null,"arguments":{"command":"x"}})",
      R"({"tool":5,"arguments":{"command":"x"}})",
      R"({"tool":"run"} trailing)",
  };
  for (const std::string& payload : cases) {
    auto call = ParseRemoteCall(payload);
    ASSERT_TRUE(call.has_value()) << payload << ": " << call.error().Message();
    EXPECT_EQ(call->Tool, "run") << payload;
    EXPECT_EQ(call->Command, payload);
  }
}

TEST(RemoteCallParse, ToolCallFields) {
  auto call = ParseRemoteCall(
      R"({"TOOL":"run","Arguments":{"Command":"ls -la","host":"web1:22","cwd":"/srv/app","shell":"powershell"},"other":1})");
  ASSERT_TRUE(call.has_value()) << call.error().Message();
  EXPECT_EQ(call->Tool, "run");
  EXPECT_EQ(call->Command, "ls -la");
  EXPECT_EQ(call->Host, "web1:22");
  EXPECT_EQ(call->Cwd, "/srv/app");
  EXPECT_EQ(call->Shell, "powershell");

  auto up = ParseRemoteCall(upload(str("remote_path", "/tmp/x") + "," + str("content", "YWJj")));
  ASSERT_TRUE(up.has_value()) << up.error().Message();
  EXPECT_EQ(up->data, "abc");
  EXPECT_EQ(up->RemotePath, "/tmp/x");
}

TEST(RemoteCallParse, RefusalsInOrder) {
  struct Case {
    std::string payload;
    std::string want;  // after "target query client input: "
  };
  const std::string longHost(257, 'h');
  const Case cases[] = {
      {R"({"tool":"run"})", "run requires command"},
      {run(str("command", "   ")), "run requires command"},
      {run(str("command", "ls") + "," + str("user", "root")),
       R"(arguments of sub-tool "run" do not match list-sub-tools: json: unknown field "user")"},
      {run(R"("command":5)"),
       R"(arguments of sub-tool "run" do not match list-sub-tools: json: cannot unmarshal number into Go struct field RemoteCall.command of type string)"},
      {R"({"tool":"run","arguments":[1]})",
       R"(arguments of sub-tool "run" do not match list-sub-tools: json: cannot unmarshal array into Go value of type kvt.RemoteCall)"},
      {R"({"tool":"exec","arguments":{"host":")" + longHost + "\"}}",
       "sub-tool must be run, upload or download (see list-sub-tools)"},
      {run(str("command", "ls") + "," + str("host", longHost)), "host is longer than 256 characters"},
      {run(str("command", "ls") + "," + str("remote_user", "a b")),
       "remote_user must not contain whitespace or control characters"},
      {run(str("command", "ls") + "," + str("remote_user", "a\\tb")),
       "remote_user must not contain whitespace or control characters"},
      {run(str("command", "ls") + "," + str("remote_user", "a\\u0000b")),
       "remote_user must not contain whitespace or control characters"},
      {run(str("command", "ls") + "," + str("remote_user", "a\\u0085b")),
       "remote_user must not contain whitespace or control characters"},
      {run(str("command", "ls") + "," + str("host_key_fingerprint", "SHA256:\\u00a0")),
       "host_key_fingerprint must not contain whitespace or control characters"},
      {run(str("command", "ls") + "," + str("shell", "bash")), "shell must be powershell or cmd"},
      {run(str("command", "ls") + "," + str("host_key_fingerprint", kFingerprint.substr(0, kFingerprint.size() - 1))),
       "host_key_fingerprint must be an OpenSSH SHA256 fingerprint (SHA256:<base64>)"},
      {run(str("command", "ls") + "," + str("host_key_fingerprint", "MD5:" + kFingerprint.substr(7))),
       "host_key_fingerprint must be an OpenSSH SHA256 fingerprint (SHA256:<base64>)"},
      {run(str("command", "ls") + "," + str("cwd", "/" + std::string(1024, 'd'))),
       "cwd and remote_path are limited to 1024 characters"},
      {run(str("command", "ls") + "," + str("remote_path", "/x")),
       "remote_path and content apply to upload and download only"},
      {run(str("command", "ls") + "," + str("cwd", "/srv\\napp")), "cwd must not contain CR, LF or NUL"},
      {run(str("command", "ls") + "," + str("cwd", "work")), "cwd must be absolute (/path or C:\\path)"},
      {run(str("command", "ls") + "," + str("cwd", "\\\\\\\\server\\\\share")),
       "cwd must be absolute (/path or C:\\path)"},
      {run(str("command", "ls") + "," + str("cwd", "/srv/../etc")), "cwd must not contain a .. segment"},
      {run(str("command", "dir") + "," + str("cwd", "C:\\\\work") + "," + str("shell", "cmd")),
       "cwd is not supported with shell cmd"},
      {upload(str("command", "ls") + "," + str("remote_path", "/x")), "command and cwd apply to run only"},
      {upload(str("remote_path", "/x")), "upload requires content"},
      {upload(str("remote_path", "/x") + "," + str("content", "YWJ")), "content must be standard base64"},
      {upload(str("remote_path", "/x") + "," + str("content", "YWJj!")), "content must be standard base64"},
      {download(str("remote_path", "/x") + "," + str("content", "YWJj")), "content applies to upload only"},
      {download(""), "download requires remote_path"},
      {upload(str("content", "YWJj")), "upload requires remote_path"},
      {download(str("remote_path", "/srv/a;rm")),
       "remote_path contains a character that is not allowed (CR, LF, NUL, backtick, $, quotes, ;, |, &)"},
      {download(str("remote_path", "/srv/$HOME")),
       "remote_path contains a character that is not allowed (CR, LF, NUL, backtick, $, quotes, ;, |, &)"},
      {download(str("remote_path", "srv/a")), "remote_path must be absolute (/path or C:\\path)"},
      {download(str("remote_path", "C:\\\\a\\\\..\\\\b")), "remote_path must not contain a .. segment"},
  };
  for (const Case& c : cases) {
    auto call = ParseRemoteCall(c.payload);
    ASSERT_FALSE(call.has_value()) << c.payload;
    EXPECT_EQ(call.error().Message(), kClient + c.want) << c.payload;
    EXPECT_TRUE(call.error().Is(ErrTargetQueryClientInput())) << c.payload;
  }
}

// The JSON decoder already turns broken UTF-8 into U+FFFD; a call built in
// code is checked all the same.
TEST(RemoteCallParse, InvalidUTF8Refused) {
  RemoteCall call;
  call.Tool = "run";
  call.Command = "ls";
  call.Cwd = "/srv/\xff";
  auto r = call.validate();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), kClient + "host, remote_user, cwd and remote_path must be valid UTF-8");
}

TEST(RemoteCallParse, ValuesAtTheirLimitsPass) {
  const std::string cases[] = {
      run(str("command", "ls") + "," + str("host", std::string(256, 'h'))),
      run(str("command", "ls") + "," + str("host_key_fingerprint", kFingerprint)),
      run(str("command", "ls") + "," + str("host_key_fingerprint", kFingerprint + "=")),
      run(str("command", "ls") + "," + str("host_key_fingerprint", "SHA256:" + std::string(42, 'A') + "B")),
      run(str("command", "ls") + "," + str("cwd", "C:\\\\work")),
      run(str("command", "ls") + "," + str("cwd", "C:/work")),
      run(str("command", "ls") + "," + str("cwd", "/srv/app")),
      run(str("command", "ls") + "," + str("cwd", "/srv/..hidden")),
      run(str("command", "ls") + "," + str("cwd", "/" + std::string(1023, 'd'))),
      download(str("remote_path", "/srv/my file.txt")),
      download(str("remote_path", "C:\\\\Users\\\\a.txt")),
  };
  for (const std::string& payload : cases) {
    auto call = ParseRemoteCall(payload);
    EXPECT_TRUE(call.has_value()) << payload << ": " << call.error().Message();
  }
}

TEST(RemoteCallParse, UploadSizeLimit) {
  const std::string exact = urlx::Base64StdEncode(std::string(524288, 'a'));
  auto ok = ParseRemoteCall(upload(str("remote_path", "/x") + "," + str("content", exact)));
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(ok->data.size(), 524288u);

  const std::string over = urlx::Base64StdEncode(std::string(524289, 'a'));
  auto big = ParseRemoteCall(upload(str("remote_path", "/x") + "," + str("content", over)));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(), kClient + "content is larger than 524288 bytes once decoded");

  // Far too long to decode at all: refused on its length alone, even though
  // it is not base64.
  auto huge = ParseRemoteCall(upload(str("remote_path", "/x") + "," + str("content", std::string(700000, '!'))));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().Message(), kClient + "content is larger than 524288 bytes once decoded");
}

TEST(RemoteValidation, TextsForRulesAndLog) {
  auto runCall = ParseRemoteCall(run(str("command", "ls -la")));
  ASSERT_TRUE(runCall.has_value());
  auto runTexts = RemoteValidationPayload(true, *runCall);
  ASSERT_TRUE(runTexts.has_value());
  EXPECT_EQ(runTexts->ruleText, "ls -la");
  EXPECT_EQ(runTexts->summary, "ls -la");

  auto down = ParseRemoteCall(download(str("remote_path", "/etc/hosts")));
  ASSERT_TRUE(down.has_value());
  auto downTexts = RemoteValidationPayload(true, *down);
  ASSERT_TRUE(downTexts.has_value());
  EXPECT_EQ(downTexts->ruleText, "download /etc/hosts");
  EXPECT_EQ(downTexts->summary, "download /etc/hosts");

  auto text = ParseRemoteCall(upload(str("remote_path", "/tmp/x") + "," + str("content", "aGVsbG8=")));
  ASSERT_TRUE(text.has_value());
  auto withRules = RemoteValidationPayload(true, *text);
  ASSERT_TRUE(withRules.has_value());
  EXPECT_EQ(withRules->ruleText, "upload /tmp/x (5 bytes)\nhello");
  EXPECT_EQ(withRules->summary, "upload /tmp/x (5 bytes)");

  auto binary = ParseRemoteCall(upload(str("remote_path", "/tmp/x") + "," + str("content", "/w==")));  // 0xFF
  ASSERT_TRUE(binary.has_value());
  auto refused = RemoteValidationPayload(true, *binary);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), kClient + "binary or oversize uploads cannot be checked by this item's input rules");
  auto noRules = RemoteValidationPayload(false, *binary);
  ASSERT_TRUE(noRules.has_value());
  EXPECT_EQ(noRules->ruleText, "upload /tmp/x (1 bytes)");
  EXPECT_EQ(noRules->summary, "upload /tmp/x (1 bytes)");
}

TEST(RemoteRedaction, ContentRemovedAndSorted) {
  struct Case {
    std::string payload, want;
  };
  const Case cases[] = {
      {R"({"tool":"upload","arguments":{"remote_path":"/x","Content":"c2VjcmV0"}})",
       R"({"arguments":{"remote_path":"/x"},"tool":"upload"})"},
      {R"({ "arguments" : { "CONTENT":"a", "content":"b", "z":1, "host" : "h" }, "tool" : "upload", "extra":true })",
       R"({"arguments":{"host":"h","z":1},"tool":"upload"})"},
      {R"({"tool":"run","arguments":null})", R"({"arguments":null,"tool":"run"})"},
      {R"({"tool":"run","arguments":"text"})", R"({"tool":"run"})"},
      {R"({"tool":7})", R"({"tool":7})"},
      {R"({"tool":"<b>&"})", R"({"tool":"\u003cb\u003e\u0026"})"},
      {"not json at all", "not json at all"},
      {R"(["content"])", R"(["content"])"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactRemotePayload(c.payload), c.want) << c.payload;
}

TEST(RemotePaths, ParentSegmentsAndAbsolutePaths) {
  EXPECT_TRUE(hasParentSegment("/srv/../etc"));
  EXPECT_TRUE(hasParentSegment("C:\\a\\..\\b"));
  EXPECT_TRUE(hasParentSegment(".."));
  EXPECT_TRUE(hasParentSegment("a//..//"));
  EXPECT_FALSE(hasParentSegment("/srv/..hidden"));
  EXPECT_FALSE(hasParentSegment("/srv/x.."));
  EXPECT_FALSE(hasParentSegment("/srv/."));

  EXPECT_TRUE(isAbsoluteRemotePath("/"));
  EXPECT_TRUE(isAbsoluteRemotePath("d:/x"));
  EXPECT_FALSE(isAbsoluteRemotePath("C:"));
  EXPECT_FALSE(isAbsoluteRemotePath("\\x"));
  EXPECT_FALSE(isAbsoluteRemotePath("1:\\x"));
}

}  // namespace
}  // namespace morvelin::kvt
