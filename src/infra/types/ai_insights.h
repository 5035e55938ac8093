// A stored AI-insights conversation. It exists in two forms: the current one,
// a list of messages with a role and a text, and an earlier one, a list of
// input items of the Responses API in that API's JSON form. The record writes
// both forms and reads whichever it finds, so readers of either keep working.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/types/account_details.h"

namespace morvelin::types {

// One Responses API input item. The kinds that matter here are the easy
// input message (a role and a content that is a text or a list of parts)
// and the assistant output message (a list of output parts, the first of
// which may be an output text); any other item is kept as it was read.
struct ResponseInputItem {
  enum class Kind { Empty, EasyInputMessage, OutputMessage, Other };
  Kind kind = Kind::Empty;
  std::string type;        // the item's "type"; "" when it has none
  std::string role;        // of a message
  std::string content;     // of an easy input message: the JSON of its content ("" when it has none)
  std::string outputText;  // of an output message: the text of its first part
  std::string raw;         // the item's JSON as read ("" for a built item)

  // An easy input message of type "message" with a text content.
  static ResponseInputItem EasyMessage(std::string_view role, std::string_view text);
  // Reads one item from its JSON text. "{}", null or nothing give an empty
  // item; a text that is no input item fails.
  static Result<ResponseInputItem> Read(std::string_view json);
  // The item in the API's JSON form (null for an empty item).
  Result<std::string> MarshalJSON() const;
};

// The messages of the earlier form: each message item with a text.
std::vector<StorageMessage> ConvertLegacyItems(const std::vector<ResponseInputItem>& items);

struct StorageAIInsights {
  std::vector<ResponseInputItem> AIInsights;  // "ai_insights", the earlier form
  std::vector<StorageMessage> Messages;       // "messages", the current form

  // {"ai_insights": [...], "messages": [...]}, each written when not empty;
  // without an earlier form, one is built from the messages.
  Result<std::string> MarshalJSON() const;
  // Reads "messages" when present and the items of "ai_insights"; stops at
  // the first item that cannot be read.
  Result<void> UnmarshalJSON(std::string_view data);
  bool IsZero() const { return AIInsights.empty() && Messages.empty(); }
};

// Messages when there are any, else the converted earlier form; an absent
// record has none.
std::vector<StorageMessage> GetMessages(const StorageAIInsights* s);
// Only the earlier form is there.
bool HasLegacyOnly(const StorageAIInsights* s);

}  // namespace morvelin::types
