// get-cloud-identity and rewrap-customer-fragment through the real binary:
// both run on the caller's machine only, never through a relay gateway. The
// GCP proof comes from the fake metadata server on 127.0.0.1.
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/strconv.h"
#include "core/testing/mount_namespace.h"
#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/cloud/cloud_metadata.h"
#include "fake/softhsm/softhsm_token.h"
#include "sdk/customer_fragment/pkcs11_hsm.h"
#include "gateway_road.h"
#include "other_account.h"

namespace morvelin::e2e {
namespace {

// Runs the built program as a child process and checks that its HSM and cloud identity commands do
// their work on the machine itself: the tests compare exit code, stdout and stderr, and many also
// check that the fragments file is unchanged and the fixture's gateway saw no request. Most runs
// take their options from Relayed(), so a working gateway address is there to be used by mistake.
// The softhsm2 tests that wrap start a token, make its keys through the program's own PKCS#11
// layer and close that layer, and then pass the token's environment to the program. What the
// program wrote is then read back from disk or unwrapped with the named key.
class LocalOnlyE2E : public GatewayConfig {
 protected:
  // Gives the fixture's options with the gateway address put in. With a reachable gateway
  // configured, an empty request list afterwards means the command chose not to call it, not that
  // it had no address to call.
  ProcessOptions Relayed() {
    auto o = Options();
    // Taken off the unset list so that the variable is not both removed and set for the same run.
    // std::erase does nothing if the name is not on the list.
    std::erase(o.unsetEnv, std::string("MORVELIN_GATEWAY_URL"));
    o.env["MORVELIN_GATEWAY_URL"] = gw_->BaseUrl();
    return o;
  }
};

// The fake metadata server hands out a fixed token, so the program's output can be compared
// exactly with what that server gave.
TEST_F(LocalOnlyE2E, CloudIdentityIsNeverRelayed) {
  auto md = fake::FakeCloudMetadata::Start();
  ASSERT_NE(md, nullptr);
  // A JWT is three base64url parts joined by dots. The middle one is built here so that its exp
  // claim stays readable, and it lies far ahead so that the token does not count as expired.
  const std::string jwt = "eyJhbGciOiJSUzI1NiJ9." + urlx::Base64RawURLEncode(R"({"exp":4102444800})") + ".c2ln";
  md->GcpIdentity(jwt);
  auto o = Relayed();
  // This variable and the next two close off the other places Google credentials come from: the
  // metadata host points at the fake, the gcloud configuration folder does not exist, and no
  // credentials file is named. Without them, a developer's own login could answer instead of the
  // fake.
  o.env["GCE_METADATA_HOST"] = md->Server().HostPort();
  o.env["CLOUDSDK_CONFIG"] = "/nonexistent";
  o.unsetEnv.push_back("GOOGLE_APPLICATION_CREDENTIALS");
  auto r = RunMorvelin({"get-cloud-identity", "--cloud-provider", "gcp", "--gcp-audience", "aud-1"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The token is printed base64-encoded once more, with the standard alphabet and one newline. The
  // comparison covers all of stdout, so an extra line there would fail it.
  EXPECT_EQ(r.out, urlx::Base64StdEncode(jwt) + "\n");
  // Query values are kept as a list, so this also fails if the audience is sent twice.
  EXPECT_EQ(md->Server().Requests().back().query["audience"], std::vector<std::string>{"aud-1"});

  // The same options are used again, so the refused provider also had a gateway to go to; the
  // request check at the end covers both runs.
  auto bad = RunMorvelin({"get-cloud-identity", "--cloud-provider", "azure"}, o);
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("invalid provider ''"), std::string::npos) << bad.err;
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}

// Three refusals in a row on one file: no module path, a path that cannot be loaded, and a wrap
// mode the re-wrap does not take. The file and the gateway are checked once at the end, for all
// three runs together.
TEST_F(LocalOnlyE2E, RewrapWithoutAnHsm) {
  const std::string file = home_.path() + "/customer_fragments.json";
  const std::string text =
      R"({"customer_fragments":[{"id":"cf-1","value":"AAAA","fragment_type":"hsm_wrap_encrypt","key_label":"a"}]})";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program is started to read it.
  std::ofstream(file) << text;
  const std::vector<std::string> args{"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b",
                                      "--cf-id", "cf-1"};
  auto o = Relayed();
  // Keeps a module path set in the developer's shell from reaching the program, which would turn
  // this case into a real attempt to load that module.
  o.unsetEnv.push_back("PKCS11_LIB_PATH");
  auto none = RunMorvelin(args, o);
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("failed to re-wrap customer fragment: cannot re-wrap customer fragment: HSM not "
                          "initialized"),
            std::string::npos)
      << none.err;

  // The name is still on the unset list from the first run. The message expected below holds this
  // path, so the run relies on a value in env winning over unsetEnv.
  o.env["PKCS11_LIB_PATH"] = "/nonexistent/module.so";
  o.env["PKCS11_TOKEN_LABEL"] = "t";
  auto unloadable = RunMorvelin(args, o);
  EXPECT_EQ(unloadable.exitCode, 1);
  EXPECT_EQ(unloadable.out, "");
  // The text stops after the colon because what follows is the loader's own reason, which can
  // differ from system to system.
  const std::string want = "failed to initialize hsm for re-wrap customer fragment: failed to load PKCS#11 module "
                           "/nonexistent/module.so: ";
  EXPECT_NE(unloadable.err.find(want), std::string::npos) << unloadable.err;

  // The environment still names the module that cannot be loaded. Finding the complaint about the
  // mode therefore shows that the mode is judged before a failed load ends the command.
  auto mode = RunMorvelin({"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b", "--cf-id",
                           "cf-1", "--hsm-wrap-mode", "hmac"},
                          o);
  EXPECT_EQ(mode.exitCode, 1);
  EXPECT_NE(mode.err.find(R"(unsupported hsm wrap mode "hmac", only "encrypt" is supported for re-wrap)"),
            std::string::npos)
      << mode.err;
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}

// A fragment id given empty or blank names no fragment: the command's own
// refusal, before any HSM is opened, and the file is left as it was.
TEST_F(LocalOnlyE2E, RewrapOfAFragmentIdThatNamesNothingIsRefused) {
  const std::string file = home_.path() + "/customer_fragments.json";
  const std::string text =
      R"({"customer_fragments":[{"id":"cf-1","value":"AAAA","fragment_type":"hsm_wrap_encrypt","key_label":"a"}]})";
  std::ofstream(file) << text;
  auto o = Relayed();
  // A module that cannot be loaded shows the order of the checks: if the HSM were opened before
  // the id is looked at, stderr would hold the load failure and the exact comparison below would
  // fail.
  o.env["PKCS11_LIB_PATH"] = "/nonexistent/module.so";
  o.env["PKCS11_TOKEN_LABEL"] = "t";
  // Beyond the empty string, the space and the tab, the list has multi-byte UTF-8 sequences and a
  // control character, so trimming ASCII white space alone would not be enough to pass.
  for (const char* blank : {"", " ", "\t", "\xC2\xA0", "\xE2\x80\x8B", "\x1B"}) {
    // Quoted, because several of these values would be invisible in a failure message.
    SCOPED_TRACE(strconv::Quote(blank));
    auto r = RunMorvelin({"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b", "--cf-id", blank}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "must provide --cf-id\n");
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}

// A module at PKCS11_LIB_PATH that is no regular file (a FIFO, a link to
// an endless device) fails the re-wrap at once naming it, never hangs it;
// nothing is changed and nothing goes to the gateway.
TEST_F(LocalOnlyE2E, AnHsmModuleThatIsNoFileIsRefusedAtOnce) {
  const std::string file = home_.path() + "/customer_fragments.json";
  const std::string text =
      R"({"customer_fragments":[{"id":"cf-1","value":"AAAA","fragment_type":"hsm_wrap_encrypt","key_label":"a"}]})";
  std::ofstream(file) << text;
  const std::string fifo = home_.path() + "/fifo.so", zero = home_.path() + "/zero.so";
  // Opening a FIFO for reading blocks until something opens it for writing, and nothing here does;
  // reading /dev/zero never reaches an end. A program that opened or read either one without
  // looking at its type first would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const auto& module : {fifo, zero}) {
    auto o = Relayed();
    o.env["PKCS11_LIB_PATH"] = module;
    o.env["PKCS11_TOKEN_LABEL"] = "t";
    // Bounds a hang, so that it shows up as a failed check on the exit code and not as a test run
    // that stands still.
    o.timeoutSeconds = 15;
    auto r = RunMorvelin({"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b", "--cf-id", "cf-1"},
                         o);
    EXPECT_EQ(r.exitCode, 1) << module << ": " << r.err;
    EXPECT_EQ(r.out, "") << module;
    // The path appears twice: once from the step that loads the module and once from the open that
    // refused it.
    EXPECT_NE(r.err.find("failed to initialize hsm for re-wrap customer fragment: failed to load PKCS#11 module " +
                         module + ": open " + module + ": not a regular file"),
              std::string::npos)
        << module << ": " << r.err;
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}

// A module at PKCS11_LIB_PATH whose RUNPATH is "$ORIGIN" finds the library
// beside it: the module's entry answers with that library's code, which the
// re-wrap names; without the library there, the loader names what is
// missing.
TEST_F(LocalOnlyE2E, AnHsmModuleFindsTheLibrariesBesideIt) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  const std::string file = home_.path() + "/customer_fragments.json";
  std::ofstream(file)
      << R"({"customer_fragments":[{"id":"cf-1","value":"AAAA","fragment_type":"hsm_wrap_encrypt","key_label":"a"}]})";
  const std::string vendor = home_.path() + "/vendor", alone = home_.path() + "/alone";
  // The library keeps the file name it was built with, since the loader searches for the name
  // recorded in the module; under another name the vendor case would fail like the other one.
  const std::string dep = std::filesystem::path(MORVELIN_ORIGIN_DEP).filename().string();
  // Both folders get the same module and only vendor gets the library as well, so the library is
  // the one difference between the two cases.
  for (const auto& dir : {vendor, alone}) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    std::filesystem::copy_file(MORVELIN_ORIGIN_MODULE, dir + "/libvendor-pkcs11.so");
  }
  std::filesystem::copy_file(MORVELIN_ORIGIN_DEP, vendor + "/" + dep);
  // A CKR code in the first case means the module was loaded and its entry ran. 0x8000beef lies in
  // the range PKCS#11 leaves to vendors, from 0x80000000 up, so it cannot be mistaken for a
  // standard return code. The second case stops earlier, in the loader, and names the library and
  // not just the module.
  const struct {
    std::string dir, want;
  } cases[] = {
      {vendor, "failed to initialize hsm for re-wrap customer fragment: C_GetFunctionList failed: CKR 0x8000beef"},
      {alone, "failed to initialize hsm for re-wrap customer fragment: failed to load PKCS#11 module " + alone +
                  "/libvendor-pkcs11.so: " + dep + ": cannot open shared object file: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto o = Relayed();
    o.env["PKCS11_LIB_PATH"] = c.dir + "/libvendor-pkcs11.so";
    o.env["PKCS11_TOKEN_LABEL"] = "t";
    o.timeoutSeconds = 15;
    auto r = RunMorvelin({"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b", "--cf-id", "cf-1"},
                         o);
    EXPECT_EQ(r.exitCode, 1) << c.dir << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.dir;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << c.dir << ": " << r.err;
  }
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}

// The 64-byte seed of the re-wrap tests, and a fragments file that holds it
// wrapped under a new AES key "kek-a" of the token, beside a second key
// "kek-b" and a standard fragment: written to `file`.
customer_fragment::Bytes RewrapSeed() {
  customer_fragment::Bytes seed(64);
  // Counts down from 255 at index 0 to 192 at index 63. No two bytes are equal, so a seed that
  // comes back cut short, shifted or reordered does not compare equal.
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(255 - i);
  return seed;
}

std::string B64(const customer_fragment::Bytes& b) { return urlx::Base64StdEncode(std::string(b.begin(), b.end())); }

// ASSERT macros need a function that returns void, and a failed one leaves this function only, not
// the test that called it. Each call adds both keys to the token; the tests here start a new token
// for each call.
void WriteWrappedFragments(const fake::SoftHsmToken& token, const std::string& file) {
  auto hsm = customer_fragment::Pkcs11Hsm::Open({fake::SoftHsmToken::kModule, token.label, token.pin});
  ASSERT_TRUE(hsm) << hsm.error().Message();
  ASSERT_TRUE((*hsm)->CreateAesKey("kek-a", 32));
  ASSERT_TRUE((*hsm)->CreateAesKey("kek-b", 32));
  // No parameters are passed in; the IV and tag that were used come back in w->Params. They have
  // to be stored beside the ciphertext, because AES-GCM cannot unwrap it without the same IV and
  // tag.
  auto w = (*hsm)->Wrap("kek-a", "aes-gcm", RewrapSeed(), std::nullopt);
  ASSERT_TRUE(w) << w.error().Message();
  // The second fragment has no key label and no wrap fields. It is there so that tests can see an
  // entry the re-wrap was not asked about come through unchanged.
  std::ofstream(file) << R"({"customer_fragments":[{"id":"cf-1","value":")" << B64(w->Wrapped)
                      << R"(","fragment_type":"hsm_wrap_encrypt","key_label":"kek-a","wrap_alg":"aes-gcm",)"
                      << R"("wrap_iv":")" << B64(w->Params->IV) << R"(","wrap_tag":")" << B64(w->Params->Tag)
                      << R"("},{"id":"cf-2","value":"c3Q="}]})";
  // Closed before returning, since the program opens the token from its own process next and
  // RewrapOnSoftHsm opens the module again in this one.
  ASSERT_TRUE((*hsm)->Close());
}

