#include "client/relayed_values.h"

#include <algorithm>
#include <vector>

#include "client/handed_over.h"
#include "core/json.h"

namespace morvelin::client {

namespace {

using json::View;
using Member = std::optional<View>;

// The member of a values record for `name`, as a cached answer finds it:
// as given, else with its leading "/" removed or added.
Member valueOfName(const View& values, const std::string& name) {
  for (const std::string& key : {name, name.starts_with('/') ? name.substr(1) : "/" + name}) {
    if (auto found = values.Member(key)) return found;
  }
  return std::nullopt;
}

// The names a values record's "errors" member reports as failed: a record
// of names to messages, or a text that holds one (as the platform client
// writes it beside the values it read).
class ReportedFailures {
 public:
  explicit ReportedFailures(const View& values) {
    const Member errors = values.Member("errors");
    if (!errors) return;
    if (errors->form() == View::Form::Object) {
      failed_ = *errors;
      return;
    }
    const std::string* text = errors->Text();
    if (text == nullptr) return;
    auto parsed = json::ParseAny(*text);
    if (!parsed || parsed->As<AnyMap>() == nullptr) return;
    parsedText_ = std::move(*parsed);
    failed_ = View::Of(parsedText_);
  }
  bool Names(const std::string& name) const { return failed_ && valueOfName(*failed_, name).has_value(); }

 private:
  Any parsedText_;  // what failed_ reads, when the member was a text
  Member failed_;
};

// A version number as a values record of versions keys it: decimal digits,
// no leading zero, within a signed 32-bit number.
bool versionKey(std::string_view key) {
  if (key.empty() || key.size() > 10 || key.front() == '0') return false;
  if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return key.size() < 10 || key <= "2147483647";
}

}  // namespace

bool HoldsValuesOfNames(const std::optional<View>& values, std::span<const std::string> names) {
  if (!values || values->form() != View::Form::Object || values->Size() == 0) return false;
  if (names.empty()) return true;
  const ReportedFailures failures(*values);
  bool anyValue = false;
  for (const std::string& name : names) {
    const Member value = valueOfName(*values, name);
    if (value && !value->IsNull()) {
      anyValue = true;
      continue;
    }
    // A name read as failed travels beside the values of the others; one
    // without a value, and not reported, is a reply that lost it.
    if (value || !failures.Names(name)) return false;
  }
  return anyValue;
}

bool HoldsValuesOfVersions(const std::optional<View>& values) {
  if (!values || values->form() != View::Form::Object || values->Size() == 0) return false;
  const auto members = values->Members();
  return std::all_of(members.begin(), members.end(),
                     [](const auto& m) { return versionKey(m.first) && !m.second.IsNull(); });
}

Result<void> CheckRelayedValues(std::string_view path, const ValueReader& reader, const Any& response) {
  const std::vector<std::string> names = reader.NamesAsked();
  if (reader.VersionAsked() < 0 && names.size() == 1) {
    const View form = View::Of(response);
    if (!form.IsNull() && HoldsValuesOfVersions(form)) return {};
  }
  return CheckHandedOver(path, response, false, names);
}

}  // namespace morvelin::client
