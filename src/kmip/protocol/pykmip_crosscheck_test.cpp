// Our tag table, operation codes and enumeration values against those of an
// independent KMIP implementation (python3-pykmip), for every name it knows.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/json.h"
#include "core/testing/skip.h"
#include "kmip/capabilities.h"
#include "kmip/protocol/attribute_table.h"
#include "kmip/protocol/enum_names.h"
#include "kmip/protocol/kmip.h"

namespace morvelin::kmip {
namespace {

using Tables = std::map<std::string, std::map<std::string, int64_t>>;

// Runs the script; an empty result (with the reason) when pykmip is missing.
std::pair<Tables, std::string> PykmipTables() {
  // Error output is merged into the pipe so that a Python traceback ends up in the reason given
  // below. In return, a successful script must print nothing but JSON on either stream.
  const std::string cmd = std::string("/usr/bin/python3 ") + MORVELIN_KMIP_ENUMS_SCRIPT + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return {{}, "cannot run /usr/bin/python3"};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The pipe is read to its end first, so the script cannot block on a full pipe while pclose
  // waits for it to exit.
  const int status = ::pclose(p);
  if (status != 0) return {{}, "python3-pykmip is not usable: " + out};
  Tables t;
  auto ok = json::Unmarshal(out, t);
  // A script that exits with 0 but prints something other than the expected tables also ends up as
  // a reason, not as half-filled tables.
  if (!ok) return {{}, "unreadable output: " + ok.error().Message()};
  return {t, ""};
}

// SetUp runs before each test, so each one starts the script again and compares against its own
// copy of the tables.
class PykmipCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [t, why] = PykmipTables();
    if (!why.empty()) MORVELIN_SKIP_UNLESS_CI(why);
    tables_ = std::move(t);
  }
  // Compares one of our (name, value) pairs; returns whether pykmip knew it.
  bool Check(const std::string& table, std::string_view name, int64_t ours) {
    // An unknown table name creates an empty table here and so reports every name as not known;
    // callers have to check the result or a count to notice it.
    auto& t = tables_[table];
    auto it = t.find(std::string(name));
    if (it == t.end()) return false;
    // A wrong value is recorded as a failure but still returns true: the result says only that the
    // name was found, not that the values agree.
    EXPECT_EQ(it->second, ours) << table << "." << name;
    return true;
  }
  Tables tables_;
};

TEST_F(PykmipCrossCheck, Tags) {
  size_t known = 0;
  // The boolean adds 0 or 1, so known counts the tags found under their own name.
  for (const auto& e : AllTags()) known += Check("Tags", e.name, static_cast<int64_t>(e.tag));
  EXPECT_GE(known, AllTags().size() - 1);  // all but our REQUEST_BATCH_ITEM alias of BATCH_ITEM
  EXPECT_EQ(static_cast<int64_t>(Tag::REQUEST_BATCH_ITEM), tables_["Tags"]["BATCH_ITEM"]);
  // The 48 attribute tags are among them, each distinct.
  std::map<Tag, int> seen;
  // Counting by tag makes duplicates visible: two rows sharing a tag would leave fewer than 48
  // keys in the map.
  for (const auto& row : AttributeTable()) ++seen[row.tag];
  EXPECT_EQ(AttributeTable().size(), 48u);
  EXPECT_EQ(seen.size(), 48u);
}

TEST_F(PykmipCrossCheck, OperationCodes) {
  const auto names = OperationNames();
  // The code is the position plus one, so the first name must be operation 1. Inserting or
  // removing a name in the middle would shift all codes after it. Here each name must also be
  // found.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(Check("Operation", names[i], int64_t(i + 1))) << names[i];
}

TEST_F(PykmipCrossCheck, EnumerationValues) {
  struct Table {
    const char* pykmip;
    std::span<const std::string_view> names;
  } tables[] = {
      {"ObjectType", ObjectTypeNames()},
      {"CryptographicAlgorithm", CryptoAlgorithmNames()},
      {"KeyFormatType", KeyFormatNames()},
      {"KeyCompressionType", KeyCompressionTypeNames()},
  };
  for (const auto& t : tables) {
    size_t known = 0;
    // These lists are numbered from 1 by position as well, but names that pykmip does not have are
    // passed over.
    for (size_t i = 0; i < t.names.size(); ++i) known += Check(t.pykmip, t.names[i], int64_t(i + 1));
    // Without this check a misspelled table name would match nothing and the loop would pass
    // without comparing a single value.
    EXPECT_GT(known, 0u) << t.pykmip;
  }
  // Constants used by name in the code are checked one by one; unlike in the lists above, a name
  // that is not found fails the test.
  struct Named {
    const char* table;
    const char* name;
    uint32_t ours;
  } named[] = {
      {"ObjectType", "SYMMETRIC_KEY", kObjectSymmetricKey},
      {"ObjectType", "PRIVATE_KEY", kObjectPrivateKey},
      {"ObjectType", "PUBLIC_KEY", kObjectPublicKey},
      {"ObjectType", "CERTIFICATE", kObjectCertificate},
      {"ObjectType", "OPAQUE_DATA", kObjectOpaqueData},
      {"CryptographicAlgorithm", "AES", kAlgorithmAES},
      {"CryptographicAlgorithm", "RSA", kAlgorithmRSA},
      {"CryptographicAlgorithm", "EC", kAlgorithmEC},
      {"State", "PRE_ACTIVE", kStatePreActive},
      {"State", "ACTIVE", kStateActive},
      {"LinkType", "REPLACEMENT_OBJECT_LINK", kLinkReplacementObject},
      {"LinkType", "REPLACED_OBJECT_LINK", kLinkReplacedObject},
      {"BlockCipherMode", "NIST_KEY_WRAP", kBlockCipherModeNISTKeyWrap},
      {"NameType", "UNINTERPRETED_TEXT_STRING", kNameUninterpretedTextString},
  };
  for (const auto& n : named) EXPECT_TRUE(Check(n.table, n.name, n.ours)) << n.table << "." << n.name;
}

}  // namespace
}  // namespace morvelin::kmip
