// The file, batch and signature commands as a user runs them against the
// fake platform: QMX keys derived by its key-fragment servers, classic keys
// stored (encrypted) as the real client creates them. Results are checked
// with openssl and gpg where those can read them.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/json.h"
#include "core/urlx.h"
#include "road.h"
#include "sdk/client.h"

namespace morvelin::e2e {
namespace {

// Takes off one newline at most, so a second one would stay and show up in the comparison or the
// decoding that follows.
std::string Chomp(std::string s) {
  if (s.ends_with("\n")) s.pop_back();
  return s;
}

// A value that is not a string gives "", so a comparison with the expected text fails as a normal
// test failure instead of through a null pointer.
std::string Str(const Any& v) {
  const auto* s = v.As<std::string>();
  return s ? *s : std::string();
}

// Replaces the file's content. The stream is a temporary, so the file is flushed and closed when
// the function returns and a program started next reads all of it; binary mode keeps ciphertext
// bytes as they are.
void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// Each test starts with four seeded items and adds the classic keys it needs through the real
// client. Input and output files live in home_, whose listing several tests search for leftovers.
// The gpg keyring has a folder of its own, so nothing gpg writes there turns up in that search.
class KeyCryptoE2E : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    // The seed has to be complete on disk before Start is given its path. /gcm and /siv serve as
    // the working QMX keys of the tests, while /cbc and the static secret /s are there to be
    // refused by the file commands.
    std::ofstream(seed) << R"([{"kind":"item","name":"/gcm","item_type":"AES256GCM"},)"
                        << R"({"kind":"item","name":"/siv","item_type":"AES256SIV"},)"
                        << R"({"kind":"item","name":"/cbc","item_type":"AES128CBC"},)"
                        << R"({"kind":"item","name":"/s","item_type":"STATIC_SECRET"}])";
    Start({.kfmCount = 3, .seedFile = seed});
  }

  // A classic key made by the real client; its item back.
  types::Item ClassicKey(const std::string& name, const std::string& type) {
    auto c = SdkClient();
    EXPECT_TRUE(c) << c.error().Message();
    // A function that returns a value cannot use ASSERT, so a failure is recorded and an empty
    // item goes back to the caller.
    if (!c) return {};
    types::CreateClassicKeyInput in;
    in.Name = name;
    in.KeyType = types::ClassicKeyType(type);
    auto out = (*c)->CreateClassicKey(in);
    EXPECT_TRUE(out) << out.error().Message();
    // The item is read back after creation because the batch tests address their keys by ItemID,
    // which they take from this result.
    sdk::DescribeItemInput d;
    d.Name = name;
    auto item = (*c)->DescribeItem(d);
    EXPECT_TRUE(item && item->Item) << (item ? "" : item.error().Message());
    return item && item->Item ? *item->Item : types::Item{};
  }

  // The key's material as the platform gives it (PEM, DER or armored text).
  std::string KeyValue(const std::string& name, bool publicOnly) {
    // With publicOnly false the private key comes back too, which is what the gpg imports need;
    // the openssl checks ask for the public part alone. The value is a list of bytes and is copied
    // into a string unchanged.
    auto c = SdkClient();
    EXPECT_TRUE(c);
    types::GetClassicKeyValueInput in;
    in.ItemName = name;
    in.PublicKeyOnly = publicOnly;
    auto v = (*c)->GetClassicKeyValue(in);
    EXPECT_TRUE(v) << v.error().Message();
    return v ? std::string(v->Value.begin(), v->Value.end()) : std::string();
  }

  // Runs an outside program with the test's own home and keyring folder, so gpg neither sees nor
  // changes the keys of the user who runs the tests. The exit code is not checked here: a caller
  // that depends on it has to look at it.
  ProcessResult Tool(const std::string& bin, const std::vector<std::string>& args, const std::string& stdinText = "") {
    ProcessOptions o;
    o.home = home_.path();
    o.stdinText = stdinText;
    o.env["GNUPGHOME"] = gnupg_.path();
    return RunProcess(bin, args, o);
  }

  // Joins the name to home_ without touching the disk, so it serves as well for files that must
  // not exist.
  std::string Path(const std::string& name) const { return home_.path() + "/" + name; }

  TempDir seedDir_;
  TempDir gnupg_;
};

// ---- files ----

TEST_F(KeyCryptoE2E, FilesRoundTripWithEveryKeyKind) {
  ClassicKey("/ck", "AES256GCM");
  ClassicKey("/ck-siv", "AES128SIV");
  ClassicKey("/pgp", "GPGRSA2048");
  std::string plain(10000, '\0');
  // Since 7 is odd, the low byte of i * 7 runs through all 256 values before it repeats: index 36
  // gives 252 and index 37 gives 259, stored as 3. The plaintext therefore holds zero bytes and
  // line ends, which a text-minded read or write would damage.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
  WriteFile(Path("plain.bin"), plain);
  // All ten passes use the same "ct" and "back", so from the second pass on the commands replace
  // existing files, and the mode must still come out as 0600.
  for (const std::string key : {"/gcm", "/siv", "/ck", "/ck-siv", "/pgp"}) {
    for (const std::string format : {"base64", "raw"}) {
      SCOPED_TRACE(key + " " + format);
      auto enc = Run({"encrypt-file", "-k", key, "-i", Path("plain.bin"), "-o", Path("ct"), "-F", format});
      ASSERT_EQ(enc.exitCode, 0) << enc.err;
      // The message is compared whole, and it has no newline at its end.
      EXPECT_EQ(enc.out, "file " + Path("plain.bin") + " encrypted successfuly to " + Path("ct"));
      EXPECT_EQ(Mode(Path("ct")), 0600);
      const std::string ct = ReadAll(Path("ct"));
      if (format == "base64") { EXPECT_TRUE(urlx::Base64StdDecode(ct)) << ct.substr(0, 40); }

      auto dec = Run({"decrypt-file", "-k", key, "-i", Path("ct"), "-o", Path("back"), "-F", format});
      ASSERT_EQ(dec.exitCode, 0) << dec.err;
      EXPECT_EQ(dec.out, "file " + Path("ct") + " decrypted successfuly to " + Path("back"));
      EXPECT_EQ(Mode(Path("back")), 0600);
      EXPECT_EQ(ReadAll(Path("back")), plain);
    }
  }
  // No temporary file is left beside the outputs.
  for (const auto& e : std::filesystem::directory_iterator(home_.path()))
    EXPECT_EQ(e.path().filename().string().find(".morvelin-tmp-"), std::string::npos) << e.path();
}

