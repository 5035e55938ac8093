// Test helpers: the known-answer fixtures of testdata/pq (JSON arrays of
// flat objects, byte strings in hex).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex::pqtest {

// Wraps one fixture object. The typed getters report a missing or mistyped field through EXPECT,
// which does not stop the test, and then return an empty or zero value, so callers need no null
// checks and one bad field does not hide the others.
class Case {
 public:
  explicit Case(AnyMap m) : m_(std::move(m)) {}
  bool Has(const std::string& k) const { return m_.count(k) > 0; }
  std::string Str(const std::string& k) const {
    auto it = m_.find(k);
    const std::string* s = it == m_.end() ? nullptr : it->second.As<std::string>();
    EXPECT_NE(s, nullptr) << "field " << k;
    return s ? *s : std::string();
  }
  Bytes Hex(const std::string& k) const {
    auto b = HexDecode(Str(k));
    EXPECT_TRUE(b.has_value()) << "field " << k;
    return b ? *b : Bytes();
  }
  bool Bool(const std::string& k) const {
    auto it = m_.find(k);
    const bool* b = it == m_.end() ? nullptr : it->second.As<bool>();
    EXPECT_NE(b, nullptr) << "field " << k;
    return b && *b;
  }
  // Numbers are looked up as double, and the cast drops a fraction.
  int Int(const std::string& k) const {
    auto it = m_.find(k);
    const double* d = it == m_.end() ? nullptr : it->second.As<double>();
    EXPECT_NE(d, nullptr) << "field " << k;
    return d ? static_cast<int>(*d) : 0;
  }
  const AnyMap& Map() const { return m_; }
  // Builds a label from the fields that are present, for example "ML-KEM-768 tcId 5"; an absent
  // field is left out without a failure.
  std::string Id() const {
    std::string id = Has("parameterSet") ? Str("parameterSet") : std::string();
    if (Has("tcId")) id += " tcId " + std::to_string(Int("tcId"));
    return id;
  }

 private:
  AnyMap m_;
};

inline std::vector<Case> LoadCases(const std::string& file) {
  std::ifstream in(std::string(MORVELIN_PQ_VECTORS) + "/" + file);
  // ASSERT macros need a function returning void, so the checks here are EXPECT plus explicit
  // early returns.
  EXPECT_TRUE(in.good()) << file;
  std::stringstream ss;
  ss << in.rdbuf();
  auto any = json::ParseAny(ss.str());
  EXPECT_TRUE(any.has_value()) << file;
  std::vector<Case> out;
  if (!any) return out;
  const AnyList* list = any->As<AnyList>();
  EXPECT_NE(list, nullptr);
  if (list == nullptr) return out;
  // Elements that are not objects are skipped silently; the check below fires only when no case is
  // left.
  for (const Any& a : *list)
    if (const AnyMap* m = a.As<AnyMap>()) out.emplace_back(*m);
  EXPECT_FALSE(out.empty()) << file;
  return out;
}

}  // namespace morvelin::crypto_ex::pqtest