#if defined(MORVELIN_PKCS11_THROWING) && defined(MORVELIN_PKCS11_ENVIRON)
// A module in C++ linked to the system's C++ run-time whose C_Initialize
// lets a C++ exception out through its C interface: the command that opens
// the HSM ends with the module's failure in words (its text bounded and
// escaped) and exit code 1, never by a signal.
TEST_F(LocalOnlyE2E, AnHsmModuleThatThrowsFailsTheCommandInWords) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  const std::string file = home_.path() + "/customer_fragments.json";
  const std::string text =
      R"({"customer_fragments":[{"id":"cf-1","value":"AAAA","fragment_type":"hsm_wrap_encrypt","key_label":"a"}]})";
  std::ofstream(file) << text;
  const std::string module = home_.path() + "/libthrowing-pkcs11.so";
  std::filesystem::copy_file(MORVELIN_PKCS11_THROWING, module);
  // The doubled backslashes make this visible text: the program must print a backslash followed by
  // x1b, not the escape byte itself, so a terminal does not act on what the module said. Only the
  // last \n is a real newline.
  const std::string fault =
      "the PKCS#11 module failed: C_Initialize ended by a C++ exception: the probe's token is unplugged\\x1b]0;T\\a\n";
  const struct {
    std::vector<std::string> args;
    std::string lead;
  } commands[] = {
      {{"gen-customer-fragment", "-t", "hsm_wrap_encrypt", "-k", "kek"},
       "failed to initialize hsm for encrypt-wrap customer fragment: "},
      {{"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b", "--cf-id", "cf-1"},
       "failed to initialize hsm for re-wrap customer fragment: "},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.args[0]);
    auto o = Relayed();
    o.env["PKCS11_LIB_PATH"] = module;
    o.env["PKCS11_TOKEN_LABEL"] = "t";
    o.timeoutSeconds = 30;
    auto r = RunMorvelin(c.args, o);
    // RunMorvelin reports death by a signal as 128 plus its number, as the killed re-wrap further
    // down expects. An exception that reached std::terminate would abort the program and show as
    // 134 here.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // Compared whole, so the lead and the fault must be all that reaches stderr.
    EXPECT_EQ(r.err, c.lead + fault);
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}

