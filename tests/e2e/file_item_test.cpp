// The file-item commands as a user runs them against the fake platform: the
// content encrypted here and sent to the storage location the platform hands
// out, brought back and decrypted into an owner-only file, classic-key items
// kept by the gateway, and every failure on standard error alone with no
// temporary file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "fake/platform/credentials.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;
using fake::RecordedRequest;

constexpr size_t kLimit = 10485760;

std::string RandomBytes(size_t n) {
  std::mt19937_64 gen(n);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
}

// Names of the entries of a folder.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class FileItemE2E : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    std::ofstream(seed) << R"([{"kind":"item","name":"/ck","item_type":"CLASSIC_KEY"},)"
                        << R"({"kind":"item","name":"/aes","item_type":"AES128GCM"},)"
                        << R"({"kind":"item","name":"/rsa","item_type":"RSA2048"},)"
                        << R"({"kind":"item","name":"/rf","item_sub_type":"file","protection_key_name":"/rsa"},)"
                        << R"({"kind":"item","name":"/s","item_type":"STATIC_SECRET","item_sub_type":"generic"}])";
    Start({.kfmCount = 3, .seedFile = seed});
  }

  ProcessResult Run(const std::vector<std::string>& args) {
    ProcessOptions o = Options();
    o.env["TMPDIR"] = tmp_.path();
    return RunMorvelin(args, o);
  }

  std::string Path(const std::string& name) const { return files_.path() + "/" + name; }

  // Requests the account service received whose body holds `text`.
  std::vector<RecordedRequest> AccountRequestsWith(const std::string& text) {
    std::vector<RecordedRequest> out;
    for (auto& r : platform_->Account().Server().Requests())
      if (r.body.find(text) != std::string::npos) out.push_back(r);
    return out;
  }

  void ExpectFailure(const ProcessResult& r, const std::string& message) {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message + "\n");
  }

  void ExpectNoTemporaryFiles() {
    EXPECT_EQ(Entries(tmp_.path()), std::vector<std::string>{});
    for (const auto& name : Entries(files_.path())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }

  TempDir seedDir_, files_, tmp_;
};

TEST_F(FileItemE2E, LargestFileGoesUpEncryptedAndComesBackOwnerOnly) {
  const std::string plain = RandomBytes(kLimit);
  WriteFile(Path("x.bin"), plain);
  auto created = Run({"file-item", "create", "--name", "f1", "--file-path", Path("x.bin")});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(created.out, "A new file item named f1 was successfully created\n");
  EXPECT_EQ(created.err, "");

  auto blob = platform_->FileItemBlob("f1");
  ASSERT_TRUE(blob) << blob.error().Message();
  EXPECT_NE(*blob, plain);
  EXPECT_EQ(blob->find(plain.substr(0, 64)), std::string::npos);
  auto completions = AccountRequestsWith(R"("file_op":"complete")");
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_NE(completions[0].body.find(R"("encrypted_blob_sha256":")" + fake::platform::Sha256HexOf(*blob) + "\""),
            std::string::npos);
  EXPECT_NE(completions[0].body.find(R"("client_file_sha256":")" + fake::platform::Sha256HexOf(plain) + "\""),
            std::string::npos);
  EXPECT_NE(completions[0].body.find(R"("filename":"x.bin")"), std::string::npos);

  // The upload went with the required headers only: canonical names, one
  // value each, none empty, and none of the platform's credentials.
  auto puts = platform_->Storage().Requests();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_EQ(puts[0].HeaderValues("X-Fake-Upload-Token").size(), 1u);
  EXPECT_EQ(puts[0].Header("X-Fake-Blob-Type"), "BlockBlob");
  EXPECT_FALSE(puts[0].HasHeader("X-Fake-Unused"));
  EXPECT_FALSE(puts[0].HasHeader("vuvazevuvov-accesscreds"));
  EXPECT_EQ(puts[0].Header("Content-Length"), std::to_string(blob->size()));

  WriteFile(Path("y.bin"), "old", fs::perms(0644));
  auto got = Run({"file-item", "download", "--name", "f1", "--out", Path("y.bin")});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(got.out, "File item f1 was successfully downloaded to " + Path("y.bin") + "\n");
  EXPECT_EQ(ReadAll(Path("y.bin")), plain);
  EXPECT_EQ(Mode(Path("y.bin")), 0600);
  ExpectNoTemporaryFiles();
}