TEST_F(KeyCryptoE2E, GpgKeyFileIsAnOpenPgpMessageGpgDecrypts) {
  ClassicKey("/pgp", "GPGRSA2048");
  WriteFile(Path("plain.txt"), "for gpg's eyes");
  auto enc = Run({"encrypt-file", "-k", "/pgp", "-i", Path("plain.txt"), "-o", Path("msg.gpg"), "-F", "raw"});
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  // The private key goes to gpg on standard input and so is never written to a file in home_,
  // where the leftover checks and the messages live.
  auto imported = Tool("/usr/bin/gpg", {"--batch", "--import"}, KeyValue("/pgp", false));
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  auto dec = Tool("/usr/bin/gpg", {"--batch", "--decrypt", Path("msg.gpg")});
  EXPECT_EQ(dec.exitCode, 0) << dec.err;
  EXPECT_EQ(dec.out, "for gpg's eyes");
  // gpg starts an agent in the background that outlives the command which needed it. It is ended
  // here, before the fixture's keyring folder goes away.
  Tool("/usr/bin/gpgconf", {"--kill", "gpg-agent"});
}

TEST_F(KeyCryptoE2E, Base64InputWrappedAt76ColumnsDecodes) {
  WriteFile(Path("plain.txt"), std::string(3000, 'x'));
  // No -F is given to either command in this test, so it also covers base64 as the default format
  // on both sides.
  ASSERT_EQ(Run({"encrypt-file", "-k", "/gcm", "-i", Path("plain.txt"), "-o", Path("ct")}).exitCode, 0);
  const std::string flat = ReadAll(Path("ct"));
  std::string wrapped;
  // Each piece of 76 characters gets a CRLF, the last and possibly shorter one too. 3000 bytes of
  // plaintext alone make 4000 base64 characters, so there are at least 53 lines and the line ends
  // fall throughout the stream, not just at its end.
  for (size_t i = 0; i < flat.size(); i += 76) wrapped += flat.substr(i, 76) + "\r\n";
  WriteFile(Path("wrapped"), wrapped);
  auto dec = Run({"decrypt-file", "-k", "/gcm", "-i", Path("wrapped"), "-o", Path("back")});
  ASSERT_EQ(dec.exitCode, 0) << dec.err;
  EXPECT_EQ(ReadAll(Path("back")), std::string(3000, 'x'));
}

// A failed stream ends with exit code 1 and leaves an earlier output as it
// was, not truncated or half written.
TEST_F(KeyCryptoE2E, FailedStreamExitsOneAndKeepsTheEarlierOutput) {
  // The output file exists with known content before the first command runs. Both failures below
  // aim at it, so a command that opened it for writing too early would be seen by the lost word
  // "earlier".
  WriteFile(Path("plain.txt"), "data");
  WriteFile(Path("out"), "earlier");
  // A CBC key has no stream form: the client refuses its file key facts.
  auto cbc = Run({"encrypt-file", "-k", "/cbc", "-i", Path("plain.txt"), "-o", Path("out")});
  EXPECT_EQ(cbc.exitCode, 1);
  EXPECT_EQ(cbc.out, "");
  EXPECT_TRUE(cbc.err.starts_with("failed to get encryption info: ")) << cbc.err;
  EXPECT_EQ(ReadAll(Path("out")), "earlier");

  // A tampered ciphertext fails to decrypt the same way.
  ASSERT_EQ(Run({"encrypt-file", "-k", "/gcm", "-i", Path("plain.txt"), "-o", Path("ct"), "-F", "raw"}).exitCode, 0);
  std::string ct = ReadAll(Path("ct"));
  // One flipped bit in the middle changes the content and leaves the length alone. The raw format
  // matters here: in base64 the changed character could be an invalid one, and the failure would
  // then come from the decoding and not from the decryption.
  ct[ct.size() / 2] ^= 1;
  WriteFile(Path("bad"), ct);
  auto dec = Run({"decrypt-file", "-k", "/gcm", "-i", Path("bad"), "-o", Path("out"), "-F", "raw"});
  EXPECT_EQ(dec.exitCode, 1) << dec.out;
  EXPECT_TRUE(dec.err.starts_with("failed to decrypt file ")) << dec.err;
  EXPECT_EQ(ReadAll(Path("out")), "earlier");
  for (const auto& e : std::filesystem::directory_iterator(home_.path()))
    EXPECT_EQ(e.path().filename().string().find(".morvelin-tmp-"), std::string::npos) << e.path();
}

