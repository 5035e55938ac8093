#include "infra/authentication/subclaims.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "infra/unicode_props/unicode_props.h"
#include "infra/log/log.h"
#include "infra/rbac/rbac.h"
#include "infra/types/text_ops.h"

namespace morvelin::authentication {
namespace {

// Each code point through `map`; bytes that are no UTF-8 stay as they are.
template <class F>
std::string mapCodePoints(std::string_view s, F map) {
  std::string out;
  out.reserve(s.size());
  for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
    if (c < 0) {
      out.append(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      continue;
    }
    char buf[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, map(c));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string lower(std::string_view s) {
  return mapCodePoints(s, [](UChar32 c) { return unicode_props::ToLower(c); });
}
std::string fold(std::string_view s) {
  return mapCodePoints(s, [](UChar32 c) { return unicode_props::FoldCase(c, U_FOLD_CASE_DEFAULT); });
}
bool equalFold(std::string_view a, std::string_view b) { return fold(a) == fold(b); }

// Letters, marks, numbers, punctuation, symbols and spaces.
bool isGraphic(UChar32 c) {
  uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK | U_GC_ZS_MASK;
  return (unicode_props::CategoryMask(c) & mask) != 0;
}

bool hasInvisibleEdge(std::string_view v) {
  if (v.empty()) return false;
  int32_t i = 0, len = static_cast<int32_t>(v.size());
  UChar32 first;
  U8_NEXT(v.data(), i, len, first);
  int32_t j = len;
  const UChar32 last = unicode_props::Utf8Prev(reinterpret_cast<const uint8_t*>(v.data()), 0, &j);
  return first < 0 || last < 0 || !isGraphic(first) || !isGraphic(last);
}

std::vector<std::string> splitOn(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  for (size_t at = 0;;) {
    size_t p = s.find(sep, at);
    out.emplace_back(s.substr(at, p == std::string_view::npos ? std::string_view::npos : p - at));
    if (p == std::string_view::npos) return out;
    at = p + sep.size();
  }
}

bool matchOne(std::string_view pattern, std::string_view value) {
  if (pattern.empty()) return value.empty();
  if (pattern == "*") return true;
  return rbac::WildcardMatch(pattern, value);
}

}  // namespace

bool StrListContains(const std::vector<std::string>& list, const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    std::string lv = lower(v);
    for (const std::string& e : list) {
      if (lower(e) == lv) return true;
    }
  }
  return false;
}

SubClaims splitSubClaimsMapByOROperator(const SubClaims& conditions) {
  SubClaims out;
  for (const auto& [key, list] : conditions) {
    if (list.size() == 1 && list[0].empty()) {
      out[key] = list;
      continue;
    }
    std::vector<std::string>& pieces = out[key];
    for (const std::string& v : list) {
      for (std::string& p : splitOn(v, " OR ")) {
        if (!p.empty()) pieces.push_back(std::move(p));
      }
    }
  }
  return out;
}

bool matchSubClaimsValues(const std::vector<std::string>& patterns, const std::vector<std::string>& values,
                          bool caseSensitive, std::string_view accessId) {
  for (const std::string& pattern : patterns) {
    for (const std::string& value : values) {
      if (hasInvisibleEdge(value)) {
        log::Infof("Note: client sub-claim contains invisible chars. access id - {}, sub-claim value: {}", accessId,
                   value);
      }
      if (caseSensitive) {
        if (pattern == value || matchOne(pattern, value)) return true;
      } else {
        if (equalFold(pattern, value) || matchOne(lower(pattern), lower(value))) return true;
      }
    }
  }
  return false;
}

bool splitAndMatchSubClaims(const std::vector<std::string>& conditions, const std::vector<std::string>& values,
                            bool caseSensitive, std::string_view accessId) {
  for (const std::string& condition : conditions) {
    bool all = true;
    for (const std::string& part : splitOn(condition, " AND ")) {
      std::string_view p = types::textops::TrimSpace(part);
      if (p.empty()) continue;
      if (!matchSubClaimsValues({std::string(p)}, values, caseSensitive, accessId)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

bool IsClientSubClaimsMatchRoleAssoc(const SubClaims& conditions, const SubClaims& client, bool caseSensitive,
                                     std::string_view accessId) {
  for (const auto& [key, conds] : splitSubClaimsMapByOROperator(conditions)) {
    const std::vector<std::string>* values = nullptr;
    if (auto it = client.find(key); it != client.end()) values = &it->second;
    if (values == nullptr && !caseSensitive) {
      for (const auto& [k, v] : client) {
        if (equalFold(k, key)) {
          values = &v;
          break;
        }
      }
    }
    if (values == nullptr) return false;
    if (!splitAndMatchSubClaims(conds, *values, caseSensitive, accessId)) return false;
  }
  return true;
}

std::function<std::vector<std::string>(const std::vector<std::string>&)> GetSplitSubClaimsByDelimitersFunc(
    const std::vector<std::string>& delimiters) {
  std::vector<std::string> delims;
  for (const std::string& d : delimiters) {
    if (!d.empty()) delims.push_back(d);  // an empty delimiter would split nowhere useful
  }
  return [delims](const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const std::string& v : values) {
      if (delims.empty()) {
        out.push_back(v);
        continue;
      }
      std::string piece;
      for (size_t i = 0; i < v.size();) {
        const std::string* hit = nullptr;
        for (const std::string& d : delims) {
          if (v.compare(i, d.size(), d) == 0) {
            hit = &d;
            break;
          }
        }
        if (hit != nullptr) {
          if (!piece.empty()) out.push_back(std::move(piece));
          piece.clear();
          i += hit->size();
        } else {
          piece += v[i++];
        }
      }
      if (!piece.empty()) out.push_back(std::move(piece));
    }
    return out;
  };
}

}  // namespace morvelin::authentication