#if defined(MORVELIN_PKCS11_NO_INITIALIZE) && defined(MORVELIN_PKCS11_NO_SLOT_LIST)
// A module whose function list leaves an entry the program calls empty: the
// command ends with the module's failure naming the entry, exit code 1,
// never by a signal; the fragments' file is left as it was.
TEST_F(LocalOnlyE2E, AnHsmModuleWithAnEmptyEntryFailsTheCommandInWords) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  const std::string file = home_.path() + "/customer_fragments.json";
  const std::string text =
      R"({"customer_fragments":[{"id":"cf-1","value":"AAAA","fragment_type":"hsm_wrap_encrypt","key_label":"a"}]})";
  std::ofstream(file) << text;
  // PKCS#11 allows C_GetSlotList only after C_Initialize, so the pair covers an entry wanted at
  // the very start and one wanted once the module is running.
  const struct {
    const char* built;
    std::string entry;
  } modules[] = {{MORVELIN_PKCS11_NO_INITIALIZE, "C_Initialize"},
                 {MORVELIN_PKCS11_NO_SLOT_LIST, "C_GetSlotList"}};
  const struct {
    std::vector<std::string> args;
    std::string lead;
  } commands[] = {
      {{"gen-customer-fragment", "-t", "hsm_wrap_encrypt", "-k", "kek"},
       "failed to initialize hsm for encrypt-wrap customer fragment: "},
      {{"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b", "--cf-id", "cf-1"},
       "failed to initialize hsm for re-wrap customer fragment: "},
  };
  for (const auto& m : modules) {
    // Named after the entry, for example libC_Initialize-pkcs11.so, so the two copies do not
    // collide. copy_file throws if its target exists, which is also why the copy is made outside
    // the loop over the commands.
    const std::string module = home_.path() + "/lib" + m.entry + "-pkcs11.so";
    std::filesystem::copy_file(m.built, module);
    for (const auto& c : commands) {
      SCOPED_TRACE(m.entry + ", " + c.args[0]);
      auto o = Relayed();
      o.env["PKCS11_LIB_PATH"] = module;
      o.env["PKCS11_TOKEN_LABEL"] = "t";
      o.timeoutSeconds = 30;
      auto r = RunMorvelin(c.args, o);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                c.lead + "the PKCS#11 module failed: " + m.entry + " is missing from its function list\n");
    }
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}
#endif

