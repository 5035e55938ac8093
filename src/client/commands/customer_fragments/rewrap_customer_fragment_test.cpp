// rewrap-customer-fragment in process, with an HSM of the test's own behind
// the HSM interface: the flag checks, the re-wrap of one fragment of a
// fragments file made here, dry runs, the output file, the failures, and the
// order in which the file layer is used when the file is replaced.
#include "client/commands/customer_fragments/rewrap_customer_fragment.h"

#include <gtest/gtest.h>

#include "sdk/customer_fragment/pkcs11_hsm.h"
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/context.h"
#include "core/json.h"
#include "core/urlx.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "platform/platform_testing.h"

namespace morvelin::commands {
namespace {

using customer_fragment::Bytes;
using customer_fragment::ByteView;
using customer_fragment::WrapParams;
using customer_fragment::WrapResult;

// Each key label is a one-byte key: wrapping adds it to every byte.
class TestHsm : public customer_fragment::Hsm {
 public:
  // A label outside this map makes Wrap and Unwrap fail, which is how a test gets an unknown key.
  // Sums are cut to one byte: 0xF5 under kek-a becomes 0x06, and 0x06 less 0x11 is 0xF5 again.
  std::map<std::string, uint8_t> keys{{"kek-a", 0x11}, {"kek-b", 0x22}};
  // Set by Close and never cleared, so a test can see after the run that the HSM was released.
  bool closed = false;
  Result<Bytes> Hkdf(std::string_view, ByteView, int64_t) override { return Fail("not used"); }
  // The algorithm and the wrap parameters are ignored, so a wrong IV or tag goes unnoticed here;
  // the tests check those by comparing the file.
  Result<Bytes> Unwrap(std::string_view label, std::string_view, ByteView wrapped,
                       const std::optional<WrapParams>&) override {
    auto k = keys.find(std::string(label));
    if (k == keys.end()) return Fail("no key labelled {}", label);
    Bytes out(wrapped.begin(), wrapped.end());
    for (auto& b : out) b = static_cast<uint8_t>(b - k->second);
    return out;
  }
  Result<WrapResult> Wrap(std::string_view label, std::string_view, ByteView plain,
                          const std::optional<WrapParams>&) override {
    auto k = keys.find(std::string(label));
    if (k == keys.end()) return Fail("no key labelled {}", label);
    WrapResult r;
    r.Wrapped.assign(plain.begin(), plain.end());
    for (auto& b : r.Wrapped) b = static_cast<uint8_t>(b + k->second);
    // IV and tag repeat the key's byte, so after a re-wrap to kek-b both must read 0x22
    // throughout, and a value left over from kek-a would show.
    r.Params = WrapParams{Bytes(12, k->second), Bytes(16, k->second)};
    return r;
  }
  Result<void> Close() override {
    closed = true;
    return {};
  }
};

std::string b64(const Bytes& b) { return urlx::Base64StdEncode(std::string(b.begin(), b.end())); }

Bytes seed() {
  Bytes s(64);
  // Multiples of 7 cut to one byte, so neighbouring bytes differ: index 36 gives 252 and index 37
  // gives 259, stored as 3.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 7);
  return s;
}

// The ciphertext TestHsm makes of seed() under `key`, worked out without calling Wrap so that
// expected values do not rest on it. Byte 1 under 0x22 is 0x07 + 0x22 = 0x29.
Bytes wrappedUnder(uint8_t key) {
  Bytes w = seed();
  for (auto& b : w) b = static_cast<uint8_t>(b + key);
  return w;
}

// One fragment that cannot be re-wrapped and must come through unchanged, and one wrapped under
// kek-a. The label, IV and tag match what TestHsm gives for that key.
std::string fragmentsFile() {
  return R"({"customer_fragments":[{"id":"cf-std","value":"c3RhbmRhcmQ=","name":"s"},)"
         R"({"id":"cf-hsm","value":")" +
         b64(wrappedUnder(0x11)) + R"(","name":"h","fragment_type":"hsm_wrap_encrypt","key_label":"kek-a",)"
         R"("wrap_alg":"aes-gcm","wrap_iv":")" +
         b64(Bytes(12, 0x11)) + R"(","wrap_tag":")" + b64(Bytes(16, 0x11)) + R"("}]})";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Keeps the text beside the result, so that a failed run can also be checked for having printed