// A file is read and encrypted a megabyte at a time: sizes around those
// pieces come back whole, their hashes as the storage holds them; a pipe,
// which tells no size, is read whole first.
// With the temporary folder a shared sticky one, as /tmp is (mode 1777),
// the encrypted file made there is uploaded from the descriptor it was made
// with, never opened again by its name, and removed.
TEST_F(FileItemE2E, AnUploadThroughASharedTemporaryFolderGoesUp) {
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 01777), 0);
  WriteFile(Path("x.bin"), "sEcr3t-file-Hq7Zt2Lm9Wc4");
  auto created = Run({"file-item", "create", "--name", "f-shared", "--file-path", Path("x.bin")});
  EXPECT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(created.out, "A new file item named f-shared was successfully created\n");
  EXPECT_EQ(created.err, "");
  auto blob = platform_->FileItemBlob("f-shared");
  ASSERT_TRUE(blob) << blob.error().Message();
  EXPECT_EQ(blob->find("sEcr3t-file-Hq7Zt2Lm9Wc4"), std::string::npos);
  ExpectNoTemporaryFiles();
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0700), 0);
}

TEST_F(FileItemE2E, ContentOfAnySizeComesBackWhole) {
  constexpr size_t kMiB = 1048576;
  int n = 0;
  for (size_t size : {size_t{1}, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 5}) {
    const std::string name = "s" + std::to_string(n++), plain = RandomBytes(size);
    WriteFile(Path(name), plain);
    auto created = Run({"file-item", "create", "--name", name, "--file-path", Path(name)});
    ASSERT_EQ(created.exitCode, 0) << size << ": " << created.err;
    auto blob = platform_->FileItemBlob(name);
    ASSERT_TRUE(blob) << blob.error().Message();
    auto completions = AccountRequestsWith(R"("file_op":"complete")");
    ASSERT_EQ(completions.size(), static_cast<size_t>(n));
    EXPECT_NE(completions.back().body.find(R"("encrypted_blob_sha256":")" + fake::platform::Sha256HexOf(*blob)),
              std::string::npos)
        << size;
    EXPECT_NE(completions.back().body.find(R"("client_file_sha256":")" + fake::platform::Sha256HexOf(plain)),
              std::string::npos)
        << size;
    auto got = Run({"file-item", "download", "--name", name, "--out", Path(name + ".out")});
    ASSERT_EQ(got.exitCode, 0) << size << ": " << got.err;
    EXPECT_TRUE(ReadAll(Path(name + ".out")) == plain) << size;
  }

  const std::string fifo = Path("pipe"), piped = RandomBytes(kMiB + 3);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << piped; });
  auto created = Run({"file-item", "create", "--name", "p1", "--file-path", fifo});
  writer.join();
  ASSERT_EQ(created.exitCode, 0) << created.err;
  ASSERT_EQ(Run({"file-item", "download", "--name", "p1", "--out", Path("p1.out")}).exitCode, 0);
  EXPECT_TRUE(ReadAll(Path("p1.out")) == piped);
  ExpectNoTemporaryFiles();
}

TEST_F(FileItemE2E, JsonPrintsTheResultRecords) {
  WriteFile(Path("a.txt"), "hello");
  auto created = Run({"file-item", "create", "--name", "j1", "--file-path", Path("a.txt"), "--json"});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(JsonTexts(created.out), (std::map<std::string, std::string>{{"Name", "j1"}}));
  auto got = Run({"file-item", "download", "-n", "j1", "-o", Path("b.txt"), "--json"});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(JsonTexts(got.out), (std::map<std::string, std::string>{{"path", Path("b.txt")}}));
  EXPECT_EQ(ReadAll(Path("b.txt")), "hello");
}