TEST_F(KeyCryptoE2E, FileCommandRefusals) {
  ClassicKey("/ck", "AES256GCM");
  WriteFile(Path("plain.txt"), "data");
  // Makes a stream under a classic key, used in the table below as input for a QMX key.
  ASSERT_EQ(Run({"encrypt-file", "-k", "/ck", "-i", Path("plain.txt"), "-o", Path("classic"), "-F", "raw"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each entry breaks one thing and leaves the rest valid, so the message can be tied to its
  // cause. The entries that reach for files show that an input that cannot be opened and an output
  // that cannot be opened are told apart.
  const std::vector<Case> cases = {
      {{"encrypt-file", "-i", Path("plain.txt"), "-o", Path("x")}, "key-name or display-id or item-id must be supplied\n"},
      {{"encrypt-file", "-k", "/gcm", "-i", Path("plain.txt"), "-o", Path("x"), "-F", "hex"}, "invalid output-format hex\n"},
      {{"decrypt-file", "-k", "/gcm", "-i", Path("plain.txt"), "-o", Path("x"), "-F", "hex"}, "invalid input-format hex\n"},
      {{"encrypt-file", "-k", "/gcm", "-i", Path("missing"), "-o", Path("x")},
       "failed to open input file: open " + Path("missing") + ": no such file or directory\n"},
      {{"encrypt-file", "-k", "/gcm", "-i", Path("plain.txt"), "-o", Path("no/dir/x")},
       "failed to open output file: open " + Path("no/dir/x") + ": no such file or directory\n"},
      // A QMX key on a classic-key stream finds no header.
      {{"decrypt-file", "-k", "/gcm", "-i", Path("classic"), "-o", Path("x"), "-F", "raw"}, "missing cyphertext header\n"},
      {{"encrypt-file", "-k", "/s", "-i", Path("plain.txt"), "-o", Path("x")}, "invalid item or key type\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Apart from the entry with the missing folder, the cases name the same output "x". One look
  // after the loop is enough to show that no refusal left a file there, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(Path("x")));
}

// An empty file round-trips with every key kind and in both formats: the
// stream of no bytes still carries its key's header.
TEST_F(KeyCryptoE2E, EmptyFileRoundTrips) {
  ClassicKey("/ck", "AES256GCM");
  ClassicKey("/pgp", "GPGRSA2048");
  WriteFile(Path("empty"), "");
  for (const std::string key : {"/gcm", "/siv", "/ck", "/pgp"}) {
    for (const std::string format : {"base64", "raw"}) {
      SCOPED_TRACE(key + " " + format);
      auto enc = Run({"encrypt-file", "-k", key, "-i", Path("empty"), "-o", Path("ct"), "-F", format});
      ASSERT_EQ(enc.exitCode, 0) << enc.err;
      // Guards against an empty output passing as a ciphertext: the decryption below would then
      // have nothing that ties the file to its key.
      EXPECT_GT(ReadAll(Path("ct")).size(), 4u);
      // Without this text an untouched file could pass for a correct result. It is written again
      // on each pass, so the empty content read afterwards has to come from the command that just
      // ran.
      WriteFile(Path("back"), "earlier");
      auto dec = Run({"decrypt-file", "-k", key, "-i", Path("ct"), "-o", Path("back"), "-F", format});
      ASSERT_EQ(dec.exitCode, 0) << dec.err;
      EXPECT_EQ(dec.out, "file " + Path("ct") + " decrypted successfuly to " + Path("back"));
      EXPECT_EQ(ReadAll(Path("back")), "");
    }
  }
}

// Outputs that are not regular files are written in place, never replaced:
// a link to /dev/null stays a link, a FIFO a FIFO, and a link to the
// program's own standard output prints there. A socket is refused.
TEST_F(KeyCryptoE2E, OutputsThatAreNotRegularFilesAreWrittenInPlace) {
  WriteFile(Path("plain.txt"), "in place");
  ASSERT_EQ(Run({"encrypt-file", "-k", "/gcm", "-i", Path("plain.txt"), "-o", Path("ct"), "-F", "raw"}).exitCode, 0);
  const std::string ct = ReadAll(Path("ct"));
  std::filesystem::create_symlink("/dev/null", Path("null"));
  // /proc/self is resolved by the process that opens the link, so the program under test reaches
  // its own standard output through it and not that of the test.
  std::filesystem::create_symlink("/proc/self/fd/1", Path("stdout"));
  struct Case {
    std::string verb, in, plain;
  } cases[] = {{"encrypt", Path("plain.txt"), "in place"}, {"decrypt", Path("ct"), ct}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    // -o stands last so that args() can complete the command by adding the output path alone. The
    // three runs of a pass then differ in nothing but the kind of output.
    const std::vector<std::string> head{c.verb + "-file", "-k", "/gcm", "-i", c.in, "-F", "raw", "-o"};
    auto args = [&](const std::string& out) {
      auto a = head;
      a.push_back(out);
      return a;
    };
    auto null = Run(args(Path("null")));
    EXPECT_EQ(null.exitCode, 0) << null.err;
    // A program that wrote a temporary file and renamed it onto the output would have replaced the
    // link with a regular file. This check would see that even though the run itself ended with 0.
    EXPECT_TRUE(std::filesystem::is_symlink(Path("null")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    // The reader is set up before the command runs, because opening a FIFO for writing waits until
    // someone has it open for reading.
    FifoReader fifo(Path("fifo"));
    auto toFifo = Run(args(Path("fifo")));
    EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
    const std::string fromFifo = fifo.Take();
    EXPECT_TRUE(std::filesystem::is_fifo(Path("fifo")));
    if (c.verb == "decrypt") EXPECT_EQ(fromFifo, "in place");
    else EXPECT_EQ(fromFifo[0], 2);
    // The second pass uses the same name, so the FIFO of this pass has to go first.
    std::filesystem::remove(Path("fifo"));

    auto toStdout = Run(args(Path("stdout")));
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
    // The verb plus "ed" gives "encrypted" or "decrypted". Data and message share standard output
    // here, the data first. For encryption the test does not know the bytes in advance and
    // compares the end alone; for decryption the whole output is known.
    const std::string line = "file " + c.in + " " + c.verb + "ed successfuly to " + Path("stdout");
    ASSERT_TRUE(toStdout.out.ends_with(line)) << toStdout.out;
    if (c.verb == "decrypt") { EXPECT_EQ(toStdout.out, "in place" + line); }
    EXPECT_TRUE(std::filesystem::is_symlink(Path("stdout")));
  }
  for (const auto& e : std::filesystem::directory_iterator(home_.path()))
    EXPECT_EQ(e.path().filename().string().find(".morvelin-tmp-"), std::string::npos) << e.path();

  const std::string sock = Path("sock");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array. snprintf keeps within it and ends the text with a zero byte.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  // Binding is what creates the socket file. Nothing listens on it, and the file stays after the
  // descriptor is closed, so the check at the end of the test still finds a socket if the command
  // left it alone.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << sock;
  auto refused = Run({"encrypt-file", "-k", "/gcm", "-i", Path("plain.txt"), "-o", sock});
  ::close(fd);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "failed to open output file: open " + sock + ": refusing to write to a socket\n");
  EXPECT_TRUE(std::filesystem::is_socket(sock));
}

// An output name of the longest length a folder takes is written: the
// temporary beside it shortens its own name instead.
TEST_F(KeyCryptoE2E, OutputNamesOfTheLongestLengthAreWritten) {
  WriteFile(Path("plain.txt"), "long");
  // The limit counts bytes, not characters. The first name has 255 bytes. The second is 254
  // letters and one accented letter that takes two bytes in UTF-8: 255 characters but 256 bytes,
  // one too many.
  const std::string ct = Path(std::string(255, 'c')), back = Path(std::string(254, 'b') + "\xc3\xa9");
  auto enc = Run({"encrypt-file", "-k", "/gcm", "-i", Path("plain.txt"), "-o", ct});
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  // The output name is again 255 bytes long, so the decrypting side has to shorten its temporary
  // name as well.
  auto dec = Run({"decrypt-file", "-k", "/gcm", "-i", ct, "-o", Path(std::string(255, 'b'))});
  ASSERT_EQ(dec.exitCode, 0) << dec.err;
  EXPECT_EQ(ReadAll(Path(std::string(255, 'b'))), "long");
  // One byte over the limit is the system's refusal of the name itself.
  auto over = Run({"decrypt-file", "-k", "/gcm", "-i", ct, "-o", back});
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_NE(over.err.find("file name too long"), std::string::npos) << over.err;
  for (const auto& e : std::filesystem::directory_iterator(home_.path()))
    EXPECT_EQ(e.path().filename().string().find(".morvelin-tmp-"), std::string::npos) << e.path();
}

// A terminating signal in the middle of a stream ends the program by that
// signal and takes the temporary output with it: no plaintext or partial
// ciphertext stays beside the output.
TEST_F(KeyCryptoE2E, FileCommandsEndedBySignalsLeaveNoTemporaryFile) {
  std::string plain(8 << 20, '\0');
  // The second term keeps the blocks of 4096 bytes from being alike. At index 4096 the product is
  // 53248, a multiple of 256, so i * 13 alone would start the pattern again with 0; adding 4096 /
  // 4096 makes that byte 1.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 13 + i / 4096);
  WriteFile(Path("plain.bin"), plain);
  ASSERT_EQ(Run({"encrypt-file", "-k", "/gcm", "-i", Path("plain.bin"), "-o", Path("ct"), "-F", "raw"}).exitCode, 0);
  const std::string ct = ReadAll(Path("ct"));
  struct Case {
    std::string verb, input, out;
  } cases[] = {{"encrypt", plain, "sealed"}, {"decrypt", ct, "opened"}};
  for (const auto& c : cases) {
    // The signals are tried one by one for both commands, eight runs in all, each with a FIFO, a
    // feeder thread and a stop flag of its own.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(c.verb + " " + strsignal(sig));
      // Half the input comes at once, the rest only after the signal.
      const std::string fifo = Path("in.fifo");
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      std::atomic<bool> stop{false};
      std::thread feeder([&] {
        int fd = -1;
        while (fd < 0 && !stop) {
          // A non-blocking open for writing fails as long as nobody reads the FIFO, so the loop
          // tries again and can still notice stop. A blocking open could wait for good if the
          // program ended before it opened its input, and the join below would never return. Once
          // open, the descriptor is set back to blocking, so that the large write waits for the
          // reader.
          fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, 0);
        (void)!::write(fd, c.input.data(), c.input.size() / 2);
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(fd);
      });
      // The condition passed last turns true when a temporary file in home_ has content. By then
      // the program has begun to write its output, and it cannot finish, because the feeder keeps
      // the second half of the input back and the FIFO open.
      auto r = RunMorvelinAndSignal({c.verb + "-file", "-k", "/gcm", "-i", fifo, "-o", Path(c.out), "-F", "raw"},
                                    Options(), sig, [&] { return NonEmptyFileWith(home_.path(), ".morvelin-tmp-"); });
      // The feeder sleeps until this flag is set, so it has to be set before the join.
      stop = true;
      feeder.join();
      // A death by signal is reported the way a shell does it, as 128 plus the number: SIGINT is 2
      // and gives 130, SIGTERM is 15 and gives 143. A program that caught the signal and returned
      // 1 would fail here.
      EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
      EXPECT_EQ(NamesWith(home_.path(), ".morvelin-tmp-"), std::vector<std::string>{});
      EXPECT_FALSE(std::filesystem::exists(Path(c.out)));
      // mkfifo fails on a name that exists, so the next signal needs the name free.
      std::filesystem::remove(fifo);
    }
  }
}

// ---- batches ----

// Each key is used once per run here: the client reports a use of a value
// it serves again from its own cache in the background (see the unit tests
// for repeated keys).
TEST_F(KeyCryptoE2E, BatchesRoundTripInInputOrderWithEntryErrors) {
  auto a = ClassicKey("/ba", "AES256GCM");
  auto b = ClassicKey("/bb", "AES128SIV");
  // Doubled braces are literal ones for fmt, and {0} is the first item's id, used by two entries.
  // The third entry's data breaks at its space: "not" takes positions 0 to 2, so the error
  // expected below names byte 3.
  const std::string batch = fmt::format(
      R"([{{"item_id":{0},"item_version":1,"data":"{2}","context":{{"t":"a"}}}},)"
      R"({{"item_id":{1},"item_version":1,"data":"{3}"}},)"
      R"({{"item_id":{0},"item_version":1,"data":"not base64!"}}])",
      a.ItemID, b.ItemID, urlx::Base64StdEncode("one"), urlx::Base64StdEncode("two"));
  // Creating and describing the keys above made requests of its own. Clearing them here leaves the
  // batch's requests to be counted.
  platform_->ClearRequests();
  auto enc = Run({"encrypt-batch", "--batch-data", batch});
  EXPECT_EQ(enc.exitCode, 1);
  EXPECT_EQ(enc.err, "1 of 3 entries failed\n");
  auto lines = json::ParseAny(enc.out);
  ASSERT_TRUE(lines) << enc.out;
  const auto& list = *lines->As<AnyList>();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Str(list[2].As<AnyMap>()->at("error")),
            fmt::format("failed decode data for item {} version 1: illegal base64 data at input byte 3", a.ItemID));
  // One description (by item id) and one value fetch of each distinct key.
  int describes = 0, fetches = 0;
  for (const auto& r : platform_->Account().Server().Requests()) {
    // Each comparison adds 0 or 1. Two of the three entries share a key, so a description per
    // entry would count 3 where 2 is expected.
    describes += r.path == "/item" && r.target.find("item_id=") != std::string::npos;
    fetches += r.path == "/classic-key-access-creds";
  }
  EXPECT_EQ(describes, 2);
  EXPECT_EQ(fetches, 2);

  // The context must be given again; the file's content is the batch.
  const std::string back = fmt::format(
      R"([{{"item_id":{0},"item_version":1,"data":"{2}","context":{{"t":"a"}}}},)"
      R"({{"item_id":{1},"item_version":1,"data":"{3}"}}])",
      a.ItemID, b.ItemID, Str(list[0].As<AnyMap>()->at("data")), Str(list[1].As<AnyMap>()->at("data")));
  const std::string file = Path("batch.json");
  WriteFile(file, back);
  auto dec = Run({"decrypt-batch", "--batch-data-file-path", file});
  ASSERT_EQ(dec.exitCode, 0) << dec.err;
  // The expected text is spelled out with its indentation and final newline, so a change in the
  // printed layout fails here as well as a wrong value.
  EXPECT_EQ(dec.out, fmt::format("[\n  {{\n    \"data\": \"{}\"\n  }},\n  {{\n    \"data\": \"{}\"\n  }}\n]\n",
                                 urlx::Base64StdEncode("one"), urlx::Base64StdEncode("two")));
}

// A batch large enough to be worked by several threads: results in input
// order, each failure at its own entry, and still one description and one
// value fetch per key (the background usage reports of values served from
// the client's cache ask for the public key only).
TEST_F(KeyCryptoE2E, LargeBatchKeepsOrderAndFetchesEachKeyOnce) {
  auto a = ClassicKey("/la", "AES256GCM");
  auto b = ClassicKey("/lb", "AES128SIV");
  const int n = 1500;
  // Hits the entries 5, 102, 199 and so on up to 1460, which makes 16 of the 1500. As 97 is odd,
  // the hits alternate between odd and even positions and so fall on both keys, since the key is
  // chosen by i % 2 below.
  auto bad = [](int i) { return i % 97 == 5; };
  std::string batch = "[";
  for (int i = 0; i < n; ++i) {
    // Each good entry carries its own number as plaintext, so two results that changed places
    // could not go unnoticed. A bad entry holds "#", which is refused at byte 0.
    batch += fmt::format(R"({}{{"item_id":{},"item_version":1,"data":"{}"}})", i ? "," : "",
                         i % 2 ? b.ItemID : a.ItemID, bad(i) ? "#" : urlx::Base64StdEncode(fmt::format("entry {}", i)));
  }
  batch += "]";
  WriteFile(Path("large.json"), batch);
  platform_->ClearRequests();
  auto enc = Run({"encrypt-batch", "--batch-data-file-path", Path("large.json")});
  int failing = 0;
  for (int i = 0; i < n; ++i) failing += bad(i);
  EXPECT_EQ(enc.exitCode, 1);
  EXPECT_EQ(enc.err, fmt::format("{} of {} entries failed\n", failing, n));
  int describes = 0, fetches = 0;
  for (const auto& r : platform_->Account().Server().Requests()) {
    describes += r.path == "/item" && r.target.find("item_id=") != std::string::npos;
    fetches += r.path == "/classic-key-access-creds" &&
               r.target.find("classic_public_key_only=true") == std::string::npos;
  }
  EXPECT_EQ(describes, 2);
  EXPECT_EQ(fetches, 2);
  auto lines = json::ParseAny(enc.out);
  ASSERT_TRUE(lines);
  const auto& list = *lines->As<AnyList>();
  ASSERT_EQ(list.size(), size_t{n});
  std::string back = "[";
  for (int i = 0; i < n; ++i) {
    const auto& m = *list[i].As<AnyMap>();
    const int64_t id = i % 2 ? b.ItemID : a.ItemID;
    if (bad(i)) {
      EXPECT_EQ(Str(m.at("error")),
                fmt::format("failed decode data for item {} version 1: illegal base64 data at input byte 0", id));
      continue;
    }
    // The comma depends on whether anything follows the opening bracket and not on i, because
    // failed entries are skipped and do not add to the text.
    back += fmt::format(R"({}{{"item_id":{},"item_version":1,"data":"{}"}})", back.size() > 1 ? "," : "", id,
                        Str(m.at("data")));
  }
  back += "]";
  WriteFile(Path("back.json"), back);
  auto dec = Run({"decrypt-batch", "--batch-data-file-path", Path("back.json")});
  ASSERT_EQ(dec.exitCode, 0) << dec.err;
  auto plain = json::ParseAny(dec.out);
  ASSERT_TRUE(plain);
  // k counts the places in the decrypted list, which holds no failed entries. After the gap at 5,
  // entry 6 is found at k = 5, and the two drift one further apart at each later gap.
  size_t k = 0;
  for (int i = 0; i < n; ++i) {
    if (bad(i)) continue;
    ASSERT_LT(k, plain->As<AnyList>()->size());
    EXPECT_EQ(Str((*plain->As<AnyList>())[k++].As<AnyMap>()->at("data")),
              urlx::Base64StdEncode(fmt::format("entry {}", i)));
  }
  // The loop proves that no expected entry is missing; this proves that none is left over.
  EXPECT_EQ(k, plain->As<AnyList>()->size());
}

TEST_F(KeyCryptoE2E, BatchShapesAndKeyErrors) {
  auto ck = ClassicKey("/ck", "AES256GCM");
  auto r = Run({"encrypt-batch", "--batch-data", "[]"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
  // A JSON value that is no list is treated like an empty batch and ends with 0. A list with a
  // wrong element, tried next, is refused as a whole: no list is printed and the error goes to
  // standard error.
  r = Run({"encrypt-batch", "--batch-data", R"("just text")"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
  r = Run({"encrypt-batch", "--batch-data", "[1]"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("json: cannot unmarshal number")) << r.err;
  r = Run({"encrypt-batch"});
  EXPECT_EQ(r.err, "empty batch data\n");

  // A QMX key is no classic key: the first entry says so, the next ones
  // that the key's facts could not be had.
  sdk::DescribeItemInput d;
  d.Name = "/gcm";
  auto gcm = (*SdkClient())->DescribeItem(d);
  ASSERT_TRUE(gcm);
  const int64_t id = gcm->Item->ItemID;
  // The first two entries are the same on purpose, since the second gets a different message from
  // the first. The third names a proper classic key but has no version.
  r = Run({"encrypt-batch", "--batch-data",
           fmt::format(R"([{{"item_id":{0},"item_version":1,"data":"YQ=="}},{{"item_id":{0},"item_version":1,"data":"YQ=="}},)"
                       R"({{"item_id":{1},"data":"YQ=="}}])",
                       id, ck.ItemID)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "3 of 3 entries failed\n");
  auto list = json::ParseAny(r.out);
  ASSERT_TRUE(list);
  const auto& l = *list->As<AnyList>();
  EXPECT_EQ(Str(l[0].As<AnyMap>()->at("error")), fmt::format("itemId {} is not classic key", id));
  EXPECT_EQ(Str(l[1].As<AnyMap>()->at("error")), fmt::format("failed to fetch info for item {} version 1", id));
  // Without a version the client refuses the key.
  EXPECT_TRUE(l[2].As<AnyMap>()->contains("error"));
  // The list is printed entry by entry; the bytes are those of the whole
  // result printed at once (--json).
  EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"error\": \"itemId ")) << r.out;
  auto whole = Run({"encrypt-batch", "--json", "--batch-data",
                    fmt::format(R"([{{"item_id":{0},"item_version":1,"data":"YQ=="}},{{"item_id":{0},"item_version":1,"data":"YQ=="}},)"
                                R"({{"item_id":{1},"data":"YQ=="}}])",
                                id, ck.ItemID)});
  EXPECT_EQ(whole.exitCode, 1);
  EXPECT_EQ(whole.err, "3 of 3 entries failed\n");
  EXPECT_EQ(whole.out, r.out);
}

// A batch in which any entry failed still prints its whole list, one
// result an entry, and then ends with status 1 and "<failed> of <entries>
// entries failed" on standard error; a batch without a failure ends as
// before. For all four commands: items that do not exist fail every entry.
TEST_F(KeyCryptoE2E, ABatchWithFailedEntriesSaysHowManyAndEndsWithStatusOne) {
  auto ck = ClassicKey("/fk", "AES256GCM");
  const std::string one = urlx::Base64StdEncode("one");
  // failedAt has one flag for each entry of the batch, in input order. It drives checkList and has
  // to agree with the numbers written in err.
  struct Case {
    std::string what;
    std::vector<std::string> args;
    int exitCode;
    std::string err;
    std::vector<bool> failedAt;
  } cases[] = {
      {"encrypt-batch, every entry failing",
       {"encrypt-batch", "--batch-data",
        R"([{"item_id":987654321,"item_version":1,"data":"YQ=="},{"item_id":987654322,"item_version":1,"data":"YQ=="}])"},
       1, "2 of 2 entries failed\n", {true, true}},
      {"decrypt-batch, every entry failing",
       {"decrypt-batch", "--batch-data",
        R"([{"item_id":987654321,"item_version":1,"data":"YQ=="},{"item_id":987654322,"item_version":1,"data":"YQ=="}])"},
       1, "2 of 2 entries failed\n", {true, true}},
      {"tokenize-batch, every entry failing",
       {"tokenize-batch", "--batch-data", R"([{"item_id":987654321,"data":"123"},{"item_id":987654322,"data":"123"}])"},
       1, "2 of 2 entries failed\n", {true, true}},
      {"detokenize-batch, every entry failing",
       {"detokenize-batch", "--batch-data", R"([{"item_id":987654321,"data":"123"},{"item_id":987654322,"data":"123"}])"},
       1, "2 of 2 entries failed\n", {true, true}},
      {"encrypt-batch, one of two failing",
       {"encrypt-batch", "--batch-data",
        fmt::format(R"([{{"item_id":{0},"item_version":1,"data":"{1}"}},{{"item_id":{0},"item_version":1,"data":"#"}}])",
                    ck.ItemID, one)},
       1, "1 of 2 entries failed\n", {false, true}},
      {"encrypt-batch, none failing",
       {"encrypt-batch", "--batch-data",
        fmt::format(R"([{{"item_id":{0},"item_version":1,"data":"{1}"}},{{"item_id":{0},"item_version":1,"data":"{1}"}}])",
                    ck.ItemID, one)},
       0, "", {false, false}},
  };
  // The list as the runner prints any result, an entry that failed holding
  // its error alone.
  auto checkList = [](const Case& c, const std::string& out) {
    auto parsed = json::ParseAny(out);
    ASSERT_TRUE(parsed && parsed->As<AnyList>()) << c.what << ": " << out;
    const auto& list = *parsed->As<AnyList>();
    ASSERT_EQ(list.size(), c.failedAt.size()) << c.what;
    for (size_t i = 0; i < list.size(); ++i) {
      const auto& entry = *list[i].As<AnyMap>();
      if (c.failedAt[i]) {
        // A single member means that the failed entry holds no data beside its error.
        EXPECT_EQ(entry.size(), 1u) << c.what << " #" << i;
        EXPECT_NE(Str(entry.at("error")), "") << c.what << " #" << i;
      } else {
        EXPECT_FALSE(entry.contains("error")) << c.what << " #" << i << ": " << Str(entry.at("error"));
        EXPECT_NE(Str(entry.at("data")), "") << c.what << " #" << i;
      }
    }
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    checkList(c, r.out);
    auto args = c.args;
    // The same command with --json has to give the same status, count and list, although it prints
    // its result at once and not entry by entry.
    args.push_back("--json");
    auto whole = Run(args);
    EXPECT_EQ(whole.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(whole.err, c.err) << c.what;
    checkList(c, whole.out);
    // Without a ciphertext (each made with a nonce of its own), the same
    // bytes either way.
    if (std::ranges::all_of(c.failedAt, [](bool f) { return f; })) {
      EXPECT_EQ(whole.out, r.out) << c.what;
    }
  }
}

// ---- GPG ----

TEST_F(KeyCryptoE2E, GpgCommandsAgreeWithGpg) {
  ClassicKey("/pgp", "GPGRSA2048");
  ASSERT_EQ(Tool("/usr/bin/gpg", {"--batch", "--import"}, KeyValue("/pgp", false)).exitCode, 0);

  auto enc = Run({"encrypt-gpg", "-k", "/pgp", "-p", "secret words"});
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  // The command prints the armored message wrapped once more in base64, so that layer comes off
  // before gpg is given the text.
  auto armored = urlx::Base64StdDecode(Chomp(enc.out));
  ASSERT_TRUE(armored);
  EXPECT_TRUE(armored->starts_with("-----BEGIN PGP MESSAGE-----")) << *armored;
  auto byGpg = Tool("/usr/bin/gpg", {"--batch", "--decrypt"}, *armored);
  EXPECT_EQ(byGpg.out, "secret words") << byGpg.err;

  // A message gpg made decrypts here, printed or written to a 0600 file.
  auto info = Tool("/usr/bin/gpg", {"--batch", "--with-colons", "--list-keys"});
  std::string fpr;
  for (size_t at = info.out.find("\nfpr:"); at != std::string::npos;) {
    // Cuts out the first line that begins with "fpr:". at is the newline before it, so the line
    // starts at at + 1 and its length is the next newline's position less at less 1. The break
    // makes the loop serve as an if.
    fpr = info.out.substr(at + 1).substr(0, info.out.find('\n', at + 1) - at - 1);
    break;
  }
  // Takes the last field of the line. "fpr:::::::::AB12:" loses its final colon, and what follows
  // the last colon left is "AB12". With no such line the text stays empty and the encryption below
  // fails at its exit code.
  fpr = fpr.substr(0, fpr.size() - 1);
  fpr = fpr.substr(fpr.rfind(':') + 1);
  // An imported key has no trust set in the new keyring, and in batch mode gpg would refuse to
  // encrypt to it; the trust model "always" skips that question.
  auto gpgMsg = Tool("/usr/bin/gpg", {"--batch", "--trust-model", "always", "--armor", "--encrypt", "-r", fpr},
                     "from gpg");
  ASSERT_EQ(gpgMsg.exitCode, 0) << gpgMsg.err;
  auto dec = Run({"decrypt-gpg", "-k", "/pgp", "-c", urlx::Base64StdEncode(gpgMsg.out)});
  EXPECT_EQ(dec.exitCode, 0) << dec.err;
  EXPECT_EQ(dec.out, "from gpg\n");
  WriteFile(Path("msg.asc"), gpgMsg.out);
  // Input in its raw armored form and output in base64 are asked for separately. The file gets
  // exactly the encoded text, without the newline that the printed form ends with.
  auto toFile = Run({"decrypt-gpg", "-k", "/pgp", "-i", Path("msg.asc"), "-N", "RAW", "-F", "base64", "-o", Path("pt")});
  EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "output written to " + Path("pt") + "\n");
  EXPECT_EQ(ReadAll(Path("pt")), urlx::Base64StdEncode("from gpg"));
  EXPECT_EQ(Mode(Path("pt")), 0600);

  // Clear-signed here, checked by gpg and here.
  auto sig = Run({"sign-gpg", "-k", "/pgp", "-m", urlx::Base64StdEncode("signed text")});
  ASSERT_EQ(sig.exitCode, 0) << sig.err;
  auto signedMsg = urlx::Base64StdDecode(Chomp(sig.out));
  ASSERT_TRUE(signedMsg);
  EXPECT_TRUE(signedMsg->starts_with("-----BEGIN PGP SIGNED MESSAGE-----")) << *signedMsg;
  auto checked = Tool("/usr/bin/gpg", {"--batch", "--verify"}, *signedMsg);
  EXPECT_EQ(checked.exitCode, 0) << checked.err;
  auto ver = Run({"verify-gpg", "-k", "/pgp", "-s", Chomp(sig.out)});
  EXPECT_EQ(ver.exitCode, 0) << ver.err;
  EXPECT_EQ(ver.out, "Signature successfully verified\n");
  auto verJson = Run({"verify-gpg", "-k", "/pgp", "-s", Chomp(sig.out), "--json"});
  // With --json a verified signature is an empty object and the sentence printed before is gone.
  EXPECT_EQ(verJson.out, "{}\n");
  Tool("/usr/bin/gpgconf", {"--kill", "gpg-agent"});
}

TEST_F(KeyCryptoE2E, GpgRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"decrypt-gpg", "-k", "/pgp", "-c", "x", "-N", "hex"}, "invalid input foramt hex\n"},
      {{"decrypt-gpg", "-k", "/pgp"}, "ciphertext cannot be empty\n"},
      {{"encrypt-gpg", "-k", "/pgp"}, "Must provide either --in or --plaintext\n"},
      {{"encrypt-gpg", "-p", "x"}, "key-name or display-id or item-id must be supplied\n"},
      {{"sign-gpg", "-k", "/pgp", "-m", ""}, "message cannot be empty\n"},
  };
  // /pgp does not exist yet while this loop runs; it is created afterwards for the last case. The
  // refusals above therefore have to come from the arguments before the key is looked up.
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  ClassicKey("/pgp", "GPGRSA2048");
  auto r = Run({"encrypt-gpg", "-k", "/pgp", "-p", "!!", "-F", "base64"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("error decoding plaintext: ")) << r.err;
}

// ---- RSA and ECDSA ----

TEST_F(KeyCryptoE2E, RsaSignaturesAndDecryptionAgreeWithOpenssl) {
  ClassicKey("/rsa", "RSA2048");
  WriteFile(Path("pub.pem"), KeyValue("/rsa", true));
  WriteFile(Path("msg"), "message to sign");
  const std::string msg64 = urlx::Base64StdEncode("message to sign");
  for (const std::string hash : {"sha-256", "SHA-384", "sha-512"}) {
    SCOPED_TRACE(hash);
    // openssl wants its own spelling of the hash: the four characters "sha-" or "SHA-" are cut
    // off, so "SHA-384" becomes "-sha384". The mixed case in the list shows that the command
    // accepts both.
    const std::string dgst = "-sha" + hash.substr(4);
    auto sig = Run({"sign-pkcs1", "-k", "/rsa", "-m", "message to sign", "-f", hash});
    ASSERT_EQ(sig.exitCode, 0) << sig.err;
    WriteFile(Path("sig"), *urlx::Base64StdDecode(Chomp(sig.out)));
    auto ok = Tool("/usr/bin/openssl", {"dgst", dgst, "-verify", Path("pub.pem"), "-signature", Path("sig"), Path("msg")});
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    // The message was signed as plain text and is verified from its base64 form, so both ways of
    // giving it must lead to the same bytes.
    auto ver = Run({"verify-pkcs1", "-k", "/rsa", "-m", msg64, "-F", "base64", "-s", Chomp(sig.out), "-f", hash});
    EXPECT_EQ(ver.out, "Signature successfully verified") << ver.err;

    auto pss = Run({"sign-rsassa-pss", "-k", "/rsa", "-m", msg64, "-f", hash});
    ASSERT_EQ(pss.exitCode, 0) << pss.err;
    WriteFile(Path("pss"), *urlx::Base64StdDecode(Chomp(pss.out)));
    // The salt length is left to openssl, which recovers it from the signature. The test thus
    // fixes the padding and the hash but not the length of the salt.
    auto pssOk = Tool("/usr/bin/openssl", {"dgst", dgst, "-verify", Path("pub.pem"), "-sigopt", "rsa_padding_mode:pss",
                                           "-sigopt", "rsa_pss_saltlen:auto", "-signature", Path("pss"), Path("msg")});
    EXPECT_EQ(pssOk.exitCode, 0) << pssOk.out << pssOk.err;
    auto pssVer = Run({"verify-rsassa-pss", "-k", "/rsa", "-m", msg64, "-s", Chomp(pss.out), "-f", hash});
    EXPECT_EQ(pssVer.out, "Signature successfully verified") << pssVer.err;
  }

  // A ciphertext openssl made decrypts with the classic key's version 1.
  auto ct = Tool("/usr/bin/openssl", {"pkeyutl", "-encrypt", "-pubin", "-inkey", Path("pub.pem"), "-in", Path("msg")});
  ASSERT_EQ(ct.exitCode, 0) << ct.err;
  auto dec = Run({"decrypt-pkcs1", "-k", "/rsa", "-c", urlx::Base64StdEncode(ct.out), "-v", "1"});
  EXPECT_EQ(dec.exitCode, 0) << dec.err;
  EXPECT_EQ(dec.out, "message to sign\n");
  auto dec64 = Run({"decrypt-pkcs1", "-k", "/rsa", "-c", urlx::Base64StdEncode(ct.out), "-v", "1", "-F", "BASE64"});
  EXPECT_EQ(dec64.out, msg64 + "\n");
}

TEST_F(KeyCryptoE2E, RsaRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // /rsa is not created in this test, so the checks of hash and encoding must come before the key
  // is needed. The hash is named in lower case in the message even where MD5 was typed. The last
  // case uses the seeded /gcm, which exists but is of the wrong type.
  const std::vector<Case> cases = {
      {{"sign-pkcs1", "-k", "/rsa", "-m", "x", "-f", "md5"}, "md5 is not a valid hash function for this operation\n"},
      {{"verify-pkcs1", "-k", "/rsa", "-m", "x", "-s", "x", "-f", "MD5"},
       "md5 is not a valid hash function for this operation\n"},
      {{"sign-pkcs1", "-k", "/rsa", "-m", "x", "--prehashed"}, "prehashed values must be base64 encoded\n"},
      {{"verify-pkcs1", "-k", "/rsa", "-m", "x", "-s", "x", "--prehashed"}, "prehashed values must be base64 encoded\n"},
      {{"sign-pkcs1", "-m", "x"}, "key-name or display-id or item-id must be supplied\n"},
      {{"sign-rsassa-pss", "-k", "/rsa", "-m", "not base64!"}, "failed to decode message: illegal base64 data at input byte 3\n"},
      {{"sign-rsassa-pss", "-k", "/gcm", "-m", "YQ=="}, "the signing process failed: /gcm is not an rsa key\n"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(KeyCryptoE2E, EcdsaHashFollowsTheKeySize) {
  ClassicKey("/ec256", "EC256");
  ClassicKey("/ec384", "EC384");
  WriteFile(Path("msg"), "ec message");
  const std::string msg64 = urlx::Base64StdEncode("ec message");
  for (const auto& [key, dgst] : std::vector<std::pair<std::string, std::string>>{{"/ec256", "-sha256"}, {"/ec384", "-sha384"}}) {
    SCOPED_TRACE(key);
    WriteFile(Path("pub.pem"), KeyValue(key, true));
    auto sig = Run({"sign-ecdsa", "-k", key, "-m", msg64});
    ASSERT_EQ(sig.exitCode, 0) << sig.err;
    WriteFile(Path("sig"), *urlx::Base64StdDecode(Chomp(sig.out)));
    // The sign command was given no hash. openssl is told which one to use, and a signature made
    // over another digest would not verify, so success proves that the key chose it.
    auto ok = Tool("/usr/bin/openssl", {"dgst", dgst, "-verify", Path("pub.pem"), "-signature", Path("sig"), Path("msg")});
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    auto ver = Run({"verify-ecdsa", "-k", key, "-m", msg64, "-s", Chomp(sig.out)});
    EXPECT_EQ(ver.out, "Signature successfully verified") << ver.err;
    auto json = Run({"verify-ecdsa", "-k", key, "-m", msg64, "-s", Chomp(sig.out), "--json"});
    EXPECT_EQ(json.out, "{}\n");
  }
  auto bad = Run({"sign-ecdsa", "-k", "/ec256", "-m", "not base64!"});
  EXPECT_EQ(bad.err, "failed to decode message: illegal base64 data at input byte 3\n");
  auto none = Run({"verify-ecdsa", "-m", msg64, "-s", "YQ=="});
  EXPECT_EQ(none.err, "key-name or display-id or item-id must be supplied\n");
}

TEST_F(KeyCryptoE2E, EcdsaRefusesEc224) {
  ClassicKey("/ec224", "EC224");
  const std::string msg64 = urlx::Base64StdEncode("m");
  // Creating the key works, and the refusal comes at signing.
  auto ec224 = Run({"sign-ecdsa", "-k", "/ec224", "-m", msg64});
  EXPECT_EQ(ec224.exitCode, 1);
  EXPECT_EQ(ec224.err, "the signing process failed: unsupported key type EC224\n");
}

}  // namespace
}  // namespace morvelin::e2e

namespace morvelin::e2e {
namespace {

// A locked key asks for its passphrase on the terminal; with --passphrase
// it is used as given.
TEST_F(KeyCryptoE2E, LockedGpgKeyAsksForThePassphrase) {
  // Not made of base64 letters, so the signature printed cannot hold it by chance.
  constexpr const char* kPass = "pass-phrase!";
  // The loopback mode lets gpg take the passphrase from its arguments instead of opening a dialog,
  // which a test run could not answer.
  auto gen = Tool("/usr/bin/gpg", {"--batch", "--pinentry-mode", "loopback", "--passphrase", kPass, "--quick-gen-key",
                                   "locked <l@example.com>", "rsa2048", "default", "never"});
  ASSERT_EQ(gen.exitCode, 0) << gen.err;
  auto exported = Tool("/usr/bin/gpg", {"--batch", "--pinentry-mode", "loopback", "--passphrase", kPass, "--armor",
                                        "--export-secret-keys"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  Tool("/usr/bin/gpgconf", {"--kill", "gpg-agent"});
  auto c = SdkClient();
  ASSERT_TRUE(c);
  types::CreateClassicKeyInput in;
  in.Name = "/locked";
  in.KeyType = types::ClassicKeyType("GPGRSA2048");
  // The secret key is stored as gpg exported it, still locked by the passphrase, so the program
  // itself has to unlock it for each signature.
  in.ValueBase64 = urlx::Base64StdEncode(exported.out);
  auto made = (*c)->CreateClassicKey(in);
  ASSERT_TRUE(made) << made.error().Message();

  const std::string msg = urlx::Base64StdEncode("locked text");
  // The passphrase is typed once the prompt shows up. The result is all that appeared on the
  // terminal together with the exit code.
  auto [screen, code] = RunOnTerminal({"sign-gpg", "-k", "/locked", "-m", msg}, home_.path(), "Passphrase:", std::string(kPass) + "\n");
  EXPECT_EQ(code, 0) << screen;
  EXPECT_NE(screen.find("Passphrase:"), std::string::npos) << screen;
  // The screen must not show what was typed, which means that echo was off while the answer was
  // read.
  EXPECT_EQ(screen.find(kPass), std::string::npos) << "the passphrase was echoed: " << screen;

  auto given = Run({"sign-gpg", "-k", "/locked", "-m", msg, "-p", kPass});
  EXPECT_EQ(given.exitCode, 0) << given.err;
  // A distinctive wrong passphrase is used so that the search below can tell whether the error
  // message repeats it.
  auto wrong = Run({"sign-gpg", "-k", "/locked", "-m", msg, "-p", "nope-Fx3Lq8Zm5R"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_TRUE(wrong.err.starts_with("signing failed: ")) << wrong.err;
  EXPECT_EQ(wrong.err.find("nope-Fx3Lq8Zm5R"), std::string::npos) << wrong.err;
}

}  // namespace
}  // namespace morvelin::e2e
