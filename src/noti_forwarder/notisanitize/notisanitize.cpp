/*
 * Escapes user-written text in event payloads for chat markup and renders payloads as indented
 * JSON. SanitizeCommentForMrkdwn chooses between the typed access request and a generic map, and
 * both routes end in MrkdwnEscape, which decodes the text character by character and writes it
 * again. Inputs are not modified: changes go into copies. Escaping must run once per text, because
 * a second pass would turn "&lt;" into "&amp;lt;".
 */
#include "noti_forwarder/notisanitize/notisanitize.h"

#include "core/json.h"

namespace morvelin::noti_forwarder::notisanitize {

namespace {

// Reads one UTF-8 character at `i`; an invalid sequence reads as U+FFFD and
// advances one byte.
char32_t NextRune(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte gives the length and the top bits; min is the smallest value that needs that
  // length. For C3 A9, r starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
  int len = 0;
  char32_t r = 0;
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2, r = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, r = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, r = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // Must come before the loop, which reads up to len - 1 bytes ahead. A text ending in E2 9C gives
  // two U+FFFD, one for each byte.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      // Skipping just the lead byte matters: in E2 followed by "<", the "<" is read next as its
      // own character and still gets escaped.
      ++i;
      return 0xFFFD;
    }
    r = (r << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms, values past U+10FFFF and surrogates. C0 BC decodes to 0x3C, below min
  // 0x80, so it does not pass as a "<".
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return r;
}

// Expects a value NextRune can return; it does no range check itself. U+FFFD is written as EF BF
// BD.
void AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// The claims of a map payload: a map whose keys and whose lists' texts are
// escaped. Returns nothing when nothing changed (or the value is no map).
std::optional<Any> SanitizeClaimsAny(const Any& value) {
  const auto* m = value.As<AnyMap>();
  if (m == nullptr) return std::nullopt;
  AnyMap out;
  bool changed = false;
  for (const auto& [key, v] : *m) {
    // Keys that become equal once escaped, such as "a" and "a`", share one entry, and the one
    // visited later stays.
    std::string k = MrkdwnEscape(key);
    if (k != key) changed = true;
    if (const auto* list = v.As<AnyList>()) {
      AnyList copy;
      copy.reserve(list->size());
      for (const auto& elem : *list) {
        if (const auto* s = elem.As<std::string>()) {
          std::string e = MrkdwnEscape(*s);
          if (e != *s) changed = true;
          copy.push_back(Any::Of(std::move(e)));
        } else {
          copy.push_back(elem);
        }
      }
      out[std::move(k)] = Any::Of(std::move(copy));
    } else {
      out[std::move(k)] = v;
    }
  }
  if (!changed) return std::nullopt;
  return Any::Of(std::move(out));
}

// `in` must be the map held by `payload`. The copy is made at the first real change, and lookups
// keep reading `in`, so writing to the copy does not disturb them.
Any SanitizeMapPayload(const Any& payload, const AnyMap& in) {
  std::optional<AnyMap> copy;
  for (const char* key : {"comment", "userName"}) {
    auto it = in.find(key);
    if (it == in.end()) continue;
    const auto* s = it->second.As<std::string>();
    if (s == nullptr || s->empty()) continue;
    std::string escaped = MrkdwnEscape(*s);
    if (escaped == *s) continue;
    if (!copy) copy = in;
    (*copy)[key] = Any::Of(std::move(escaped));
  }
  if (auto it = in.find("client_sub_claims"); it != in.end()) {
    if (auto claims = SanitizeClaimsAny(it->second)) {
      if (!copy) copy = in;
      (*copy)["client_sub_claims"] = std::move(*claims);
    }
  }
  // Without a change the original value is returned, with its map not copied.
  return copy ? Any::Of(std::move(*copy)) : payload;
}

}  // namespace

// Example: "R&D `<x>`" becomes "R&amp;D &lt;x&gt;". Invalid UTF-8 comes out as U+FFFD, so the
// result is valid UTF-8.
std::string MrkdwnEscape(std::string_view text) {
  if (text.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    const char32_t r = NextRune(text, i);
    switch (r) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Dropped, since a backtick would open or close a code span in the message.
      case '`':
        break;
      case '\t':
      case '\n':
        out += static_cast<char>(r);
        break;
      default:
        // Tab and newline were handled above; the other control characters below 32 and DEL are
        // dropped, carriage return among them.
        if (r < 32 || r == 127) break;
        AppendRune(out, r);
    }
  }
  return out;
}

SubClaims SanitizeClientSubClaims(const SubClaims& claims) {
  // Absent and empty claims are returned as they came, so the two stay distinct.
  if (!claims || claims->empty()) return claims;
  SubClaims out;
  out.emplace();
  for (const auto& [key, list] : *claims) {
    std::vector<std::string> escaped;
    // An absent list comes out as an empty one under its escaped key.
    if (list) {
      escaped.reserve(list->size());
      for (const auto& text : *list) escaped.push_back(MrkdwnEscape(text));
    }
    (*out)[MrkdwnEscape(key)] = std::move(escaped);
  }
  return out;
}

Any SanitizeCommentForMrkdwn(const Any& payload) {
  if (const auto* r = payload.As<RequestAccessPayload>()) {
    // The fields not reassigned below keep their values from the original record.
    RequestAccessPayload copy = *r;
    copy.UserName = MrkdwnEscape(r->UserName);
    copy.Comment = MrkdwnEscape(r->Comment);
    copy.ClientSubClaims = SanitizeClientSubClaims(r->ClientSubClaims);
    return Any::Of(std::move(copy));
  }
  if (const auto* m = payload.As<AnyMap>()) return SanitizeMapPayload(payload, *m);
  return payload;
}

// Indents with one tab per level; a payload that cannot be marshalled gives nullopt, and the error
// text is dropped.
std::optional<std::string> IndentPayload(const Any& payload) {
  auto text = json::MarshalIndent(payload, "", "\t");
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace morvelin::noti_forwarder::notisanitize
