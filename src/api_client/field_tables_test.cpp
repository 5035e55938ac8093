// Each record's declaration against its published field tables: a key
// spelled otherwise, a field of another type or presence, a field missing
// or added, or fields out of order fail here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "api_client/models.h"

namespace morvelin::api_client {
namespace {

struct Table {
  std::string record;
  std::vector<std::string> rows;  // field|key|type|presence
};

std::vector<Table> Published() {
  std::ifstream in(MORVELIN_API_FIELD_TABLES);
  EXPECT_TRUE(in) << MORVELIN_API_FIELD_TABLES;
  std::vector<Table> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("== ")) {
      out.push_back({line.substr(3), {}});
    } else if (!out.empty()) {
      out.back().rows.push_back(line);
    }
  }
  return out;
}

std::vector<std::string> Declared(const RecordTable& t) {
  std::vector<std::string> rows;
  for (const auto& r : *t.rows) {
    rows.push_back(std::string(r.field) + "|" + std::string(r.key) + "|" + r.type + "|" +
                   (r.required ? "required" : "optional"));
  }
  return rows;
}

TEST(ApiFieldTables, DeclarationsMatchPublishedTables) {
  std::map<std::string, std::vector<std::string>> declared;
  for (const auto& t : AllRecordTables()) {
    EXPECT_TRUE(declared.emplace(std::string(t.name), Declared(t)).second) << "declared twice: " << t.name;
  }
  std::set<std::string> covered;
  for (const auto& p : Published()) {
    SCOPED_TRACE(p.record);
    auto it = declared.find(p.record);
    ASSERT_NE(it, declared.end()) << "not declared";
    EXPECT_EQ(it->second, p.rows);
    covered.insert(p.record);
  }
  for (const auto& [name, rows] : declared) EXPECT_TRUE(covered.contains(name)) << "no published table: " << name;
  EXPECT_EQ(declared.size(), 111u);
}

// The spellings that differ from the usual forms are kept as published.
TEST(ApiFieldTables, UnusualSpellingsKept) {
  std::set<std::string> keys;
  for (const auto& t : AllRecordTables()) {
    for (const auto& r : *t.rows) keys.insert(std::string(t.name) + "." + std::string(r.key));
  }
  for (const char* k : {"UpdateItem.ProviderType", "UpdateItem.secure-access-allow-port-forwading",
                        "AuthMethodRoleAssociation.is_sub_claims_case_sensitive"}) {
    EXPECT_TRUE(keys.contains(k)) << k;
  }
}

}  // namespace
}  // namespace morvelin::api_client