// nothing.
struct Printed {
  Result<void> result;
  std::string out;
};

class Rewrap : public ::testing::Test {
 protected:
  void SetUp() override {
    input = dir.Write("customer_fragments.json", fragmentsFile());
    hsm = std::make_shared<TestHsm>();
    // Only the opening of the HSM is replaced; load, re-wrap, write and close stay the real ones.
    // The lambda reads `hsmToOpen` when it is called, so a test can change it after SetUp, even to
    // null.
    rewrapOps().initHsm = [this]() -> Result<std::shared_ptr<customer_fragment::Hsm>> { return hsmToOpen; };
    hsmToOpen = hsm;
  }
  void TearDown() override {
    // Both tables outlive the test, and the functions put into them capture the fixture or a
    // test's locals. Left in place, they would be called by a later test after those are gone.
    rewrapOps() = defaultRewrapOps();
    customerFragmentFileOps() = defaultCustomerFragmentFileOps();
    (void)customer_fragment::CloseHsmInstance();
  }
  // A command that passes as it stands. OldKekRef is left empty, so the label stored in the file
  // is used.
  rewrapCustomerFragment Cmd() {
    rewrapCustomerFragment c;
    c.InputFile = input;
    c.NewKekRef = "kek-b";
    c.CfId = "cf-hsm";
    return c;
  }
  // Runs the three steps in the order the command needs and stops at the first failure. The
  // command is taken by reference, so that a test can read its `out` afterwards.
  Printed Go(rewrapCustomerFragment& cmd) {
    std::ostringstream text;
    cli::Context fctx("", {}, {}, {}, nullptr, &text);
    if (auto pre = cmd.PreRun(client::RunContext{}, fctx, false); !pre) return {pre, text.str()};
    auto run = cmd.Run(client::RunContext{}, nullptr, false);
    if (run.error) return {Fail(*run.error), text.str()};
    auto r = cmd.Output(client::RunContext{}, fctx);
    return {r, text.str()};
  }
  // Takes a copy, so the caller's command stays as it was. A run that succeeds gives "<passed>",
  // which matches none of the expected messages.
  std::string Failure(rewrapCustomerFragment cmd) {
    auto p = Go(cmd);
    EXPECT_EQ(p.out, "");
    return p.result ? "<passed>" : p.result.error().Message();
  }

  // Holds just the fragments file after SetUp, so counting its entries shows whether a temporary
  // was left behind.
  pki_testing::TempDir dir;
  std::string input;
  std::shared_ptr<TestHsm> hsm;
  // What the set-up hands to the command. `hsm` keeps the same object under its own type, for a
  // look at `closed`.
  std::shared_ptr<customer_fragment::Hsm> hsmToOpen;
};