// A module that reads the process's environment by `environ` itself, not
// by getenv (loaded bound to its own dependencies first): it sees the
// program's environment as getenv does, a variable the user gave and one
// the program set for its libraries as a run starts (OPENSSL_CONF naming a
// file that is not there becomes the null device).
TEST_F(LocalOnlyE2E, AnHsmModuleSeesTheProgramsEnvironment) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  const std::string module = home_.path() + "/libenviron-pkcs11.so";
  std::filesystem::copy_file(MORVELIN_PKCS11_ENVIRON, module);
  const std::string report = home_.path() + "/seen.txt";
  auto o = Relayed();
  o.env["PKCS11_LIB_PATH"] = module;
  o.env["PKCS11_TOKEN_LABEL"] = "t";
  o.env["MV_PROBE_REPORT"] = report;
  o.env["MV_PROBE_MARK"] = "mark-5d1e7a93c4";
  // Names a file that is never created, which is the case in which the program puts its own value
  // in place of the one it was given.
  o.env["OPENSSL_CONF"] = home_.path() + "/no-such-openssl.cnf";
  o.timeoutSeconds = 30;
  auto r = RunMorvelin({"gen-customer-fragment", "-t", "hsm_wrap_encrypt", "-k", "kek"}, o);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  // The module answers C_Initialize with an error, so this failure is the expected way for the run
  // to end. The real result is the report file read next.
  EXPECT_EQ(r.err, "failed to initialize hsm for encrypt-wrap customer fragment: C_Initialize failed: CKR 0x6\n");
  // A module that saw just the environment the process was started with would report the path to
  // no-such-openssl.cnf here. The first line shows that a value nobody changed arrives as well.
  EXPECT_EQ(ReadAll(report), "MV_PROBE_MARK=mark-5d1e7a93c4\nOPENSSL_CONF=/dev/null\n");
}
#endif