TEST_F(FileItemE2E, ContentIntakeIsCheckedBeforeAnyUpload) {
  WriteFile(Path("big.bin"), std::string(kLimit + 1, 'a'));
  WriteFile(Path("empty.bin"), "");
  fs::create_directory(Path("dir"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--file-path", Path("big.bin")}, "file is larger than the allowed limit of 10485760 bytes"},
      {{"--file-path", Path("empty.bin")}, "file size must be greater than zero"},
      {{"--file-path", Path("dir")}, "file path \"" + Path("dir") + "\" must point to a file"},
      {{"--file-path", Path("empty.bin"), "--file-data", "YQ=="}, "file-path and file-data are mutually exclusive"},
      {{"--file-data", "YQ=="}, "file-name is required when file-data is provided"},
      {{"--file-data", "YQ==", "--file-name", "."}, "file-name is required when file-data is provided"},
      {{}, "file content is required: use file-path or file-data with file-name"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"file-item", "create", "--name", "bad"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    ExpectFailure(Run(args), c.message);
  }
  EXPECT_TRUE(platform_->Storage().Requests().empty());
  ExpectNoTemporaryFiles();
}

// A gateway runs relayed commands with the clean-up switch off: the content
// must then come as data, and a download cannot run there at all.
TEST_F(FileItemE2E, RelayedRunsRefuseLocalFiles) {
  WriteFile(Path("a.txt"), "hello");
  const std::string pathMessage = "file path is not available in curl context; use file-data and file-name";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"create", "--name", "r1", "--file-path", Path("a.txt")}, pathMessage},
      {{"create", "--name", "r1", "--file-path", Path("a.txt"), "--file-data", "YQ==", "--file-name", "a"},
       pathMessage},
      {{"update", "--name", "r1", "--file-path", Path("a.txt")}, pathMessage},
      {{"download", "--name", "r1", "--out", Path("o.txt")},
       "file item download must run locally; curl mode is not supported"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"file-item"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--no-creds-cleanup");
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    platform_->ClearRequests();
    ExpectFailure(Run(args), c.message);
    for (const auto& r : platform_->Account().Server().Requests()) EXPECT_NE(r.path, "/item") << r.target;
  }
  EXPECT_TRUE(platform_->Storage().Requests().empty());
  EXPECT_FALSE(fs::exists(Path("o.txt")));
  ExpectNoTemporaryFiles();
}

TEST_F(FileItemE2E, RefusedUploadIsReportedAndLeavesNoCiphertext) {
  WriteFile(Path("a.txt"), "hello");
  platform_->SetStorageFault(fake::StorageFault::Forbidden);
  ExpectFailure(Run({"file-item", "create", "--name", "u1", "--file-path", Path("a.txt")}),
                "file upload failed: AuthorizationFailure: storage refused");
  auto reports = AccountRequestsWith(R"("file_op":"upload_failed")");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].body.find(R"("blob_storage_key":"items/)"), std::string::npos);
  EXPECT_EQ(reports[0].body.find("filename"), std::string::npos);
  ExpectNoTemporaryFiles();

  platform_->SetStorageFault(fake::StorageFault::NoETag);
  ExpectFailure(Run({"file-item", "create", "--name", "u2", "--file-path", Path("a.txt")}),
                "file upload did not return an etag");
  EXPECT_EQ(AccountRequestsWith(R"("file_op":"upload_failed")").size(), 1u);
  ExpectNoTemporaryFiles();
}

