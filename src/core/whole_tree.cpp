#include "core/whole_tree.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "core/received_text.h"
#include "core/strconv.h"

namespace morvelin::whole_tree {

namespace {

// White_Space (PropList-15.0.0), Default_Ignorable_Code_Point
// (DerivedCoreProperties-15.0.0), the general categories Cc, Cf and Zs
// (UnicodeData-15.0.0) and the blank pattern U+2800, as ranges of code
// points in ascending order, first and last included.
constexpr std::pair<char32_t, char32_t> kShowNothing[] = {
    {0x0000, 0x0020},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x206F},   {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// What a segment (the text between two "/") is once its blanks and
// invisible characters are gone: nothing ("" or "."), a step up (".."), or a
// name (anything else, "..." included).
enum class Segment { kNothing, kUp, kName };

Segment segmentOf(std::string_view segment) {
  size_t dots = 0;
  for (size_t i = 0; i < segment.size();) {
    size_t n = 0;
    const char32_t c = strconv::DecodeRune(segment.substr(i), &n);
    if (n == 1 && c == strconv::kRuneError) return Segment::kName;  // a byte that is no character
    if (c == '.') {
      if (++dots > 2) return Segment::kName;
    } else if (!IsBlankOrInvisible(c)) {
      return Segment::kName;
    }
    i += n;
  }
  return dots == 2 ? Segment::kUp : Segment::kNothing;
}

}  // namespace

bool IsBlankOrInvisible(char32_t c) {
  const auto* it = std::upper_bound(std::begin(kShowNothing), std::end(kShowNothing), c,
                                    [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
  if (it == std::begin(kShowNothing)) return false;
  --it;
  return c <= it->second;
}

bool NamesEverything(std::string_view path) {
  // The depth below the root of the path cleaned so far: a name goes one
  // down, a step up one up (none above the root), nothing stays.
  size_t depth = 0;
  size_t begin = 0;
  while (true) {
    const size_t slash = path.find('/', begin);
    const std::string_view segment = path.substr(begin, slash == std::string_view::npos ? path.size() - begin
                                                                                          : slash - begin);
    switch (segmentOf(segment)) {
      case Segment::kName:
        ++depth;
        break;
      case Segment::kUp:
        if (depth > 0) --depth;
        break;
      case Segment::kNothing:
        break;
    }
    if (slash == std::string_view::npos) return depth == 0;
    begin = slash + 1;
  }
}

bool IsBlank(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = 0;
    const char32_t c = strconv::DecodeRune(text.substr(i), &n);
    if (n == 1 && c == strconv::kRuneError) return false;  // a byte that is no character
    if (!IsBlankOrInvisible(c)) return false;
    i += n;
  }
  return true;
}

Error Refusal(std::string_view operation, std::string_view field, std::string_view path) {
  return Error::WithPayload(
      fmt::format("{}: {} {} names everything of its kind; nothing was sent", operation, field, QuoteReceived(path)),
      WholeTreeRefused{std::string(field)});
}

Result<void> RefuseWholeTree(std::string_view operation, std::initializer_list<NamedPath> paths) {
  for (const NamedPath& p : paths) {
    if (p.destination) {
      if (!IsBlank(p.path)) continue;
      return Fail(Error::WithPayload(fmt::format("{}: {} {} is empty or blank: it names no folder; nothing was sent",
                                                 operation, p.field, QuoteReceived(p.path)),
                                     WholeTreeRefused{std::string(p.field)}));
    }
    if (NamesEverything(p.path)) return Fail(Refusal(operation, p.field, p.path));
  }
  return {};
}

}  // namespace morvelin::whole_tree