// The re-wrap on softhsm2: the keys and the fragment's first ciphertext are
// made here through the program's own PKCS#11 layer, the program re-wraps.
TEST_F(LocalOnlyE2E, RewrapOnSoftHsm) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  std::string why;
  auto token = fake::SoftHsmToken::Start(&why);
  if (!token) MORVELIN_SKIP_UNLESS_CI(why);
  using customer_fragment::Bytes;
  const Bytes seed = RewrapSeed();
  auto bytes = [](const std::string& s) {
    auto d = urlx::Base64StdDecode(s).value();
    return Bytes(d.begin(), d.end());
  };
  std::string file = home_.path() + "/customer_fragments.json";
  WriteWrappedFragments(*token, file);
  auto o = Relayed();
  for (const auto& [k, v] : token->Env()) o.env[k] = v;
  auto read = [&] {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  // Taken before the dry run, so that the comparison after it shows that not one byte of the file
  // was changed.
  const std::string before = read();
  auto dry = RunMorvelin({"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "kek-b", "--cf-id",
                          "cf-1", "--dry-run", "--json"},
                         o);
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  // The command line gave no --old-kek-ref, so kek-a in the answer comes from the key_label stored
  // in the file.
  EXPECT_EQ(Canon(dry.out),
            Canon(R"({"fragment_id":"cf-1","old_kek_ref":"kek-a","new_kek_ref":"kek-b","dry_run":true})"));
  EXPECT_EQ(read(), before);

  auto r = RunMorvelin({"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "kek-b", "--cf-id",
                        "cf-1", "--old-kek-ref", "kek-a"},
                       o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Customer fragment cf-1 was re-wrapped from kek-a to kek-b and written to " + file + "\n"),
            std::string::npos)
      << r.out;
  // Taken by value on purpose: the parsed document is a temporary that ends with this statement,
  // so a reference into it would dangle. frags refers into this copy.
  auto list = json::ParseAny(read()).value().As<AnyMap>()->at("customer_fragments");
  const auto& frags = *list.As<std::vector<Any>>();
  ASSERT_EQ(frags.size(), 2u);
  const AnyMap& cf = *frags[0].As<AnyMap>();
  EXPECT_EQ(Str(cf, "key_label"), "kek-b");
  EXPECT_EQ(Str(*frags[1].As<AnyMap>(), "value"), "c3Q=");
  auto hsm = customer_fragment::Pkcs11Hsm::Open({fake::SoftHsmToken::kModule, token->label, token->pin});
  ASSERT_TRUE(hsm) << hsm.error().Message();
  // Everything but the key name and the algorithm is read from the rewritten file. If the value
  // had been wrapped anew but the old IV or tag left in place, AES-GCM would refuse it here.
  auto plain = (*hsm)->Unwrap("kek-b", "aes-gcm", bytes(Str(cf, "value")),
                              customer_fragment::WrapParams{bytes(Str(cf, "wrap_iv")), bytes(Str(cf, "wrap_tag"))});
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(*plain, seed);
  (void)(*hsm)->Close();
  // Masked to the nine permission bits, the mode must be 0600. The test made the file with the
  // default mode and did not change it, so the owner-only mode comes from the program's write.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // After the re-wrap above the stored label is kek-b, so kek-a is now an outdated claim. The new
  // key asked for does exist on the token, which leaves the mismatch as the reason to refuse.
  auto mismatch = RunMorvelin({"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "kek-a",
                               "--cf-id", "cf-1", "--old-kek-ref", "kek-a"},
                              o);
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_EQ(mismatch.out, "");
  EXPECT_NE(mismatch.err.find("old kek reference mismatch for customer fragment cf-1: provided kek-a, stored kek-b"),
            std::string::npos)
      << mismatch.err;
  EXPECT_TRUE(gw_->Requests().empty());
}