TEST_F(FileItemE2E, FailedDownloadLeavesTheOutputAsItWas) {
  WriteFile(Path("a.txt"), "secret content");
  ASSERT_EQ(Run({"file-item", "create", "--name", "d1", "--file-path", Path("a.txt")}).exitCode, 0);
  auto blob = platform_->FileItemBlob("d1");
  ASSERT_TRUE(blob);
  std::string tampered = *blob;
  tampered.back() = static_cast<char>(tampered.back() ^ 1);
  ASSERT_TRUE(platform_->SetFileItemBlob("d1", tampered));

  WriteFile(Path("out.txt"), "previous");
  auto r = Run({"file-item", "download", "--name", "d1", "--out", Path("out.txt")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("failed to decrypt file item: ")) << r.err;
  EXPECT_EQ(ReadAll(Path("out.txt")), "previous");
  ExpectNoTemporaryFiles();

  ASSERT_TRUE(platform_->SetFileItemBlob("d1", *blob));
  auto noDir = Run({"file-item", "download", "--name", "d1", "--out", Path("missing/out.txt")});
  EXPECT_EQ(noDir.exitCode, 1);
  EXPECT_EQ(noDir.out, "");
  EXPECT_TRUE(noDir.err.starts_with("failed to create temporary output file: ")) << noDir.err;
}

TEST_F(FileItemE2E, UpdateReplacesTheContentAndDeleteRemovesEveryVersion) {
  WriteFile(Path("a.txt"), "first");
  WriteFile(Path("b.txt"), "second");
  ASSERT_EQ(Run({"file-item", "create", "--name", "v1", "--file-path", Path("a.txt")}).exitCode, 0);
  auto updated = Run({"file-item", "update", "--name", "v1", "--new-name", "v2", "--file-path", Path("b.txt")});
  ASSERT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_EQ(updated.out, "File item v2 was successfully updated\n");
  auto initiate = AccountRequestsWith(R"("file_op":"initiate")");
  ASSERT_EQ(initiate.size(), 1u);
  EXPECT_EQ(initiate[0].query["new_item_name"], std::vector<std::string>{"v2"});

  ASSERT_EQ(Run({"file-item", "download", "--name", "v2", "--out", Path("c.txt")}).exitCode, 0);
  EXPECT_EQ(ReadAll(Path("c.txt")), "second");

  auto meta = Run({"file-item", "update", "--name", "v2", "--description", "notes"});
  ASSERT_EQ(meta.exitCode, 0) << meta.err;
  auto described = Run({"file-item", "describe", "--name", "v2"});
  ASSERT_EQ(described.exitCode, 0) << described.err;
  EXPECT_EQ(JsonTexts(described.out)["item_metadata"], "notes");
  EXPECT_EQ(described.out.find("file_download"), std::string::npos);
  auto withUrl = Run({"file-item", "describe", "--name", "v2", "--with-download-url"});
  EXPECT_NE(withUrl.out.find(R"("file_download")"), std::string::npos) << withUrl.out;

  auto deleted = Run({"file-item", "delete", "--name", "v2"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "File item v2 was successfully deleted\n");
  auto del = platform_->Account().Server().Requests().back();
  EXPECT_EQ(del.method, "DELETE");
  EXPECT_EQ(del.query["item_version"], std::vector<std::string>{"-1"});
  EXPECT_FALSE(platform_->FileItemBlob("v2"));
  EXPECT_EQ(Run({"file-item", "describe", "--name", "v2"}).exitCode, 1);
}

TEST_F(FileItemE2E, ChecksOfTheItemAndItsKey) {
  WriteFile(Path("a.txt"), "hello");
  ASSERT_EQ(Run({"file-item", "create", "--name", "k1", "--file-path", Path("a.txt")}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"create", "--name", "r", "--file-path", Path("a.txt"), "--accessibility", "regular"},
       "file items currently support personal accessibility only"},
      {{"delete", "--name", "k1", "--accessibility", "regular"},
       "file items currently support personal accessibility only"},
      {{"update", "--name", "k1", "--protection-key", "/aes"}, "protection key cannot be changed for file items"},
      {{"download", "--name", "/rf", "--out", Path("o")}, "protection key /rsa is not supported for file downloads"},
      {{"delete", "--name", "/s"}, "item /s is not a file item"},
      {{"update", "--name", "/s", "--description", "x"}, "item /s is not a file item"},
      {{"create", "--name", "r2", "--file-path", Path("a.txt"), "--protection-key", "/rsa"},
       "protection key is not an AES key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"file-item"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    platform_->ClearRequests();
    ExpectFailure(Run(args), c.message);
    if (c.message.starts_with("file items currently")) {
      for (const auto& r : platform_->Account().Server().Requests()) EXPECT_NE(r.path, "/item") << r.target;
    }
  }
  // The item's own key in other letter case is the same key.
  auto same = Run({"file-item", "update", "--name", "k1", "--protection-key", "DEFAULT-protection-key",
                   "--description", "d"});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(Run({"describe-item", "--name", "/s"}).exitCode, 0);
}

// The gateway URL flag takes the profile's URL or the local default when not
// given, and then wins over the one the credentials carry: name the fake's.
TEST_F(FileItemE2E, ClassicKeyContentGoesThroughTheGateway) {
  const std::string gw = platform_->Gateway().BaseUrl();
  auto created = Run({"file-item", "create", "--name", "/cf", "--protection-key", "/ck", "--file-data", "aGVsbG8=",
                      "--file-name", "dir/h.txt", "--description", "m", "-t", "a", "-t", "b", "-u", gw});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(platform_->GatewayValue("/cf"), std::optional<std::string>("aGVsbG8="));
  auto reqs = platform_->Gateway().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/api/item/secret");
  EXPECT_EQ(reqs[0].rawQuery,
            "item_accessibility=1&item_metadata=m&item_name=%2Fcf&item_sub_type=file&item_type=STATIC_SECRET&"
            "protection_key_name=%2Fck&tags=a%2Cb");
  EXPECT_NE(reqs[0].body.find(R"("filename":"h.txt")"), std::string::npos) << reqs[0].body;

  auto updated =
      Run({"file-item", "update", "--name", "/cf", "--file-data", "d29ybGQ=", "--file-name", "w.txt", "-t", "c", "-u", gw});
  ASSERT_EQ(updated.exitCode, 0) << updated.err;
  reqs = platform_->Gateway().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "PUT");
  EXPECT_EQ(reqs[1].path, "/api/item/secret/value");
  EXPECT_EQ(reqs[1].rawQuery.find("item_metadata"), std::string::npos) << reqs[1].rawQuery;
  EXPECT_EQ(reqs[1].rawQuery.find("tags"), std::string::npos) << reqs[1].rawQuery;
  EXPECT_EQ(platform_->GatewayValue("/cf"), std::optional<std::string>("d29ybGQ="));

  WriteFile(Path("w.txt"), "old");
  auto got = Run({"file-item", "download", "--name", "/cf", "--out", Path("w.txt"), "-u", gw});
  ASSERT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(ReadAll(Path("w.txt")), "world");
  EXPECT_EQ(Mode(Path("w.txt")), 0600);

  platform_->SetGatewayReadStatus(200);
  auto refused = Run({"file-item", "download", "--name", "/cf", "--out", Path("w.txt"), "-u", gw});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with("failed to get gateway-owned file item value: ")) << refused.err;
  EXPECT_EQ(ReadAll(Path("w.txt")), "world");
  ExpectNoTemporaryFiles();
}

