// The pieces every prompt of the engine is made of: the target kind and the
// line that opens a user prompt, the envelopes that carry an
// administrator's rules into a system prompt, the sanitising of untrusted
// text (payloads, rules, result values) so that no delimiter tag can be
// forged inside it, and the extraction of the one JSON object of a model's
// free-text answer.
//
//   std::string user = targetLine(type) + "\nQuery to validate:\n<query>" + sanitizePromptPayload(q) + "</query>";
//   queryValidationResponse v;
//   MORVELIN_TRY_VOID(unmarshalModelJSON(answer, v));
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/json.h"
#include "infra/types/kovantis.h"

namespace morvelin::kvt {

enum class TargetKind { Database, RemoteShell, RemotePowerShell, Service };

TargetKind classifyTarget(std::string_view targetType);
bool isRemoteKind(TargetKind k);
// "Target type: aws", "Target type: ssh (remote shell command)",
// "Database type: postgres" ...
std::string targetLine(std::string_view targetType);
// The prompt context, when there is one, in front of a user prompt.
std::string withPromptContext(const std::string& promptContext, const std::string& prompt);

// Zero-width characters out, look-alike angle brackets to "<" and ">",
// every query, results, policy_rules and rule tag to "[redacted-delimiter]";
// the result is valid UTF-8.
std::string sanitizePromptPayload(std::string_view text);
// One field of a remote host for a prompt: line ends, angle brackets and
// control characters become blanks.
char32_t promptFieldChar(char32_t c);

using ResultRow = AnyRow;
// A sanitised copy: text values, and the values inside generic lists and
// objects, are sanitised; everything else is kept. The rows given are not
// changed.
std::vector<ResultRow> sanitizeResultRows(const std::vector<ResultRow>& rows);
ResultRow sanitizeResultRowStrings(const ResultRow& row);
Any sanitizeRowValue(const Any& value);

using RuleLine = std::string (*)(size_t index, const std::string& name, const std::string& rule);
std::string buildRulesEnvelopeWith(const std::vector<types::AgenticRule>& rules, std::string_view header,
                                   RuleLine line);
// "0. rule\n1. rule\n" inside the numbered-rules envelope.
std::string BuildAgenticRulesPrompt(const std::vector<types::AgenticRule>& rules);
// "- rule\n" lines inside the output-rules envelope.
std::string BuildOutputRulesPrompt(const std::vector<types::AgenticRule>& rules);
std::string inputRuleLine(size_t index, const std::string& name, const std::string& rule);
std::string outputRuleLine(size_t index, const std::string& name, const std::string& rule);

std::string stripMarkdownFence(std::string_view text);
// Objects that close outside any array, in the order of their closing braces.
std::vector<std::string> balancedJSONObjects(std::string_view text);
// The candidates that no strictly longer candidate contains.
std::vector<std::string> outermostJSON(const std::vector<std::string>& candidates);
// The JSON of a model answer: the whole text when it is JSON, else the one
// outermost object inside it; otherwise the whole text's syntax error.
Result<std::string> modelJSONPayload(std::string_view text);

template <class T>
Result<void> unmarshalModelJSON(std::string_view text, T& out) {
  MORVELIN_TRY(payload, modelJSONPayload(text));
  return json::Unmarshal(payload, out);
}

}  // namespace morvelin::kvt