// A rewrap killed at its rename, of a fragments file reached through a link
// into another folder, leaves its temporary (holding the fragments) in the
// folder the link leads to, where the write went: the next rewrap removes it
// there, with a download's stale one, and leaves a younger one and another
// account's.
TEST_F(LocalOnlyE2E, TheNextRewrapRemovesWhatAKilledRewrapLeftWhereTheLinkLeads) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  const passwd* other = ::getpwnam("nobody");
  if (::geteuid() != 0 || other == nullptr) MORVELIN_SKIP_UNLESS_CI("planting another account's temporary takes root");
  std::string why;
  auto token = fake::SoftHsmToken::Start(&why);
  if (!token) MORVELIN_SKIP_UNLESS_CI(why);
  namespace fs = std::filesystem;
  const std::string realFolder = home_.path() + "/real/";
  fs::create_directories(realFolder);
  const std::string real = realFolder + "customer_fragments.json", link = home_.path() + "/customer_fragments.json";
  WriteWrappedFragments(*token, real);
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  fs::create_symlink(real, link);
  // Sets both access and modification time back by the given number of seconds. NOFOLLOW makes it
  // act on the named entry itself, even if that is a link.
  const auto age = [](const std::string& path, int seconds) {
    const struct timespec when[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  // Lists what a re-wrap leaves behind. A download's temporary starts with a dot and is not
  // matched, so the count taken after the kill is of re-wrap files alone.
  const auto rewraps = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(realFolder))
      if (e.path().filename().string().starts_with("customer_fragments-morvelin-tmp-")) out.push_back(e.path());
    return out;
  };
  auto o = Relayed();
  for (const auto& [k, v] : token->Env()) o.env[k] = v;
  const std::vector<std::string> args = {"rewrap-customer-fragment", "--input-file", link, "--new-kek-ref", "kek-b",
                                         "--cf-id", "cf-1"};
  // A copy, so that the preloaded shim affects this one run and the second re-wrap below uses the
  // plain options.
  auto killed = o;
  killed.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_KILL_AT_RENAME_SHIM);
  killed.env["MORVELIN_TEST_KILL_AT_RENAME_TO"] = "customer_fragments.json";
  auto r = RunMorvelin(args, killed);
  // 137. SIGKILL cannot be caught, so the program had no chance to remove its temporary.
  ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
  const auto left = rewraps();
  ASSERT_EQ(left.size(), 1u);
  // The starting file does not contain this text: its label is kek-a, and standard base64 has no
  // hyphen. Finding it shows that the new content was already in the temporary when the rename was
  // reached.
  EXPECT_NE(ReadAll(left[0]).find("kek-b"), std::string::npos);
  // At 120 seconds a temporary must count as stale, while the young one made below keeps its fresh
  // time and must be spared.
  age(left[0], 120);
  const std::string download = realFolder + ".customer_fragments.json.morvelin-tmp-Dl0ad1";
  const std::string young = realFolder + "customer_fragments-morvelin-tmp-Yng123.tmp";
  const std::string theirs = realFolder + "customer_fragments-morvelin-tmp-Thr456.tmp";
  for (const auto& p : {download, young, theirs}) std::ofstream(p) << "x";
  ASSERT_EQ(::chown(theirs.c_str(), other->pw_uid, other->pw_gid), 0);
  age(download, 120);
  // Made far older than the two that are removed, so that age cannot be what spares it; the owner
  // is what differs.
  age(theirs, 3600);

  r = RunMorvelin(args, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ReadAll(real).find("kek-b"), std::string::npos);
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_FALSE(fs::exists(download));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(theirs));
  EXPECT_TRUE(gw_->Requests().empty());
}

// A fragments file kept as a link into another file system (a tmpfs
// mounted in the home, in a mount namespace of the test's own) is
// re-wrapped: the link stays, and the file it leads to is replaced whole
// (a new file, owner-only, holding the fragment under the new key), with
// no temporary left in either folder.
TEST_F(LocalOnlyE2E, RewrapThroughALinkIntoAnotherFileSystem) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  std::string why;
  auto token = fake::SoftHsmToken::Start(&why);
  if (!token) MORVELIN_SKIP_UNLESS_CI(why);
  const std::string mounted = home_.path() + "/fragments-disk";
  ASSERT_TRUE(std::filesystem::create_directory(mounted));
  const std::string link = home_.path() + "/customer_fragments.json";
  const std::string real = mounted + "/customer_fragments.json";
  auto o = Relayed();
  for (const auto& [k, v] : token->Env()) o.env[k] = v;
  // The child's findings come back as one text and are judged by a single comparison at the end.
  // An early return gives a different text and fails there, except for one that begins with
  // kNoNamespace, which leads to the skip.
  const std::string got = test_env::InChildNamespaces([&]() -> std::string {
    if (::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
      return std::string(test_env::kNoNamespace) + "mount " + mounted + ": " + std::strerror(errno);
    std::string report;
    WriteWrappedFragments(*token, real);
    if (::chmod(real.c_str(), 0600) != 0 || ::symlink(real.c_str(), link.c_str()) != 0) return "cannot set up";
    struct stat home {}, disk {}, before {};
    // Differing device numbers prove the setup. A rename across file systems fails, so a temporary
    // made beside the link could not be renamed onto the file it leads to.
    if (::stat(home_.path().c_str(), &home) != 0 || ::stat(mounted.c_str(), &disk) != 0 ||
        ::stat(real.c_str(), &before) != 0 || home.st_dev == disk.st_dev)
      return "the tmpfs is no file system of its own";
    auto r = RunMorvelin(
        {"rewrap-customer-fragment", "--input-file", link, "--new-kek-ref", "kek-b", "--cf-id", "cf-1"}, o);
    report += "exit " + std::to_string(r.exitCode) + "\n" + r.out + r.err;
    // The overloads that take an error code do not throw, so a missing link ends up in the report
    // as gone and does not cut the run short.
    std::error_code ec;
    report += "link: " + std::string(std::filesystem::is_symlink(link, ec) ? "kept" : "gone") + " -> " +
              std::filesystem::read_symlink(link, ec).string() + "\n";
    struct stat after {};
    if (::stat(real.c_str(), &after) != 0) return report + "the file is gone";
    // A rename puts a new file under the old name and so changes the inode number, while writing
    // in place would keep it. The mask 07777 also takes in the set-id and sticky bits, so 0600
    // means none of them is set.
    report += std::string("file: ") + (after.st_ino != before.st_ino ? "replaced" : "the same file") +
              ((after.st_mode & 07777) == 0600 ? ", owner-only" : ", not owner-only") + "\n";
    auto doc = json::ParseAny(ReadAll(real));
    if (!doc) return report + "no JSON: " + doc.error().Message();
    const auto& frags = *doc->As<AnyMap>()->at("customer_fragments").As<std::vector<Any>>();
    report += "fragments:";
    for (const auto& f : frags) report += " " + Str(*f.As<AnyMap>(), "id") + "=" + Str(*f.As<AnyMap>(), "key_label");
    report += "\ntemporaries:";
    // Looks beside the link as well as beside the file. The hyphen in the prefix keeps
    // customer_fragments.json itself, in either folder, out of the list.
    for (const std::string& dir : {home_.path(), mounted}) {
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with("customer_fragments-")) report += " " + e.path().string();
      }
    }
    return report + "\n";
  });
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  // The message names the path the user gave, the link, and not the file behind it. cf-2 shows
  // <absent> because it never had a key label, and an empty list after "temporaries:" means both
  // folders are clear.
  EXPECT_EQ(got, "exit 0\n"
                 "WARNING: It is the client's responsibility to back up the customer fragment.\n"
                 "The re-wrapped customer fragment supersedes the previous ciphertext; keep a backup until the new "
                 "file is deployed.\n"
                 "Customer fragment cf-1 was re-wrapped from kek-a to kek-b and written to " +
                     link + "\n"
                 "link: kept -> " + real + "\n"
                 "file: replaced, owner-only\n"
                 "fragments: cf-1=kek-b cf-2=<absent>\n"
                 "temporaries:\n");
  EXPECT_TRUE(gw_->Requests().empty());
}