// A terminating signal while the ciphertext waits for its upload ends the
// program by that signal and removes the ciphertext from the temporary
// folder.
TEST_F(FileItemE2E, CreateEndedBySignalsLeavesNoCiphertext) {
  WriteFile(Path("a.bin"), RandomBytes(1 << 20));
  platform_->SetStorageFault(fake::StorageFault::Slow);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    ProcessOptions o = Options();
    o.env["TMPDIR"] = tmp_.path();
    auto r = RunMorvelinAndSignal({"file-item", "create", "--name", "sig" + std::to_string(sig), "--file-path",
                                   Path("a.bin")},
                                  o, sig, [&] { return NonEmptyFileWith(tmp_.path(), "morvelin-file-item-"); });
    EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
    ExpectNoTemporaryFiles();
  }
}

// A terminating signal while the ciphertext travels to storage stops the
// upload, tells the platform the upload failed, and still ends the program
// by that signal with nothing left behind.
TEST_F(FileItemE2E, UploadEndedBySignalsIsReportedAsFailed) {
  WriteFile(Path("a.bin"), RandomBytes(1 << 16));
  platform_->SetStorageFault(fake::StorageFault::Slow);
  auto puts = [&] {
    size_t n = 0;
    for (const auto& r : platform_->Storage().Requests()) n += r.method == "PUT";
    return n;
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string name = "up" + std::to_string(sig);
    const size_t before = puts();
    ProcessOptions o = Options();
    o.env["TMPDIR"] = tmp_.path();
    auto r = RunMorvelinAndSignal({"file-item", "create", "--name", name, "--file-path", Path("a.bin")}, o, sig,
                                  [&] { return puts() > before; });
    EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
    auto reports = AccountRequestsWith(R"("file_op":"upload_failed")");
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                            [&](const RecordedRequest& q) { return q.body.find('"' + name + '"') != std::string::npos; }),
              1);
    ExpectNoTemporaryFiles();
  }
}

