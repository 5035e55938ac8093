#include "client/commands/kmip/kmip_steps.h"
#include "core/testing/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>

namespace morvelin::commands {
namespace {

// A fresh folder, removed at the end of the test.
struct Folder {
  std::string path;
  Folder() {
    path = test_env::NewScratchFolder("mv-kmip-files");
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

AnyList Lines(std::initializer_list<const char*> lines) {
  AnyList out;
  for (const char* l : lines) out.push_back(Any::Of(std::string(l)));
  return out;
}

TEST(KmipSteps, ExtractDataReadsTheIdKeyAndCertificateOfATextReply) {
  auto got = kmipExtractData(Lines({"New client successfully created.",
                                    "Client ID: kc-0123456789abcdefABCDEF0123456789x",
                                    "Client Key:", "---BEGIN PRIVATE KEY-----", "KEY", "---END PRIVATE KEY-----",
                                    "Client Certificate:", "---BEGIN CERTIFICATE-----", "CERT",
                                    "---END CERTIFICATE-----"}));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->id, "kc-0123456789abcdefABCDEF0123456789");
  EXPECT_EQ(got->key, "-----BEGIN PRIVATE KEY-----\nKEY\n-----END PRIVATE KEY-----\n");
  EXPECT_EQ(got->certificate, "-----BEGIN CERTIFICATE-----\nCERT\n-----END CERTIFICATE-----\n");
}

TEST(KmipSteps, ExtractDataWithoutAnIdOrAKey) {
  // An id of 31 characters is none.
  auto got = kmipExtractData(Lines({"Client ID: kc-0123456789abcdef0123456789abcde", "-----BEGIN K-----", "k",
                                    "Client Certificate:", "-----BEGIN C-----", "c"}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, "");
  EXPECT_EQ(got->key, "-----BEGIN K-----\nk\n");
  auto none = kmipExtractData(Lines({"a", "b", "c", "d", "e"}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "unexpected gateway reply: no client key before \"Client Certificate:\"");
  AnyList mixed = Lines({"a", "b", "c", "d"});
  mixed.push_back(Any::Of(1.0));
  EXPECT_EQ(kmipGetTextWithCerts(mixed).error().Message(), "unexpected gateway reply: line 5 is not text");
}

TEST(KmipSteps, TimesPrintInTheirOwnZoneWithoutFraction) {
  EXPECT_EQ(kmipTime(ParseRFC3339("2025-03-04T05:06:07.25+02:00").value()), "2025-03-04T05:06:07");
  EXPECT_EQ(kmipTime(ParseRFC3339("1999-12-31T23:59:59Z").value()), "1999-12-31T23:59:59");
}

TEST(KmipSteps, WriteFilesRefusesNamesOutsideTheFolderBeforeWritingAny) {
  Folder dir;
  for (const char* bad : {"../x.key", "/abs.key", "a/../../x.key", ".."}) {
    auto r = kmipWriteFiles(dir.path, {{"ok.cert", "c", "f: {}"}, {bad, "k", "f: {}", 0600}});
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << bad;
  }
  // Names that stay inside: a sub-folder, a dotted name.
  std::filesystem::create_directories(dir.path + "/sub");
  ASSERT_TRUE(kmipWriteFiles(dir.path, {{"sub/a..b.key", "k", "f: {}", 0600}, {"a.cert", "c", "f: {}"}}));
  EXPECT_EQ(std::filesystem::status(dir.path + "/sub/a..b.key").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace morvelin::commands