// softhsm2, a module in C++ linked to the system's C++ run-time, on its way
// out for a configuration it cannot load: the command ends with the
// module's answer and exit code 1, never a signal, for the commands that
// open an HSM, whatever the configuration lacks.
TEST_F(LocalOnlyE2E, AnHsmThatCannotLoadItsConfigurationFailsTheCommand) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  if (!std::filesystem::exists(fake::SoftHsmToken::kModule))
    MORVELIN_SKIP_UNLESS_CI(std::string(fake::SoftHsmToken::kModule) + " is missing (softhsm2)");
  const std::string file = home_.path() + "/customer_fragments.json";
  const std::string text =
      R"({"customer_fragments":[{"id":"cf-1","value":"AAAA","fragment_type":"hsm_wrap_encrypt","key_label":"a"}]})";
  std::ofstream(file) << text;
  // This configuration can be read but points to a token folder that does not exist, while
  // missing.conf is never created. Both must end in the same answer from C_Initialize.
  const std::string noTokens = home_.path() + "/no-tokens.conf";
  std::ofstream(noTokens) << "directories.tokendir = " << home_.path()
                          << "/no-such-folder\nobjectstore.backend = file\n";
  const std::string cannot = "C_Initialize failed: CKR 0x5\n";
  const struct {
    std::vector<std::string> args;
    std::string lead;
  } commands[] = {
      {{"gen-customer-fragment", "-t", "hsm_wrap_encrypt", "-k", "kek"},
       "failed to initialize hsm for encrypt-wrap customer fragment: "},
      {{"rewrap-customer-fragment", "--input-file", file, "--new-kek-ref", "b", "--cf-id", "cf-1"},
       "failed to initialize hsm for re-wrap customer fragment: "},
  };
  for (const std::string& conf : {home_.path() + "/missing.conf", noTokens}) {
    for (const auto& c : commands) {
      SCOPED_TRACE(c.args[0] + " with SOFTHSM2_CONF=" + conf);
      auto o = Relayed();
      o.env["SOFTHSM2_CONF"] = conf;
      o.env["PKCS11_LIB_PATH"] = fake::SoftHsmToken::kModule;
      o.env["PKCS11_TOKEN_LABEL"] = "mv-test";
      o.env["PKCS11_PIN"] = "1234";
      o.timeoutSeconds = 60;
      auto r = RunMorvelin(c.args, o);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.lead + cannot);
    }
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), text);
  EXPECT_TRUE(gw_->Requests().empty()) << "nothing went to the gateway";
}