// A download into something that is not a regular file writes into it: a
// link to /dev/null stays a link, a FIFO a FIFO, a link to the program's
// standard output prints there; and the longest name a folder takes works.
TEST_F(FileItemE2E, DownloadWritesDevicesAndFifosInPlace) {
  WriteFile(Path("a.txt"), "content");
  ASSERT_EQ(Run({"file-item", "create", "--name", "n1", "--file-path", Path("a.txt")}).exitCode, 0);
  fs::create_symlink("/dev/null", Path("null"));
  fs::create_symlink("/proc/self/fd/1", Path("stdout"));
  auto download = [&](const std::string& out) { return Run({"file-item", "download", "--name", "n1", "--out", out}); };
  const std::string done = "File item n1 was successfully downloaded to ";

  auto null = download(Path("null"));
  EXPECT_EQ(null.exitCode, 0) << null.err;
  EXPECT_TRUE(fs::is_symlink(Path("null")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  FifoReader fifo(Path("fifo"));
  auto toFifo = download(Path("fifo"));
  EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
  EXPECT_EQ(fifo.Take(), "content");
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));

  auto toStdout = download(Path("stdout"));
  EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, "content" + done + Path("stdout") + "\n");
  EXPECT_TRUE(fs::is_symlink(Path("stdout")));

  const std::string longest = Path(std::string(255, 'x'));
  auto named = download(longest);
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(ReadAll(longest), "content");
  ExpectNoTemporaryFiles();
}

// The storage location is presigned: its query and user information are
// secrets, and no transfer error shows them.
TEST_F(FileItemE2E, TransferErrorsShowNoPartOfThePresignedLocation) {
  WriteFile(Path("a.txt"), "content");
  ASSERT_EQ(Run({"file-item", "create", "--name", "t1", "--file-path", Path("a.txt")}).exitCode, 0);
  // Nothing listens on port 1.
  platform_->SetStorageLocation("http://user-Tw8Mq3Zk5H:SECRET-Lc6Rv9Xb2J@127.0.0.1:1", "?X-Sig=SIGNATURE-Ny4Hd7Wp3F&token=TOKEN-Bs5Kx2Gm8Q");
  auto up = Run({"file-item", "create", "--name", "t2", "--file-path", Path("a.txt")});
  auto down = Run({"file-item", "download", "--name", "t1", "--out", Path("o.txt")});
  for (const auto& [r, start] : {std::pair{&up, "file upload failed: Put \"http://127.0.0.1:1/blob/items/"},
                                 std::pair{&down, "failed to download file item: Get \"http://127.0.0.1:1/blob/items/"}}) {
    EXPECT_EQ(r->exitCode, 1);
    EXPECT_TRUE(r->err.starts_with(start)) << r->err;
    EXPECT_NE(r->err.find("connect: connection refused"), std::string::npos) << r->err;
    for (const char* secret : {"user-Tw8Mq3Zk5H", "SECRET-Lc6Rv9Xb2J", "X-Sig", "SIGNATURE-Ny4Hd7Wp3F", "TOKEN-Bs5Kx2Gm8Q"})
      EXPECT_EQ(r->err.find(secret), std::string::npos) << r->err;
  }
  EXPECT_FALSE(fs::exists(Path("o.txt")));
  ExpectNoTemporaryFiles();
}

// A file item holds at most 10 MiB: a larger body from the storage is
// refused past that limit and the format's overhead (11231303 bytes), not
// taken into memory whole.
TEST_F(FileItemE2E, DownloadBodyIsBoundByTheItemLimit) {
  WriteFile(Path("a.txt"), "content");
  ASSERT_EQ(Run({"file-item", "create", "--name", "b1", "--file-path", Path("a.txt")}).exitCode, 0);
  ASSERT_TRUE(platform_->SetFileItemBlob("b1", std::string(kLimit + (1 << 20), 'z')));
  WriteFile(Path("out.txt"), "previous");
  auto r = Run({"file-item", "download", "--name", "b1", "--out", Path("out.txt")});
  EXPECT_EQ(r.exitCode, 1);
  // The announced length is over the bound: refused before any of the body
  // is read.
  EXPECT_TRUE(r.err.starts_with("failed to download file item: Get \"")) << r.err;
  EXPECT_TRUE(r.err.ends_with(": Maximum file size exceeded\n")) << r.err;
  EXPECT_EQ(ReadAll(Path("out.txt")), "previous");
  ExpectNoTemporaryFiles();
}

}  // namespace
}  // namespace morvelin::e2e