TEST_F(Rewrap, InPlaceReplacesOnlyTheChosenFragment) {
  auto cmd = Cmd();
  auto p = Go(cmd);
  ASSERT_TRUE(p.result) << p.result.error().Message();
  EXPECT_EQ(p.out,
            "WARNING: It is the client's responsibility to back up the customer fragment.\n"
            "The re-wrapped customer fragment supersedes the previous ciphertext; keep a backup until the new file "
            "is deployed.\n"
            "Customer fragment cf-hsm was re-wrapped from kek-a to kek-b and written to " +
                input + "\n");
  // The whole file is compared, so a change to cf-std, to the order of fields or to the
  // indentation fails too. In cf-hsm only the value, label, IV and tag differ from the input.
  const std::string want = R"({
  "customer_fragments": [
    {
      "id": "cf-std",
      "value": "c3RhbmRhcmQ=",
      "name": "s"
    },
    {
      "id": "cf-hsm",
      "value": ")" + b64(wrappedUnder(0x22)) +
                           R"(",
      "name": "h",
      "fragment_type": "hsm_wrap_encrypt",
      "key_label": "kek-b",
      "wrap_alg": "aes-gcm",
      "wrap_iv": ")" + b64(Bytes(12, 0x22)) +
                           R"(",
      "wrap_tag": ")" + b64(Bytes(16, 0x22)) +
                           R"("
    }
  ]
})";
  EXPECT_EQ(readFile(input), want);
  // Works although the run has closed the HSM, since Close here only sets a flag.
  auto unwrapped = hsm->Unwrap("kek-b", "aes-gcm", wrappedUnder(0x22), std::nullopt);
  EXPECT_EQ(*unwrapped, seed());
  struct stat st{};
  ASSERT_EQ(::stat(input.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must be read and write for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(hsm->closed) << "the HSM is released after the run";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

TEST_F(Rewrap, DryRunAndOutputFileLeaveTheInput) {
  const std::string before = readFile(input);
  auto dry = Cmd();
  dry.DryRun = true;
  auto p = Go(dry);
  ASSERT_TRUE(p.result) << p.result.error().Message();
  EXPECT_EQ(p.out, "Dry-run: customer fragment cf-hsm can be re-wrapped from kek-a to kek-b (no output written)\n");
  EXPECT_EQ(readFile(input), before);
  // There is no "out_path" here: a dry run leaves it empty, and the field is marked omitempty.
  EXPECT_EQ(json::Marshal(*dry.out).value(),
            R"({"fragment_id":"cf-hsm","old_kek_ref":"kek-a","new_kek_ref":"kek-b","dry_run":true})");

  auto other = Cmd();
  other.OutputFile = dir.path() + "/new.json";
  // Naming the stored label outright must pass just as leaving it out does.
  other.OldKekRef = "kek-a";
  ASSERT_TRUE(Go(other).result);
  EXPECT_EQ(readFile(input), before);
  EXPECT_NE(readFile(other.OutputFile).find(b64(wrappedUnder(0x22))), std::string::npos);
  // The new file gets the whole document, not only the fragment that changed.
  EXPECT_NE(readFile(other.OutputFile).find("cf-std"), std::string::npos);
  EXPECT_EQ(other.out->OutPath, other.OutputFile);
}

TEST_F(Rewrap, FlagChecksInOrder) {
  // Three of the cases break two flags at once, so the message also shows which check comes first:
  // with a bad mode and a bad provider, the mode is told.
  struct Case {
    std::function<void(rewrapCustomerFragment&)> set;
    std::string err;
  } cases[] = {
      {[](auto& c) { c.InputFile.clear(); c.NewKekRef.clear(); }, "must provide --input-file"},
      {[](auto& c) { c.NewKekRef.clear(); c.CfId.clear(); }, "must provide --new-kek-ref"},
      {[](auto& c) { c.CfId.clear(); }, "must provide --cf-id"},
      {[](auto& c) { c.HsmWrapMode = "hmac"; c.HsmProvider = "x"; },
       R"(unsupported hsm wrap mode "hmac", only "encrypt" is supported for re-wrap)"},
      {[](auto& c) { c.HsmProvider = "kms"; }, R"(unsupported hsm provider "kms", only "pkcs11" is supported)"},
  };
  for (const auto& c : cases) {
    auto cmd = Cmd();
    c.set(cmd);
    EXPECT_EQ(Failure(cmd), c.err);
  }
  auto empty = Cmd();
  empty.HsmProvider.clear();
  EXPECT_TRUE(Go(empty).result) << "an empty provider passes";
}

TEST_F(Rewrap, FailuresLeaveTheInputUntouched) {
  const std::string before = readFile(input);
  auto mismatch = Cmd();
  // The label given must equal the stored one; a differing label is refused by name.
  mismatch.OldKekRef = "kek-x";
  EXPECT_EQ(Failure(mismatch),
            "failed to re-wrap customer fragment: old kek reference mismatch for customer fragment cf-hsm: provided "
            "kek-x, stored kek-a");
  auto missing = Cmd();
  missing.CfId = "cf-nope";
  EXPECT_EQ(Failure(missing), "failed to re-wrap customer fragment: customer fragment with id cf-nope not found");
  auto standard = Cmd();
  standard.CfId = "cf-std";
  EXPECT_EQ(Failure(standard),
            "failed to re-wrap customer fragment: customer fragment cf-std is not an hsm_wrap_encrypt fragment and "
            "cannot be re-wrapped");
  auto unknownKey = Cmd();
  // The old key is known and the new one is not, so the failure comes from wrapping. Only the
  // start of the message, which the command adds itself, is checked.
  unknownKey.NewKekRef = "kek-z";
  const std::string noKey = Failure(unknownKey);
  EXPECT_TRUE(noKey.starts_with("failed to re-wrap customer fragment: ")) << noKey;

  hsmToOpen = nullptr;
  EXPECT_EQ(Failure(Cmd()), "failed to re-wrap customer fragment: cannot re-wrap customer fragment: HSM not initialized");
  // One comparison serves all the failures above, as none of them may change the file. It has to
  // come before the input is overwritten below.
  EXPECT_EQ(readFile(input), before);

  // The stream is a temporary object, so it is flushed and closed at the end of this statement,
  // before the command loads the file.
  std::ofstream(input) << "{not json";
  hsmToOpen = hsm;
  EXPECT_TRUE(Failure(Cmd()).starts_with("failed to load customer fragments from file " + input + ". error: "));
}

TEST_F(Rewrap, TheHsmSetUpFailureIsWrapped) {
  // SetUp put in the test's own HSM; the real set-up has to be back for its errors to be seen.
  rewrapOps() = defaultRewrapOps();
  platform::testing::ScopedEnv lib("PKCS11_LIB_PATH", "/usr/lib/softhsm/libsofthsm2.so");
  platform::testing::ScopedEnv label("PKCS11_TOKEN_LABEL", nullptr);
  // Where HSMs are not supported, the set-up gives this one message whatever the variables say, so
  // the other cases are skipped.
  if (!customer_fragment::HsmSupported()) {
    EXPECT_EQ(Failure(Cmd()),
              "failed to initialize hsm for re-wrap customer fragment: HSM not supported on windows/FIPS");
    return;
  }
  EXPECT_EQ(Failure(Cmd()),
            "failed to initialize hsm for re-wrap customer fragment: no PKCS#11 token label given "
            "(PKCS11_TOKEN_LABEL)");
  platform::testing::ScopedEnv module("PKCS11_LIB_PATH", "/nonexistent/module.so");
  platform::testing::ScopedEnv token("PKCS11_TOKEN_LABEL", "t");
  EXPECT_TRUE(Failure(Cmd()).starts_with(
      "failed to initialize hsm for re-wrap customer fragment: failed to load PKCS#11 module /nonexistent/module.so: "));
  // Without a module path the set-up succeeds with no HSM, so the failure moves from the set-up to
  // the re-wrap.
  platform::testing::ScopedEnv none("PKCS11_LIB_PATH", nullptr);
  EXPECT_EQ(Failure(Cmd()), "failed to re-wrap customer fragment: cannot re-wrap customer fragment: HSM not initialized");
}

TEST_F(Rewrap, AnUnwritableFolderFailsAtTheTemporaryFile) {
  auto cmd = Cmd();
  cmd.OutputFile = dir.path() + "/missing/out.json";
  auto err = Failure(cmd);
  // The message names the path that was asked for, not that of a temporary.
  EXPECT_EQ(err, "failed to create temp customer fragments file: open " + dir.path() +
                     "/missing/out.json: no such file or directory");
  // The missing folder is not created on the way: the input is still the only entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The new file is made owner-only, written, then committed (flushed,
// renamed over the file, its folder flushed); a failure of any step of the
// commit is told by that step, replaces nothing and leaves no temporary.
TEST_F(Rewrap, TheFileIsWrittenThenCommittedAndAFailedStepIsTold) {
  std::vector<std::string> seen;
  auto& ops = customerFragmentFileOps();
  // A copy, which the functions below capture by value. `ops` is the table itself, so calling
  // ops.open from its own replacement would never end.
  const auto real = defaultCustomerFragmentFileOps();
  ops.open = [&, real](const std::string& p, fsutil::OutputFile::Failure* f) {
    auto file = real.open(p, f);
    if (file) {
      struct stat st {};
      // Looked at between open and write, so the mode is known to be right before a secret goes
      // into the file.
      const bool made = ::stat(file->Path().c_str(), &st) == 0;
      // The first 19 characters are "customer_fragments-"; what follows is random and cannot be
      // compared. The mask 07777 takes in the set-id and sticky bits as well.
      seen.push_back("open " + std::filesystem::path(file->Path()).filename().string().substr(0, 19) +
                     (made && (st.st_mode & 07777) == 0600 ? " owner-only" : " not owner-only"));
    }
    return file;
  };
  ops.write = [&, real](int fd, std::string_view d) {
    seen.push_back("write");
    return real.write(fd, d);
  };
  ops.commit = [&, real](fsutil::OutputFile& file, fsutil::OutputFile::Failure* f) {
    seen.push_back("commit");
    return real.commit(file, f);
  };
  auto cmd = Cmd();
  ASSERT_TRUE(Go(cmd).result);
  EXPECT_EQ(seen, (std::vector<std::string>{"open customer_fragments- owner-only", "write", "commit"}));

  // Read after the successful run, so the file is under kek-b by now. The runs below re-wrap from
  // kek-b to kek-b and so still get as far as the file steps.
  const std::string before = readFile(input);
  const struct {
    std::string_view op;
    std::string want;
  } steps[] = {
      {"sync", "failed to sync temp customer fragments file: sync " + input + ": input/output error"},
      {"close", "failed to close temp customer fragments file: close " + input + ": input/output error"},
      {"rename", "failed to replace customer fragments file: rename " + input + ": input/output error"},
  };
  for (const auto& step : steps) {
    // Stands in for a commit that fails at the named step and does nothing to the file. The
    // temporary is then uncommitted, and must be gone when the run returns.
    ops.commit = [&](fsutil::OutputFile&, fsutil::OutputFile::Failure* f) -> Result<void> {
      *f = {step.op, EIO};
      return Fail("{} {}: input/output error", step.op, input);
    };
    EXPECT_EQ(Failure(Cmd()), step.want);
    EXPECT_EQ(readFile(input), before) << step.op;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << step.op;
  }
  // The failing commit from the loop is still in place but is not reached, as the write fails
  // first.
  ops.write = [](int, std::string_view) -> Result<void> { return Fail("write: No space left on device"); };
  EXPECT_EQ(Failure(Cmd()), "failed to write temp customer fragments file: write: No space left on device");
  EXPECT_EQ(readFile(input), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A fragments file kept as a link is written through it: the file the
// link leads to, in another folder, is replaced there, and the link stays.
TEST_F(Rewrap, AFragmentsFileKeptAsALinkIsReplacedWhereTheLinkLeads) {
  const std::string kept = dir.path() + "/kept";
  ASSERT_EQ(::mkdir(kept.c_str(), 0700), 0);
  const std::string real = kept + "/customer_fragments.json";
  // The file moves into a folder of its own and a link takes its old name, so the command is given
  // the link's path.
  std::filesystem::rename(input, real);
  std::filesystem::create_symlink(real, input);
  auto cmd = Cmd();
  ASSERT_TRUE(Go(cmd).result);
  EXPECT_TRUE(std::filesystem::is_symlink(input));
  // The space after the colon comes from the indented output; the file made in SetUp has none, so
  // this text can only come from the new write.
  EXPECT_NE(readFile(real).find("\"key_label\": \"kek-b\""), std::string::npos) << readFile(real);
  // The link and the folder `kept`; a temporary made beside the link and left there would be a
  // third entry.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  // The replacement is made in this folder, so a temporary left behind would be counted here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(kept), {}), 1);
}

}  // namespace
}  // namespace morvelin::commands