// The same for an account outside the softhsm group, which cannot read the
// system's configuration of softhsm2 (no SOFTHSM2_CONF): the module's answer
// and exit code 1.
TEST_F(LocalOnlyE2E, AnAccountThatCannotReadTheHsmsConfigurationGetsItsAnswer) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  if (!std::filesystem::exists(fake::SoftHsmToken::kModule))
    MORVELIN_SKIP_UNLESS_CI(std::string(fake::SoftHsmToken::kModule) + " is missing (softhsm2)");
  const passwd* other = ::getpwnam("morvelin-inv-alice");
  if (other == nullptr) MORVELIN_SKIP_UNLESS_CI("no account morvelin-inv-alice (scripts/test-accounts makes it)");
  const char* systemConf = "/etc/softhsm/softhsm2.conf";
  ASSERT_TRUE(std::filesystem::exists(systemConf));
  // Checks the condition the test rests on: if this account could read the file, the module would
  // start up and the run would show nothing about the refusal.
  ASSERT_TRUE(AsAccount(other, [&] { return ::access(systemConf, R_OK) != 0; }))
      << "the account can read " << systemConf;
  TempDir work;
  ASSERT_TRUE(test_env::ReachableBy(*other, work.path()));
  // Other accounts need to pass through this folder to reach the home inside it, which is owned by
  // the account and closed to the rest with 0700.
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  const std::string home = work.path() + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::chown(home.c_str(), other->pw_uid, other->pw_gid), 0);
  const std::string program = ProgramReachableBy(*other, work.path());
  ProcessOptions o;
  o.timeoutSeconds = 60;
  // env -i starts from an empty environment, so no SOFTHSM2_CONF from the test's own process gets
  // through and the module falls back to the system's file. What the program does need is listed
  // by name after it.
  auto r = RunProcess("/usr/sbin/runuser",
                      {"-u", other->pw_name, "--", "/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home,
                       "MORVELIN_CLI_NON_INTERACTIVE=true", std::string("PKCS11_LIB_PATH=") + fake::SoftHsmToken::kModule,
                       "PKCS11_TOKEN_LABEL=mv-test", "PKCS11_PIN=1234", program, "gen-customer-fragment", "-t",
                       "hsm_wrap_encrypt", "-k", "kek"},
                      o);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "failed to initialize hsm for encrypt-wrap customer fragment: C_Initialize failed: CKR 0x5\n");
}

// gen-customer-fragment of the "hsm_wrap_encrypt" type on softhsm2: the new
// fragment's value is wrapped by the named key under the chosen algorithm
// (it unwraps there), and the two CBC algorithms, which give no integrity,
// are warned of in the output.
TEST_F(LocalOnlyE2E, GenCustomerFragmentWrapsOnSoftHsm) {
  if (!customer_fragment::HsmSupported()) MORVELIN_SKIP_UNLESS_CI("a build without HSM support");
  std::string why;
  auto token = fake::SoftHsmToken::Start(&why);
  if (!token) MORVELIN_SKIP_UNLESS_CI(why);
  {
    // The inner block ends this use of the module, with the key made and the layer closed, before
    // the program opens the token.
    auto hsm = customer_fragment::Pkcs11Hsm::Open({fake::SoftHsmToken::kModule, token->label, token->pin});
    ASSERT_TRUE(hsm) << hsm.error().Message();
    ASSERT_TRUE((*hsm)->CreateAesKey("kek-gen", 32));
    ASSERT_TRUE((*hsm)->Close());
  }
  auto bytes = [](const std::string& s) {
    auto d = urlx::Base64StdDecode(s).value_or("");
    return customer_fragment::Bytes(d.begin(), d.end());
  };
  auto o = Options();
  for (const auto& [k, v] : token->Env()) o.env[k] = v;
  for (const std::string alg : {"aes-gcm", "aes-cbc", "aes-cbc-pad"}) {
    SCOPED_TRACE(alg);
    auto r = RunMorvelin({"gen-customer-fragment", "-t", "hsm_wrap_encrypt", "-k", "kek-gen", "--hsm-wrap-alg", alg}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const bool weak = alg != "aes-gcm";
    const std::string warning = "WARNING: wrap_alg=" + alg +
                                " provides confidentiality only and does not provide integrity/authentication. "
                                "Prefer --hsm-wrap-alg aes-gcm.\n";
    // Comparing with weak checks both directions: the warning must be there for the two CBC
    // algorithms and must be missing for aes-gcm.
    EXPECT_EQ(r.out.find(warning) != std::string::npos, weak) << r.out;

    const std::string head = "The following json contains the newly generated customer fragment:\n";
    auto at = r.out.find(head);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Parsing starts right after the heading, so warnings printed before it do not disturb the
    // JSON.
    auto doc = json::ParseAny(r.out.substr(at + head.size()));
    ASSERT_TRUE(doc && doc->As<AnyMap>()) << r.out;
    const auto* list = doc->As<AnyMap>()->at("customer_fragments").As<AnyList>();
    ASSERT_TRUE(list != nullptr && list->size() == 1u) << r.out;
    const AnyMap& cf = *list->front().As<AnyMap>();
    EXPECT_EQ(Str(cf, "fragment_type"), "hsm_wrap_encrypt");
    EXPECT_EQ(Str(cf, "key_label"), "kek-gen");
    EXPECT_EQ(Str(cf, "wrap_alg"), alg);
    auto hsm = customer_fragment::Pkcs11Hsm::Open({fake::SoftHsmToken::kModule, token->label, token->pin});
    ASSERT_TRUE(hsm) << hsm.error().Message();
    customer_fragment::WrapParams params{bytes(Str(cf, "wrap_iv")), {}};
    // Only AES-GCM has a tag; for the CBC algorithms it stays empty and the IV alone is passed.
    if (alg == "aes-gcm") params.Tag = bytes(Str(cf, "wrap_tag"));
    auto plain = (*hsm)->Unwrap("kek-gen", alg, bytes(Str(cf, "value")), params);
    // The program generates the fragment itself, so there is no known plaintext to compare with.
    // The check is that the named key unwraps the value and that something is in it.
    EXPECT_TRUE(plain && !plain->empty()) << (plain ? "empty" : plain.error().Message());
    (void)(*hsm)->Close();
  }
}

}  // namespace
}  // namespace morvelin::e2e
