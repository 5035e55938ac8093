// uid-rotate-token through the real binary against the fake platform's
// token tree: the three flag combinations, --fork, the input and output
// files, and the aliases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "gateway_road.h"

namespace morvelin::e2e {
namespace {

class UidRotateToken : public MainRoad {
 protected:
  void SetUp() override {
    MainRoad::SetUp();
    root_ = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
  }
  // The rotation requests the authentication service answered, by kind.
  int Sent(const std::string& kind) {
    int n = 0;
    for (const auto& r : platform_->Auth().Server().Requests()) {
      auto it = r.query.find("universal_identity_rotate_type");
      if (r.path == "/universal-identity-rotate" && it != r.query.end() && !it->second.empty() &&
          it->second.front() == kind)
        ++n;
    }
    return n;
  }
  static std::string TokenOf(const std::string& out) {
    const std::string head = "ROTATED TOKEN: [";
    if (!out.starts_with(head) || !out.ends_with("]\n")) return "";
    return out.substr(head.size(), out.size() - head.size() - 2);
  }
  fake::FakeUidTokens::Root root_;
};

TEST_F(UidRotateToken, TheFlagsChooseRotationAndAcknowledgement) {
  auto r = Run({"uid-rotate-token", "--uid-token", root_.token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string first = TokenOf(r.out);
  ASSERT_FALSE(first.empty()) << r.out;
  EXPECT_NE(first, root_.token);
  EXPECT_EQ(Sent("RotateToken"), 1);
  EXPECT_EQ(Sent("rotateAck"), 1);
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), first);

  r = Run({"rotate-token", "-t", first, "--with-manual-ack"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string second = TokenOf(r.out);
  ASSERT_FALSE(second.empty()) << r.out;
  EXPECT_EQ(Sent("RotateToken"), 2);
  EXPECT_EQ(Sent("rotateAck"), 1);

  r = Run({"uid-send-manual-rotate-ack", "--uid-token", first, "--send-manual-ack-token", second});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(TokenOf(r.out), second);
  EXPECT_EQ(Sent("RotateToken"), 2);
  EXPECT_EQ(Sent("rotateAck"), 2);
}

// A rotated token is the valid one only once acknowledged: at once without
// --with-manual-ack, else by the acknowledgement sent later. Until then the
// old token still logs in and the new one does not.
TEST_F(UidRotateToken, ARotatedTokenIsValidOnlyOnceAcknowledged) {
  auto logsIn = [&](const std::string& token) { return Run({"uid-list-children", "--uid-token", token}).exitCode == 0; };
  ASSERT_TRUE(logsIn(root_.token));

  auto r = Run({"uid-rotate-token", "--uid-token", root_.token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string atOnce = TokenOf(r.out);
  ASSERT_FALSE(atOnce.empty()) << r.out;
  EXPECT_TRUE(logsIn(atOnce));
  EXPECT_FALSE(logsIn(root_.token));
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), atOnce);

  r = Run({"uid-rotate-token", "--uid-token", atOnce, "--with-manual-ack"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string waiting = TokenOf(r.out);
  ASSERT_FALSE(waiting.empty()) << r.out;
  EXPECT_FALSE(logsIn(waiting));
  EXPECT_TRUE(logsIn(atOnce));
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), atOnce);
  EXPECT_EQ(platform_->Uid().Unacknowledged(root_.accessId), std::vector<std::string>{waiting});

  r = Run({"uid-send-manual-rotate-ack", "--uid-token", atOnce, "--send-manual-ack-token", waiting});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(logsIn(waiting));
  EXPECT_FALSE(logsIn(atOnce));
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), waiting);
  EXPECT_TRUE(platform_->Uid().Unacknowledged(root_.accessId).empty());
  EXPECT_EQ(Sent("RotateToken"), 2);
  EXPECT_EQ(Sent("rotateAck"), 2);
}

TEST_F(UidRotateToken, ForkMakesAChildInstead) {
  auto r = Run({"uid-rotate-token", "--uid-token", root_.token, "--fork", "--with-manual-ack"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string child = TokenOf(r.out);
  ASSERT_FALSE(child.empty()) << r.out;
  EXPECT_EQ(Sent("RotateToken"), 0);
  ASSERT_EQ(platform_->Uid().Children(root_.accessId).size(), 1u);
  EXPECT_EQ(platform_->Uid().Children(root_.accessId)[0].token, child);
}

TEST_F(UidRotateToken, TheTokenFiles) {
  const std::string in = home_.path() + "/in.txt";
  std::ofstream(in) << "# my token\ntoken = " << root_.token << "\nend\n";
  const std::string outFile = home_.path() + "/out.token";
  std::ofstream(outFile) << "old content that is longer than a token ... " << std::string(100, 'x');
  auto r = Run({"uid-rotate-token", "-i", in, "-o", outFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string token = TokenOf(r.out);
  ASSERT_FALSE(token.empty()) << r.out;
  EXPECT_EQ(ReadAll(outFile), token);
  EXPECT_EQ(Mode(outFile), 0600);

  // A folder that is not there: refused before the token is rotated.
  r = Run({"uid-rotate-token", "--uid-token", token, "-o", home_.path() + "/missing/out.token"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the output folder " + home_.path() + "/missing does not exist"), std::string::npos) << r.err;
  EXPECT_EQ(Sent("RotateToken"), 1);
  const std::string next = token;
  EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), next);

  std::ofstream(in, std::ios::trunc) << "nothing here\n";
  r = Run({"uid-rotate-token", "-i", in});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("can't setup morvelin client: failed to load UID token : "), std::string::npos) << r.err;

  r = Run({"uid-rotate-token", "-i", home_.path() + "/none.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("failed to read universal identity token input file '" + home_.path() + "/none.txt': "),
            std::string::npos)
      << r.err;

  for (const std::string flag : {"-i", "-o"}) {
    r = Run({"uid-rotate-token", "--uid-token", next, flag, in, "--no-creds-cleanup"});
    EXPECT_EQ(r.exitCode, 1) << flag;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Files are not availiable in curl context"), std::string::npos) << r.err;
  }
}

// The program's own name for the token kept beside a token file.
std::string keptBeside(const std::string& file) {
  const auto p = std::filesystem::path(file);
  return (p.parent_path() / ("." + p.filename().string() + ".morvelin-kept-token")).string();
}

// -i F -o F stores the new token before it acknowledges it, under the
// file's lock: a run killed while the platform holds the rotation's reply
// (before the write) leaves F with the old token, still valid; one killed
// while it holds the refused acknowledgement leaves the new token in F and
// the old one beside it. Either way the next run settles what it finds,
// rotates, and exits 0 with a token the platform takes.
TEST_F(UidRotateToken, ARunKilledBeforeItsAcknowledgementLeavesATokenTheNextRunRotates) {
  struct Hold {
    std::atomic<int> held{0};
    std::atomic<bool> released{false};
  };
  for (const std::string kind : {"RotateToken", "rotateAck"}) {
    SCOPED_TRACE(kind);
    const std::string file = home_.path() + "/killed-" + kind;
    const std::string start = platform_->Uid().RootToken(root_.accessId);
    std::ofstream(file) << start;
    auto hold = std::make_shared<Hold>();
    platform_->Auth().Server().BeforeReply("*", "/universal-identity-rotate", [hold, kind](const fake::RecordedRequest& r) {
      auto it = r.query.find("universal_identity_rotate_type");
      if (it == r.query.end() || it->second.empty() || it->second.front() != kind || hold->released) return;
      ++hold->held;
      for (int i = 0; i < 3000 && !hold->released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    platform_->Uid().RefuseAcknowledgements(kind == "rotateAck");
    auto r = fake::RunMorvelinAndSignal({"uid-rotate-token", "-i", file, "-o", file}, Options(), SIGKILL,
                                        [&] { return hold->held > 0; });
    hold->released = true;
    platform_->Uid().RefuseAcknowledgements(false);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL) << r.out << r.err;
    EXPECT_EQ(ReadAll(keptBeside(file)), start);
    if (kind == "RotateToken") {
      EXPECT_EQ(ReadAll(file), start);
    } else {
      EXPECT_NE(ReadAll(file), start);
      EXPECT_EQ(platform_->Uid().Unacknowledged(root_.accessId), std::vector<std::string>{ReadAll(file)});
    }
    EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), start);

    r = Run({"uid-rotate-token", "-i", file, "-o", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string token = TokenOf(r.out);
    EXPECT_EQ(ReadAll(file), token);
    EXPECT_EQ(platform_->Uid().RootToken(root_.accessId), token);
    EXPECT_FALSE(std::filesystem::exists(keptBeside(file)));
    EXPECT_EQ(Mode(file), 0600);
  }
}

// Two runs of -o on one file, one by its name and one through a link to its
// folder, take one lock: both exit 0, and the file ends with the token the
// platform takes. They are made to meet: the test holds the file's lock
// ("<file>.lock") until both wait for it. Each try of the lock opens its
// file, so that an open seen while the test holds it and the first run is
// held still (SIGSTOP) is the second's.
TEST_F(UidRotateToken, TwoRunsOnOneOutputFileTakeTurns) {
  const std::string folder = home_.path() + "/real";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directory_symlink(folder, home_.path() + "/linked");
  const std::string file = folder + "/uid-token";
  std::ofstream(file) << root_.token;
  const std::string lockFile = std::filesystem::canonical(file).string() + ".lock";
  const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0) << std::strerror(errno);
  const int opens = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(opens, 0) << std::strerror(errno);
  struct Close {
    int a, b;
    ~Close() {
      ::close(a);
      ::close(b);
    }
  } closer{lock, opens};
  ASSERT_GE(::inotify_add_watch(opens, lockFile.c_str(), IN_OPEN), 0) << std::strerror(errno);
  // An open of the lock file, within a minute.
  const auto opened = [&] {
    char events[4096];
    while (::read(opens, events, sizeof events) > 0) {
    }
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(5)))
      if (::read(opens, events, sizeof events) > 0) return true;
    return false;
  };
  for (int trial = 0; trial < 20; ++trial) {
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    char events[4096];
    while (::read(opens, events, sizeof events) > 0) {
    }
    fake::StartedProcess a = fake::StartProcess(fake::MorvelinBinary(), {"uid-rotate-token", "-i", file, "-o", file}, Options());
    ASSERT_TRUE(opened()) << "trial " << trial << ": the first run never tried the lock";
    ASSERT_EQ(::kill(a.pid(), SIGSTOP), 0);
    fake::StartedProcess b = fake::StartProcess(
        fake::MorvelinBinary(),
        {"uid-rotate-token", "-i", home_.path() + "/linked/uid-token", "-o", home_.path() + "/linked/uid-token"}, Options());
    const bool met = opened();
    ASSERT_EQ(::kill(a.pid(), SIGCONT), 0);
    ASSERT_TRUE(met) << "trial " << trial << ": the second run never tried the lock";
    ASSERT_EQ(::flock(lock, LOCK_UN), 0);
    const fake::ProcessResult ra = a.Wait(), rb = b.Wait();
    EXPECT_EQ(ra.exitCode, 0) << "trial " << trial << ": " << ra.err;
    EXPECT_EQ(rb.exitCode, 0) << "trial " << trial << ": " << rb.err;
    ASSERT_EQ(ReadAll(file), platform_->Uid().RootToken(root_.accessId)) << "trial " << trial;
  }
  EXPECT_TRUE(platform_->Uid().Unacknowledged(root_.accessId).empty());
}

TEST_F(UidRotateToken, ValidateTokenReadsTheTreeOfAUniversalIdentityToken) {
  auto r = Run({"validate-token", "-t", root_.token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto out = Obj(r.out);
  EXPECT_EQ(Str(out, "is_valid"), "true") << r.out;
  EXPECT_EQ(Str(out, "expiration"), "2099-01-01 00:00:00 UTC");
  EXPECT_EQ(Str(out, "ttl"), "60");
}

TEST_F(UidRotateToken, CreateChildTakesTheDescriptionAsTheComment) {
  auto r = Run({"uid-create-child-token", "--uid-token", root_.token, "--description", "d", "--comment", "c"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto children = platform_->Uid().Children(root_.accessId);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(r.out, "Child Token: " + children[0].token + "\n");
  EXPECT_EQ(children[0].comment, "d");
  r = Run({"uid-create-child-token", "--uid-token", root_.token, "--comment", "c", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  children = platform_->Uid().Children(root_.accessId);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1].comment, "c");
  EXPECT_EQ(r.out, "{\n  \"token\": \"" + children[1].token + "\"\n}\n");

  // Under the access-key profile the auth method is needed first.
  platform_->Account().Server().ClearRequests();
  r = Run({"uid-create-child-token", "--uid-token-id", "5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("auth-method-name is required\n"), std::string::npos) << r.err;
  r = Run({"uid-create-child-token", "-n", "/uid"});
  EXPECT_NE(r.err.find("uid-token-id is required.\n"), std::string::npos) << r.err;
  for (const auto& q : platform_->Account().Server().Requests())
    EXPECT_NE(q.path, "/universal-identity-operation");
  EXPECT_EQ(platform_->Uid().Children(root_.accessId).size(), 2u);
}

TEST_F(UidRotateToken, GenerateAndRevoke) {
  auto r = Run({"uid-generate-token", "-n", "/uid"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto made = platform_->Uid().Generated();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].first, "/uid");
  // No terminal: no colour, so the label is plain.
  EXPECT_EQ(r.out, "Token: " + made[0].second + "\n");

  ASSERT_EQ(Run({"uid-create-child-token", "--uid-token", root_.token}).exitCode, 0);
  ASSERT_EQ(Run({"uid-create-child-token", "--uid-token", root_.token}).exitCode, 0);
  auto children = platform_->Uid().Children(root_.accessId);
  ASSERT_EQ(children.size(), 2u);
  r = Run({"uid-revoke-token", "--uid-token", root_.token, "-r", "revokeSelf", "-t", children[0].token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(platform_->Uid().Revocations(), 1);
  ASSERT_EQ(platform_->Uid().Children(root_.accessId).size(), 1u);
  r = Run({"uid-revoke-token", "--uid-token", root_.token, "-r", "revokeSelf", "-t", children[1].token, "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_TRUE(platform_->Uid().Children(root_.accessId).empty());

  // Under the access-key profile the auth method is needed.
  r = Run({"uid-revoke-token", "-r", "revokeAll", "-t", root_.token});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("auth-method-name is required\n"), std::string::npos) << r.err;
  EXPECT_EQ(platform_->Uid().Revocations(), 2);
}

// The universal-identity operations the account service answered.
std::vector<fake::RecordedRequest> UidOperations(fake::FakePlatform& p, const std::string& op) {
  std::vector<fake::RecordedRequest> out;
  for (const auto& r : p.Account().Server().Requests()) {
    auto it = r.query.find("universal_identity_operation");
    if (r.path == "/universal-identity-operation" && it != r.query.end() && !it->second.empty() &&
        it->second.front() == op)
      out.push_back(r);
  }
  return out;
}

// A query value; "" when the key is absent or empty.
std::string QueryText(const fake::RecordedRequest& r, const std::string& key) {
  auto it = r.query.find(key);
  return it == r.query.end() || it->second.empty() ? "" : it->second.front();
}

TEST_F(UidRotateToken, ListChildrenPrintsTheTreeOfTheToken) {
  ASSERT_EQ(Run({"uid-create-child-token", "--uid-token", root_.token, "--description", "first"}).exitCode, 0);
  platform_->Account().Server().ClearRequests();
  auto r = Run({"uid-list-children", "--uid-token", root_.token});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"number_of_tokens\": 2,\n  \"max_depth\": 2,\n  \"root\": {\n    \"depth\": 1,\n"
            "    \"id\": \"" + root_.accessId + "\",\n    \"ttl\": 60,\n"
            "    \"expired_date\": \"2099-01-01 00:00:00 UTC\",\n    \"children\": {\n"
            "      \"child-1\": {\n        \"depth\": 2,\n        \"comment\": \"first\"\n      }\n    }\n  }\n}\n");
  // The token and the access id of the UID profile are sent.
  auto sent = UidOperations(*platform_, "listChildID");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Str(Obj(sent[0].body), "uid_token"), root_.token);
  EXPECT_EQ(sent[0].query["access_id"], std::vector<std::string>{root_.accessId});
  EXPECT_EQ(QueryText(sent[0], "auth_method_name"), "");
}

TEST_F(UidRotateToken, ListChildrenWithAnAuthMethodUnderAUidTokenSendsOnlyTheMethod) {
  auto gen = Run({"uid-generate-token", "-n", "/uid"});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  auto made = platform_->Uid().Generated();
  ASSERT_EQ(made.size(), 1u);
  const std::string token = made[0].second;
  platform_->Account().Server().ClearRequests();
  auto r = Run({"uid-list-children", "--uid-token", token, "--auth-method-name", "/uid"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Str(Obj(r.out), "number_of_tokens"), "1") << r.out;
  auto sent = UidOperations(*platform_, "listChildID");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Str(Obj(sent[0].body), "uid_token"), "<absent>") << sent[0].body;
  EXPECT_EQ(Str(Obj(sent[0].body), "auth_method_access_id"), "<absent>") << sent[0].body;
  EXPECT_EQ(Str(Obj(sent[0].body), "auth_method_name"), "/uid") << sent[0].body;
  EXPECT_EQ(QueryText(sent[0], "access_id"), "");
  EXPECT_EQ(sent[0].query["auth_method_name"], std::vector<std::string>{"/uid"});
}

TEST_F(UidRotateToken, ListChildrenUnderAnAccessKeyNeedsTheAuthMethod) {
  platform_->Account().Server().ClearRequests();
  auto r = Run({"uid-list-children"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("auth-method-name is required\n"), std::string::npos) << r.err;
  EXPECT_TRUE(UidOperations(*platform_, "listChildID").empty());

  // A refused listing names the operation.
  auto refused = Run({"uid-list-children", "-n", "/no-such-method"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("failed to list universal identity children: "), std::string::npos) << refused.err;
  EXPECT_EQ(UidOperations(*platform_, "listChildID").size(), 1u);
}

TEST_F(UidRotateToken, ListChildrenHelpNamesItsFlag) {
  auto h = Run({"uid-list-children", "-h"});
  ASSERT_EQ(h.exitCode, 0) << h.err;
  EXPECT_NE(h.out.find("auth-method-name"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("The universal identity auth method name, required only when uid-token is not provided"),
            std::string::npos)
      << h.out;
  EXPECT_NE(h.out.find("-n, --auth-method-name"), std::string::npos) << h.out;
}

// Relayed through a gateway, the rotation sends its token as "uid-token"
// with no "token" of its own, and the output file is written here from the
// gateway's printed reply, owner-only.
class UidRotateTokenRelayed : public GatewayConfig {};

TEST_F(UidRotateTokenRelayed, TheBodyCarriesTheUidTokenAndTheFileIsWrittenHere) {
  const std::string sent = "u-" + std::string(60, 'R');
  const std::string rotated = "u-" + std::string(60, 'N');
  auto body = std::make_shared<AnyMap>();
  gw_->SetRelay([body, rotated](const AnyMap& b) {
    *body = b;
    return fake::FakeGateway::Success({"ROTATED TOKEN: [" + rotated + "]"});
  });
  const std::string out = home_.path() + "/rotated.token";
  auto r = Relayed({"uid-rotate-token", "--uid-token", sent, "--with-manual-ack", "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ROTATED TOKEN: [" + rotated + "]\n");
  EXPECT_EQ(Str(*body, "cmd"), "uid-rotate-token");
  EXPECT_EQ(Str(*body, "uid-token"), sent);
  EXPECT_EQ(body->count("token"), 0u);
  for (const auto& [k, v] : *body) EXPECT_EQ(json::Marshal(v).value_or("").find(out), std::string::npos) << k;
  EXPECT_EQ(ReadAll(out), rotated);
  EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace morvelin::e2e
