#include "infra/types/ai_insights.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/any.h"
#include "core/json.h"
#include "infra/types/raw_message.h"
#include "infra/types/text_ops.h"

namespace morvelin::types {
namespace {

// The text of the reader's error for a JSON value that is no input item.
constexpr std::string_view kNotAnItem = "apijson: was not able to coerce type as union";

constexpr std::array<std::string_view, 4> kInputPartTypes = {"input_text", "input_image", "input_file",
                                                             "input_audio"};

const std::string* StringOf(const AnyMap& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second.As<std::string>();
}

bool IsInputPart(const Any& part) {
  const auto* m = part.As<AnyMap>();
  if (m == nullptr) return false;
  const std::string* type = StringOf(*m, "type");
  return type != nullptr &&
         std::find(kInputPartTypes.begin(), kInputPartTypes.end(), *type) != kInputPartTypes.end();
}

// The text of an output message's first part when it is an output text.
std::string FirstOutputText(const AnyList& parts) {
  if (parts.empty()) return "";
  const auto* first = parts.front().As<AnyMap>();
  if (first == nullptr) return "";
  const std::string* type = StringOf(*first, "type");
  const std::string* text = StringOf(*first, "text");
  if (type == nullptr || *type != "output_text" || text == nullptr) return "";
  return *text;
}

}  // namespace

ResponseInputItem ResponseInputItem::EasyMessage(std::string_view role, std::string_view text) {
  ResponseInputItem item;
  item.kind = Kind::EasyInputMessage;
  item.type = "message";
  item.role = std::string(role);
  item.content = json::QuoteString(text);
  return item;
}

Result<ResponseInputItem> ResponseInputItem::Read(std::string_view text) {
  std::string_view trimmed = textops::TrimSpace(text);
  if (trimmed.empty() || trimmed == "{}" || trimmed == "null") return ResponseInputItem{};
  MORVELIN_TRY(value, json::ParseAny(text));
  const auto* obj = value.As<AnyMap>();
  if (obj == nullptr) return Fail(Errorf("{}", kNotAnItem));

  ResponseInputItem item;
  item.raw = std::string(text);
  const std::string* type = StringOf(*obj, "type");
  if (type != nullptr) item.type = *type;
  if (type != nullptr && *type != "message") {
    item.kind = Kind::Other;
    return item;
  }
  const std::string* role = StringOf(*obj, "role");
  auto content = obj->find("content");
  if (type == nullptr && role == nullptr && content == obj->end()) return Fail(Errorf("{}", kNotAnItem));
  if (role != nullptr) item.role = *role;
  item.kind = Kind::EasyInputMessage;
  if (content == obj->end()) return item;
  if (content->second.As<std::string>() != nullptr) {
    MORVELIN_TRY(c, json::Marshal(content->second));
    item.content = std::move(c);
    return item;
  }
  const auto* parts = content->second.As<AnyList>();
  if (parts == nullptr) return item;
  if (std::all_of(parts->begin(), parts->end(), IsInputPart)) {
    MORVELIN_TRY(c, json::Marshal(content->second));
    item.content = std::move(c);
    return item;
  }
  // Not a list of input parts: an assistant reply stored in this form is an
  // output message whose first part is a non-empty output text.
  std::string out = FirstOutputText(*parts);
  if (!out.empty()) {
    item.kind = Kind::OutputMessage;
    item.outputText = std::move(out);
  }
  return item;
}

Result<std::string> ResponseInputItem::MarshalJSON() const {
  if (!raw.empty()) return raw;
  switch (kind) {
    case Kind::Empty:
      return std::string("null");
    case Kind::EasyInputMessage: {
      std::string out = "{";
      if (!content.empty()) out += "\"content\":" + content + ",";
      out += "\"role\":" + json::QuoteString(role);
      if (!type.empty()) out += ",\"type\":" + json::QuoteString(type);
      return out + "}";
    }
    case Kind::OutputMessage:
      return "{\"content\":[{\"text\":" + json::QuoteString(outputText) +
             ",\"type\":\"output_text\"}],\"role\":" + json::QuoteString(role) + ",\"type\":\"message\"}";
    case Kind::Other:
      break;
  }
  return Fail("cannot write an input item of type {}", type);
}

std::vector<StorageMessage> ConvertLegacyItems(const std::vector<ResponseInputItem>& items) {
  std::vector<StorageMessage> out;
  for (const ResponseInputItem& item : items) {
    if (item.type != "message") continue;
    std::string text;
    if (item.kind == ResponseInputItem::Kind::EasyInputMessage && !item.content.empty()) {
      std::string s;
      text = json::Unmarshal(item.content, s) ? s : item.content;
    } else if (item.kind == ResponseInputItem::Kind::OutputMessage) {
      text = item.outputText;
    }
    if (text.empty()) continue;
    out.push_back(StorageMessage{item.role, text});
  }
  return out;
}

Result<std::string> StorageAIInsights::MarshalJSON() const {
  std::vector<ResponseInputItem> built;
  const std::vector<ResponseInputItem>* items = &AIInsights;
  if (AIInsights.empty() && !Messages.empty()) {
    for (const StorageMessage& m : Messages) {
      if (!m.Content.empty()) built.push_back(ResponseInputItem::EasyMessage(m.Role, m.Content));
    }
    items = &built;
  }
  std::string out = "{";
  if (!items->empty()) {
    out += "\"ai_insights\":[";
    for (size_t i = 0; i < items->size(); ++i) {
      MORVELIN_TRY(item, (*items)[i].MarshalJSON());
      MORVELIN_TRY(compact, json::Compact(item));
      if (i > 0) out += ',';
      out += compact;
    }
    out += ']';
  }
  if (!Messages.empty()) {
    MORVELIN_TRY(messages, json::Marshal(Messages));
    if (out.size() > 1) out += ',';
    out += "\"messages\":" + messages;
  }
  return out + "}";
}

Result<void> StorageAIInsights::UnmarshalJSON(std::string_view data) {
  std::map<std::string, RawMessage> fields;
  MORVELIN_TRY_VOID(json::Unmarshal(data, fields));
  if (auto it = fields.find("messages"); it != fields.end()) {
    std::vector<StorageMessage> messages;
    auto r = json::Unmarshal(it->second.text, messages);
    if (!r) return Fail(Wrapf(r.error(), "unmarshal messages: {}"));
    Messages = std::move(messages);
  }
  AIInsights.clear();
  auto it = fields.find("ai_insights");
  if (it == fields.end()) return {};
  std::vector<RawMessage> elements;
  MORVELIN_TRY_VOID(json::Unmarshal(it->second.text, elements));
  for (const RawMessage& e : elements) {
    MORVELIN_TRY(item, ResponseInputItem::Read(e.text));
    AIInsights.push_back(std::move(item));
  }
  return {};
}

std::vector<StorageMessage> GetMessages(const StorageAIInsights* s) {
  if (s == nullptr) return {};
  if (!s->Messages.empty()) return s->Messages;
  if (!s->AIInsights.empty()) return ConvertLegacyItems(s->AIInsights);
  return {};
}

bool HasLegacyOnly(const StorageAIInsights* s) {
  return s != nullptr && s->Messages.empty() && !s->AIInsights.empty();
}

}  // namespace morvelin::types
