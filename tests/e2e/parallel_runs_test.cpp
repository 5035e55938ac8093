// Many runs at once on one HOME, as scripts and build jobs start them: no
// run's start-up clean-up removes the credentials another has just saved,
// and every run that reports success left what it reports.
#include <filesystem>
#include <fstream>
#include <functional>

#include "road.h"

namespace morvelin::e2e {
namespace {

// How many runs start at once: a hundred, as a build job's fan-out does. An
// address-sanitizer run of the program holds about 600 MB of its own (the
// instrumented globals), so the tests built with it start twelve.
int RunsAtOnce() {
#ifdef __SANITIZE_ADDRESS__
  return 12;
#else
  return 100;
#endif
}

class ParallelRuns : public MainRoad {
 protected:
  // Starts `n` runs of the program with `args` at the same time (from one
  // shell, so each is its own process) and waits for all of them.
  std::vector<ProcessResult> RunAtOnce(int n, const std::vector<std::string>& args) {
    TempDir outputs;
    ProcessOptions o = Options();
    o.timeoutSeconds = 280;
    std::vector<std::string> shell{"-c",
                                   "bin=$1; n=$2; dir=$3; shift 3; i=0; while [ $i -lt $n ]; do "
                                   "( \"$bin\" \"$@\" >\"$dir/out.$i\" 2>\"$dir/err.$i\"; echo $? "
                                   ">\"$dir/rc.$i\" ) & i=$((i+1)); done; wait",
                                   "sh",
                                   MorvelinBinary(),
                                   std::to_string(n),
                                   outputs.path()};
    shell.insert(shell.end(), args.begin(), args.end());
    auto all = RunProcess("/bin/sh", shell, o);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    std::vector<ProcessResult> out;
    for (int i = 0; i < n; i++) {
      const std::string base = outputs.path() + "/";
      ProcessResult r;
      r.out = ReadAll(base + "out." + std::to_string(i));
      r.err = ReadAll(base + "err." + std::to_string(i));
      const std::string rc = ReadAll(base + "rc." + std::to_string(i));
      r.exitCode = rc.empty() ? -1 : std::stoi(rc);
      out.push_back(std::move(r));
    }
    return out;
  }

  // One round of RoundsOfTwo: how each run ended, and the file as the
  // round left it.
  struct Round {
    ProcessResult a, b;
    std::string file;
  };

  // `n` rounds, each of two runs of the program started at once (from one
  // shell, so each is its own process), the next round once both have
  // ended; "{i}" in their arguments stands for the round's number. After
  // each round `file` is copied as it is then; with `fromStart`, it is put
  // back as it was before the first round ahead of every round.
  std::vector<Round> RoundsOfTwo(int n, const std::vector<std::string>& a, const std::vector<std::string>& b,
                                 const std::string& file, bool fromStart) {
    auto words = [](const std::vector<std::string>& args) {
      std::string out;
      for (const auto& arg : args) {
        std::string q = "'";
        for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        q += "'";
        for (size_t at; (at = q.find("{i}")) != std::string::npos;) q.replace(at, 3, "'\"$i\"'");
        out += " " + q;
      }
      return out;
    };
    TempDir outputs;
    ProcessOptions o = Options();
    o.timeoutSeconds = 280;
    const std::string script =
        "bin=$1; n=$2; dir=$3; file=$4; again=$5; cp \"$file\" \"$dir/start\"; i=0; "
        "while [ $i -lt $n ]; do if [ \"$again\" = 1 ]; then cp \"$dir/start\" \"$file\"; fi; "
        "( \"$bin\"" +
        words(a) +
        " >\"$dir/out.a.$i\" 2>\"$dir/err.a.$i\"; echo $? >\"$dir/rc.a.$i\" ) & "
        "( \"$bin\"" +
        words(b) +
        " >\"$dir/out.b.$i\" 2>\"$dir/err.b.$i\"; echo $? >\"$dir/rc.b.$i\" ) & "
        "wait; cp \"$file\" \"$dir/file.$i\"; i=$((i+1)); done";
    auto all = RunProcess("/bin/sh",
                          {"-c", script, "sh", MorvelinBinary(), std::to_string(n), outputs.path(), file,
                           fromStart ? "1" : "0"},
                          o);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    std::vector<Round> rounds;
    for (int i = 0; i < n; i++) {
      const std::string base = outputs.path() + "/", at = "." + std::to_string(i);
      auto run = [&](const std::string& which) {
        ProcessResult r;
        r.out = ReadAll(base + "out." + which + at);
        r.err = ReadAll(base + "err." + which + at);
        const std::string rc = ReadAll(base + "rc." + which + at);
        r.exitCode = rc.empty() ? -1 : std::stoi(rc);
        return r;
      };
      rounds.push_back({run("a"), run("b"), ReadAll(base + "file" + at)});
    }
    return rounds;
  }

