/*
 * Checks the transfer functions against real files in throwaway folders and, for the HTTP parts,
 * against a fake server with canned replies. Intake comes first, then the gateway and temporary
 * output paths, the refusals of encryption, and the upload and download requests. Error texts are
 * mostly compared whole, so rewording a message in the implementation breaks a test here. Each
 * test builds its own folder and server, but two of them change process-wide state for a while,
 * the working folder and TMPDIR, so the tests must not run side by side in one process.
 */
#include "client/commands/files/file_item_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "client/config/fsutil.h"
#include "client/test_support.h"
#include "fake/fake_server.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::commands {
namespace {

using pki_testing::TempDir;

std::string B64(std::string_view s) {
  return crypto_ex::Base64Encode(crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Masks off the file type bits, leaving the permissions. A failed stat is recorded without
// stopping the test, and the zeroed struct then gives mode 0.
uint32_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Names in the folder other than `keep`.
std::vector<std::string> Others(const TempDir& dir, const std::string& keep) {
  // Temporary files are made beside the output, so an empty result shows that none was left
  // behind. Subfolders are not entered.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename() != keep) names.push_back(e.path().filename());
  return names;
}

// Trimming comes after the last element is taken: "a/ . " gives " . ", which trims to "." and so
// counts as no name. A trailing slash is dropped first, so "dir/x.bin/" still names x.bin.
TEST(EnsureFileName, LastElementTrimmed) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"x.bin", "x.bin"},
      {"/tmp/a/x.bin", "x.bin"},
      {"dir/x.bin/", "x.bin"},
      {"  report.pdf ", "report.pdf"},
      {"", ""},
      {".", ""},
      {"\\", ""},
      {"a/ . ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ensureFileName(c.in), c.want) << c.in;
}

// The rows also fix the order of the checks. The second gives a path and data together in relay
// mode and must get the relay message, not the one about exclusive flags. Blank path or data
// counts as absent, and content that is not required may be missing while the name is kept.
TEST(ResolveFileItemContent, FlagRules) {
  TempDir dir;
  std::string file = dir.Write("x.bin", "hello");
  struct Case {
    bool relay, required;
    std::string path, data, name;
    std::string err;  // empty: success
    std::string wantData, wantName, wantPlain;
  } cases[] = {
      {true, true, file, "", "", "file path is not available in curl context; use file-data and file-name"},
      {true, true, file, B64("a"), "a",
       "file path is not available in curl context; use file-data and file-name"},
      {false, true, file, B64("a"), "a", "file-path and file-data are mutually exclusive"},
      {false, true, " ", " ", "", "file content is required: use file-path or file-data with file-name"},
      {false, false, "", "", "keep", "", "", "keep"},
      {false, true, "", B64("abc"), "", "file-name is required when file-data is provided"},
      {false, true, "", B64("abc"), ".", "file-name is required when file-data is provided"},
      {false, true, "", B64("abc"), "\\", "file-name is required when file-data is provided"},
      {false, true, "", B64("abc"), "some/dir/n.txt", "", B64("abc"), "n.txt"},
      {true, true, "", B64("abc"), "n.txt", "", B64("abc"), "n.txt"},
      {false, true, "", "", "n.txt", "file content is required: use file-path or file-data with file-name"},
      {false, true, "", "!!!", "n.txt", "failed to decode file data: illegal base64 data at input byte 0"},
      {false, true, "", "  ", "n.txt", "file content is required: use file-path or file-data with file-name"},
      // A file's bytes are kept as they are, not encoded.
      {false, true, file, "", "ignored", "", "", "x.bin", "hello"},
  };
  for (const auto& c : cases) {
    // The function rewrites its string arguments in place, so each row works on copies and a fresh
    // FilePlain; the table stays intact for the comparisons.
    std::string path = c.path, data = c.data, name = c.name;
    FilePlain plain;
    auto r = resolveFileItemContent(c.relay, c.required, path, data, name, plain);
    if (!c.err.empty()) {
      ASSERT_FALSE(r) << c.err;
      EXPECT_EQ(r.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(data, c.wantData);
    EXPECT_EQ(name, c.wantName);
    // Rows without a file leave the FilePlain as constructed, which reads as an empty string and
    // so matches their empty wantPlain.
    EXPECT_EQ(*plain.ReadAll(), c.wantPlain);
    EXPECT_TRUE(path.empty() || c.path.empty());
    if (!c.path.empty()) { EXPECT_EQ(path, ""); }
  }
}

TEST(ResolveFileItemContent, SizeLimitsAndPaths) {
  TempDir dir;
  // The limit is inclusive: 10 * 1024 * 1024 = 10485760 bytes pass, and one byte more is refused.
  std::string full = dir.Write("full.bin", std::string(10485760, 'a'));
  std::string over = dir.Write("over.bin", std::string(10485761, 'a'));
  std::string empty = dir.Write("empty.bin", "");
  struct Case {
    std::string path, err;
  } cases[] = {
      {full, ""},
      {over, "file is larger than the allowed limit of 10485760 bytes"},
      {empty, "file size must be greater than zero"},
      {dir.path(), "file path \"" + dir.path() + "\" must point to a file"},
      {dir.path() + "/none",
       "failed to stat " + dir.path() + "/none: stat " + dir.path() + "/none: no such file or directory"},
  };
  for (const auto& c : cases) {
    std::string path = c.path, data, name;
    FilePlain plain;
    auto r = resolveFileItemContent(false, true, path, data, name, plain);
    if (c.err.empty()) {
      ASSERT_TRUE(r) << r.error().Message();
      // Only the first row succeeds, so its name and size can be written out here.
      EXPECT_EQ(name, "full.bin");
      EXPECT_EQ(plain.size(), 10485760u);
      EXPECT_EQ(data, "");
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
  // The limit applies to the decoded bytes. Encoded length alone cannot decide it: 10485760 and
  // 10485761 bytes both take 3495254 groups of four characters, 13981016 in all, and differ only
  // in padding.
  EXPECT_EQ(decodeFileItemPlainData(B64(std::string(10485761, 'a'))).error().Message(),
            "file is larger than the allowed limit of 10485760 bytes");
  EXPECT_EQ(decodeFileItemPlainData("").error().Message(), "file size must be greater than zero");
}

// A file taken at intake is read when it is encrypted: one that has since
// shrunk is an error, never a shorter upload.
TEST(FilePlain, ReadsTheFileAsItWasAtIntake) {
  TempDir dir;
  std::string path = dir.Write("x.bin", "0123456789");
  // Intake empties the path it is given, and the original is needed below to change the file and
  // to build the expected messages.
  std::string p = path, data, name;
  FilePlain plain;
  ASSERT_TRUE(resolveFileItemContent(false, true, p, data, name, plain));
  EXPECT_EQ(plain.size(), 10u);
  uint8_t buf[10];
  auto piece = plain.Piece(3, 4, buf);
  ASSERT_TRUE(piece) << piece.error().Message();
  EXPECT_EQ(crypto_ex::AsString(*piece), "3456");

  // Growing later adds nothing; shrinking fails.
  std::ofstream(path, std::ios::app) << "more";
  // The size stays the 10 bytes seen at intake, so the four appended bytes lie past the end of
  // what is read.
  EXPECT_EQ(*plain.ReadAll(), "0123456789");
  // Five bytes remain. The piece at offset 3 wants bytes 3 to 6 but only 3 and 4 exist, so it
  // fails instead of returning two bytes.
  ASSERT_EQ(::truncate(path.c_str(), 5), 0);
  EXPECT_EQ(plain.Piece(3, 4, buf).error().Message(), "failed to read " + path + ": unexpected EOF");
  EXPECT_EQ(plain.ReadAll().error().Message(), "failed to read " + path + ": unexpected EOF");

  // Held bytes are given as views of themselves.
  FilePlain held(std::string("abcdef"));
  // No buffer is needed for held bytes, hence the null; the view is usable only while `held` keeps
  // them.
  EXPECT_EQ(crypto_ex::AsString(*held.Piece(2, 3, nullptr)), "cde");
}

TEST(GatewayFileItemValueFromPlainBytes, NeedsContentAndName) {
  crypto_ex::Bytes one{'z'};
  EXPECT_EQ(gatewayFileItemValueFromPlainBytes({}, "a").error().Message(),
            "file size must be greater than zero");
  EXPECT_EQ(gatewayFileItemValueFromPlainBytes(one, " . ").error().Message(), "file name is required");
  auto v = gatewayFileItemValueFromPlainBytes(one, "d/a.txt");
  ASSERT_TRUE(v);
  // 'z' is 0x7a, bits 01111010: the first six give 30 ('e'), the last two padded with zeros give
  // 32 ('g'), then two padding signs. The size below counts the one plain byte, not these four
  // characters.
  EXPECT_EQ(v->value, "eg==");
  EXPECT_EQ(v->fileName, "a.txt");
  EXPECT_EQ(v->size, 1);
}

TEST(WriteGatewayFileItemValue, ReplacesTheOutputOwnerOnly) {
  TempDir dir;
  std::string out = dir.Write("y.bin", "old content");
  // A wider mode on the old file shows that the result takes its 0600 from the temporary file
  // renamed over it, not from the file it replaces.
  ASSERT_EQ(::chmod(out.c_str(), 0644), 0);
  // The space and newline around the value must be trimmed before decoding.
  ASSERT_TRUE(writeGatewayFileItemValue(out, " " + B64("new bytes") + "\n"));
  EXPECT_EQ(*config::ReadFile(out), "new bytes");
  EXPECT_EQ(ModeOf(out), 0600u);
  EXPECT_TRUE(Others(dir, "y.bin").empty());

  // An empty value is an empty file.
  ASSERT_TRUE(writeGatewayFileItemValue(out, ""));
  EXPECT_EQ(*config::ReadFile(out), "");
}

TEST(WriteGatewayFileItemValue, FailureLeavesTheOutputAlone) {
  TempDir dir;
  std::string out = dir.Write("y.bin", "old content");
  auto bad = writeGatewayFileItemValue(out, "not base64!");
  ASSERT_FALSE(bad);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the decoder's own detail open.
  EXPECT_EQ(bad.error().Message().rfind("failed to decode gateway file item value: ", 0), 0u)
      << bad.error().Message();
  EXPECT_EQ(*config::ReadFile(out), "old content");
  EXPECT_TRUE(Others(dir, "y.bin").empty());

  // The parent folder does not exist and is not created for the caller; the message shows the name
  // pattern with its star, not a generated name.
  std::string missing = dir.path() + "/none/y.bin";
  auto nodir = writeGatewayFileItemValue(missing, B64("x"));
  ASSERT_FALSE(nodir);
  EXPECT_EQ(nodir.error().Message(), "failed to create temporary output file: createtemp " + dir.path() +
                                         "/none/y.bin.morvelin-tmp-*.tmp: no such file or directory");
}

TEST(TempOutputFile, DroppedWithoutCommitLeavesNothing) {
  TempDir dir;
  std::string out = dir.Write("y.bin", "old content");
  {
    // The inner block ends the life of `tmp` before the checks: with no Commit, its destruction
    // must remove the partly written file.
    auto tmp = TempOutputFile::Create(out);
    ASSERT_TRUE(tmp);
    EXPECT_EQ(ModeOf(tmp->path()), 0600u);
    EXPECT_EQ(std::filesystem::path(tmp->path()).filename().string().rfind("y.bin.", 0), 0u);
    EXPECT_TRUE(tmp->path().ends_with(".tmp"));
    crypto_ex::Bytes part{'p', 'a', 'r', 't'};
    ASSERT_TRUE(tmp->Write(part));
  }
  EXPECT_EQ(*config::ReadFile(out), "old content");
  EXPECT_TRUE(Others(dir, "y.bin").empty());

  // A relative output path: the temporary file sits in the working folder.
  auto cwd = std::filesystem::current_path();
  // The output name has no folder part here, so the temporary file's place has to come from the
  // working folder, which is put back before the result is read.
  std::filesystem::current_path(dir.path());
  ASSERT_TRUE(writeGatewayFileItemValue("rel.bin", B64("r")));
  std::filesystem::current_path(cwd);
  EXPECT_EQ(*config::ReadFile(dir.path() + "/rel.bin"), "r");
}

// Refusals come before any temporary file exists.
TEST(EncryptPlainBytesToTempFile, RefusesWithoutLeavingAFile) {
  TempDir tmp;
  const char* saved = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may not survive the setenv that follows.
  std::string savedText = saved ? saved : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  client::testing::FakeClient c;
  // Credentials are null in all three calls, so getting the size messages first shows that size is
  // checked before credentials. One byte of content is enough to reach the credentials check.
  EXPECT_EQ(encryptPlainBytesToTempFile(c, nullptr, FilePlain(), "k").error().Message(),
            "file size must be greater than zero");
  EXPECT_EQ(encryptPlainBytesToTempFile(c, nullptr, FilePlain(std::string(10485761, 'a')), "k").error().Message(),
            "file is larger than the allowed limit of 10485760 bytes");
  EXPECT_EQ(encryptPlainBytesToTempFile(c, nullptr, FilePlain("a"), "k").error().Message(),
            "missing upload credentials");
  // An unset variable and an empty one are different, so the variable is removed if it was not
  // there before.
  if (saved)
    ::setenv("TMPDIR", savedText.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(UploadEncryptedFile, SendsOnlyTheRequiredHeaders) {
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  TempDir dir;
  std::string blob = dir.Write("b.enc", "ciphertext bytes");
  srv->Route("PUT", "/store/ok", [](const fake::RecordedRequest&) {
    fake::Reply r;
    // The padding around the ETag must go, while the quotes belong to the value and stay.
    r.headers = {{"ETag", " \"e-1\" "}};
    return r;
  });
  // Header names are given in mixed case and one value is empty, to show canonical spelling and
  // the dropping of empty ones. The 16 is the length of "ciphertext bytes" (10 + 1 + 5).
  auto etag = uploadEncryptedFile(
      http_ex::CancelContext::Background(), srv->BaseUrl() + "/store/ok",
      {{"x-blob-type", "Block"}, {"content-type", "application/octet-stream"}, {"X-Empty", ""}}, blob, 16);
  ASSERT_TRUE(etag) << etag.error().Message();
  EXPECT_EQ(*etag, "\"e-1\"");
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, "ciphertext bytes");
  EXPECT_EQ(reqs[0].Header("Content-Length"), "16");
  EXPECT_EQ(reqs[0].HeaderValues("X-Blob-Type"), std::vector<std::string>{"Block"});
  EXPECT_EQ(reqs[0].HeaderValues("Content-Type"), std::vector<std::string>{"application/octet-stream"});
  EXPECT_FALSE(reqs[0].HasHeader("X-Empty"));
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
  // Compares names as the server recorded them, so the lower-case spelling from the map must not
  // reach it.
  for (const auto& [name, value] : reqs[0].headers) EXPECT_NE(name, "x-blob-type");
}

TEST(UploadEncryptedFile, Failures) {
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  TempDir dir;
  std::string blob = dir.Write("b.enc", "c");
  srv->Route("PUT", "/denied", fake::Reply::Json(403, "  <Error>AccessDenied</Error>\n"));
  // A success without an ETag is not an error; the caller gets an empty string.
  srv->Route("PUT", "/no-etag", fake::Reply::Json(200, ""));
  auto ctx = http_ex::CancelContext::Background();
  auto denied = uploadEncryptedFile(ctx, srv->BaseUrl() + "/denied", {}, blob, 1);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().Message(), "file upload failed: <Error>AccessDenied</Error>");
  auto none = uploadEncryptedFile(ctx, srv->BaseUrl() + "/no-etag", {}, blob, 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");
  // The route would answer 200, so this failure can come only from opening the local file.
  auto missing = uploadEncryptedFile(ctx, srv->BaseUrl() + "/no-etag", {}, dir.path() + "/gone.enc", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "failed to open encrypted file: open " + dir.path() + "/gone.enc: no such file or directory");
}

TEST(DownloadEncryptedBlob, BodyOrTheStoragesMessage) {
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  // The body starts with a control byte and must come back unchanged, whereas the error body below
  // is trimmed before it goes into the message.
  srv->Route("GET", "/blob", fake::Reply::Json(200, "\x01stored"));
  srv->Route("GET", "/expired", fake::Reply::Json(403, " link expired \n"));
  auto ctx = http_ex::CancelContext::Background();
  auto got = downloadEncryptedBlob(ctx, srv->BaseUrl() + "/blob");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->body, "\x01stored");
  auto expired = downloadEncryptedBlob(ctx, srv->BaseUrl() + "/expired");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Message(), "failed to download file item: link expired");
}

}  // namespace
}  // namespace morvelin::commands