  // Both runs of every round succeeded, and the file each round left holds
  // both changes (`kept` of the round's number and the file's text). Stops
  // after a few rounds that lost one.
  static void ExpectBothChangesKept(const std::vector<Round>& rounds,
                                    const std::function<bool(size_t, const std::string&)>& kept) {
    int lost = 0;
    for (size_t i = 0; i < rounds.size() && lost <= 3; i++) {
      const auto& r = rounds[i];
      EXPECT_EQ(r.a.exitCode, 0) << "round " << i << ": " << r.a.err;
      EXPECT_EQ(r.b.exitCode, 0) << "round " << i << ": " << r.b.err;
      if (!kept(i, r.file)) {
        ++lost;
        ADD_FAILURE() << "round " << i << " lost a change:\n" << r.file;
      }
    }
  }
};

TEST_F(ParallelRuns, HundredLoginsKeepEveryToken) {
  Put("/par/db", "shared value");
  auto runs = RunAtOnce(RunsAtOnce(), {"auth", "--access-id", platform_->Access().accessId, "--access-key",
                                       platform_->Access().accessKey});
  std::vector<std::string> tokens;
  for (size_t i = 0; i < runs.size(); i++) {
    const auto& r = runs[i];
    ASSERT_EQ(r.exitCode, 0) << "run " << i << ": " << r.err;
    const std::string mark = "Authentication succeeded.\nToken: ";
    ASSERT_TRUE(r.out.starts_with(mark)) << "run " << i << ": " << r.out;
    tokens.push_back(r.out.substr(mark.size(), r.out.find('\n', mark.size()) - mark.size()));
  }
  // Every token printed has its profile and its saved credentials, and
  // works without a new login.
  for (const auto& t : tokens) {
    const std::string creds = CredsFileOfProfile(t);
    ASSERT_FALSE(creds.empty()) << t;
    EXPECT_TRUE(std::filesystem::exists(creds)) << t;
  }
  const int logins = Logins();
  for (size_t i = 0; i < tokens.size(); i += 10) {
    auto read = Run({"get-secret-value", "--name", "/par/db", "--profile", tokens[i]});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "shared value\n");
  }
  EXPECT_EQ(Logins(), logins);
  // No temporary file of a write is left behind.
  for (const auto& e : std::filesystem::directory_iterator(home_.path() + "/.morvelin/.tmp_creds")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
}

// Two different updates of the settings file at once, a hundred times over
// from the same start: each run's change survives the other's (both read,
// edit and write back the whole file), and both report success.
TEST_F(ParallelRuns, TwoUpdatesOfTheSettingsAtOnceLoseNeitherChange) {
  const std::string settings = home_.path() + "/.morvelin/settings";
  const std::string start = ReadAll(settings);
  ASSERT_EQ(start.find("default_profile"), std::string::npos) << start;
  const std::string gateway = "https://gw.example.com:8000";
  auto rounds =
      RoundsOfTwo(100, {"set-default-profile", "--profile", "round{i}"},
                  {"configure", "--access-id", platform_->Access().accessId, "--access-key",
                   platform_->Access().accessKey, "--force-gateway-routing", "--gateway-url", gateway},
                  settings, true);
  ExpectBothChangesKept(rounds, [&](size_t i, const std::string& text) {
    return text.find("default_profile = 'round" + std::to_string(i) + "'") != std::string::npos &&
           text.find("force_gateway_routing = true") != std::string::npos &&
           text.find("gateway_url = '" + gateway + "'") != std::string::npos &&
           text.find("dns = ") != std::string::npos && text.find("port = ") != std::string::npos;
  });
}

// Two set-ups of one profile at once, a hundred times over: one gives a
// new trusted TLS certificate, the other leaves the flag out, which keeps
// the path the profile holds. Whichever writes last, the new path is what
// the profile holds afterwards, and both report success.
TEST_F(ParallelRuns, TwoUpdatesOfOneProfileAtOnceLoseNeitherChange) {
  TempDir certs;
  for (int i = 0; i < 100; i++)
    std::ofstream(certs.path() + "/cert." + std::to_string(i)) << "cert " << i << "\n";
  const std::vector<std::string> login{"configure",
                                       "--profile",
                                       "shared",
                                       "--access-id",
                                       platform_->Access().accessId,
                                       "--access-key",
                                       platform_->Access().accessKey};
  ASSERT_EQ(Run(login).exitCode, 0);
  std::vector<std::string> withCert = login;
  withCert.insert(withCert.end(), {"--trusted-tls-certificate", certs.path() + "/cert.{i}"});
  auto rounds = RoundsOfTwo(100, withCert, login, ProfileFile("shared"), false);
  ExpectBothChangesKept(rounds, [&](size_t i, const std::string& text) {
    return text.find("  trusted_tls_certificate = '" + certs.path() + "/cert." + std::to_string(i) + "'\n") !=
               std::string::npos &&
           text.find("  access_id = '" + platform_->Access().accessId + "'\n") != std::string::npos;
  });
}

TEST_F(ParallelRuns, HundredReadsOfOneProfileAllSucceed) {
  Put("/par/db", "shared value");
  auto runs = RunAtOnce(RunsAtOnce(), {"get-secret-value", "--name", "/par/db"});
  for (size_t i = 0; i < runs.size(); i++) {
    EXPECT_EQ(runs[i].exitCode, 0) << "run " << i << ": " << runs[i].err;
    EXPECT_EQ(runs[i].out, "shared value\n") << "run " << i;
  }
  EXPECT_TRUE(std::filesystem::exists(CredsFile()));
}

}  // namespace
}  // namespace morvelin::e2e
