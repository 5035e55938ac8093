// Flags from argument records: building a flag set and applying defaults.
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "cli/expr.h"
#include "cli/flags.h"
#include "core/gofmt.h"
#include "core/whole_tree.h"

namespace morvelin::cli {

using reflect::Kind;

std::string flag::name() const {
  if (!actualFlagName.empty()) return actualFlagName;
  if (!tag.longNames.empty()) return tag.longNames.front();
  if (!tag.shortNames.empty()) return tag.shortNames.front();
  return {};
}

bool flag::isBool() const { return type->kind == Kind::Bool; }

bool flag::isCounter() const {
  return type->isCounter || (type->kind == Kind::Pointer && type->elem->isCounter);
}

bool flag::accumulates() const {
  return type->kind == Kind::List || type->kind == Kind::Map || type->isSliceDecoder ||
         (type->kind == Kind::Pointer && type->elem->isSliceDecoder);
}

void flag::judgeBlank(std::string_view text) {
  if (!tag.nonBlank) return;
  const bool blank = whole_tree::IsBlank(text) && !(text.empty() && !tag.emptyMeans.empty());
  // Each element of a list or map is a name of its own: one that names
  // nothing refuses the whole. A later value of any other flag replaces
  // the earlier one, and so does the verdict on it.
  if (accumulates()) {
    blankGiven = blankGiven || blank;
  } else {
    blankGiven = blank;
  }
}

Result<void> flag::set(std::string_view givenName, std::string_view text) {
  isAssigned = true;
  isSet = true;
  actualFlagName = std::string(givenName);
  judgeBlank(text);
  if (isNeedDelaySet) {
    lastValue = std::string(text);
    return {};
  }
  return setWithProperType(*this, type, value, text, false);
}

Result<void> flag::setDefault(std::string_view text) {
  isAssigned = true;
  if (isNeedDelaySet) {
    lastValue = std::string(text);
    return {};
  }
  return setWithProperType(*this, type, value, text, false);
}

Result<void> flag::setWithNoDelay(std::string_view givenName, std::string_view text) {
  isAssigned = true;
  isSet = true;
  actualFlagName = std::string(givenName);
  judgeBlank(text);
  return setWithProperType(*this, type, value, text, false);
}

Result<void> flag::count(std::string_view givenName) {
  isAssigned = true;
  isSet = true;
  actualFlagName = std::string(givenName);
  void* target = value;
  const reflect::TypeInfo* t = type;
  if (t->kind == Kind::Pointer && t->decodeText == nullptr) {
    target = t->has(value) ? t->get(value) : t->emplace(value);
    t = t->elem;
  }
  return t->decodeText(target, "");
}

std::string flag::formValue() const {
  if (type->encodeText != nullptr) return type->encodeText(value);
  return gofmt::FormatV(value, type);
}

namespace {

bool IsNumeric(const reflect::TypeInfo* t) {
  return t->kind == Kind::Int || t->kind == Kind::Uint || t->kind == Kind::Float;
}

// Go's reflect "empty value" test used to decide whether a default applies:
// records and opaque values never count as empty.
bool IsEmptyValue(const reflect::TypeInfo* t, const void* p) {
  switch (t->kind) {
    case Kind::Record:
    case Kind::Opaque:
      return false;
    default:
      return t->isZero != nullptr && t->isZero(p);
  }
}

bool IsPlainInteger(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A numeric default is evaluated as arithmetic; when that fails the text is
// kept and the conversion reports it.
std::string EvaluateNumericDefault(const reflect::TypeInfo* t, const std::string& text) {
  if (t->kind != Kind::Float && IsPlainInteger(text)) return text;  // exact, even past 2^53
  auto v = EvalArithmetic(text);
  if (!v || !std::isfinite(*v)) return text;
  if (t->kind == Kind::Float) return fmt::format("{:.6f}", *v);
  double truncated = std::trunc(*v);
  if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return text;
  return std::to_string(static_cast<int64_t>(truncated));
}

struct NewFlagResult {
  std::unique_ptr<flag> fl;
  bool hasDefault = false;
};

Result<NewFlagResult> newFlag(const reflect::Field& field, tagProperty tag, bool forHelp, bool settable) {
  if (!settable) return Fail("field {} can not set", field.name);
  auto fl = std::make_unique<flag>();
  fl->fieldName = std::string(field.name);
  fl->fieldTag = std::string(field.tag);
  fl->type = field.type;
  fl->value = field.ptr;
  fl->tag = std::move(tag);

  const reflect::TypeInfo* t = field.type;
  // Lists, maps, accumulating decoders and counters convert every occurrence
  // at once; everything else keeps the last text for one conversion after
  // the whole line has been read.
  const bool sliceDecoder = t->isSliceDecoder || (t->kind == Kind::Pointer && t->elem->isSliceDecoder);
  const bool immediate = fl->tag.parserCreator == nullptr &&
                         (t->kind == Kind::List || t->kind == Kind::Map || sliceDecoder || fl->isCounter());
  fl->isNeedDelaySet = !immediate;

  NewFlagResult out;
  if (!forHelp && !fl->tag.dft.empty()) {
    const bool numeric = IsNumeric(t);
    MORVELIN_TRY(text, expandDefault(fl->tag.dft, numeric));
    if (numeric && t->decodeText == nullptr) text = EvaluateNumericDefault(t, text);
    if (!text.empty() && !fl->tag.ignoreDft) {
      if (t->kind == Kind::Pointer || t->decodeText != nullptr || IsEmptyValue(t, field.ptr)) {
        MORVELIN_TRY_VOID(fl->setDefault(text));
        out.hasDefault = true;
      } else {
        // The record already holds a value (its factory's, usually the same
        // as the default): it stays, and a required flag with a default is
        // never missing.
        fl->keptPresetForDefault = true;
      }
    }
  }
  out.fl = std::move(fl);
  return out;
}

class FieldCollector : public reflect::FieldVisitor {
 public:
  std::vector<reflect::Field> fields;
  void Visit(const reflect::Field& f) override { fields.push_back(f); }
};

// readOnly: the record was reached through an unexported, non-embedded field,
// so none of its fields can be set (Go's sticky read-only flag).
Result<void> addRecord(void* record, const reflect::TypeInfo* type, flagSet& fs, bool forHelp,
                       bool readOnly) {
  FieldCollector c;
  type->fields(record, c);
  for (const reflect::Field& field : c.fields) {
    MORVELIN_TRY(pt, parseTag(field.name, field.tag));
    if (!pt.prop) continue;
    if (pt.noNames && field.type->kind == Kind::Record) {
      const bool ro = readOnly || (!field.Exported() && !field.embedded);
      MORVELIN_TRY_VOID(addRecord(field.ptr, field.type, fs, forHelp, ro));
      continue;
    }
    MORVELIN_TRY(made, newFlag(field, std::move(*pt.prop), forHelp, !readOnly && field.Exported()));
    if (forHelp && made.fl->tag.hidden && std::getenv("SHOW_HIDDEN_CLI_COMMANDS") == nullptr) continue;

    flag* fl = made.fl.get();
    std::vector<std::string> names = fl->tag.shortNames;
    names.insert(names.end(), fl->tag.longNames.begin(), fl->tag.longNames.end());
    for (const std::string& n : names) {
      if (fs.flagMap.contains(n)) return Fail("option {} repeated", n);
      fs.flagMap.emplace(n, fl);
    }
    fs.flagSlice.push_back(std::move(made.fl));
    if (!forHelp && made.hasDefault && !names.empty()) {
      fs.values[names.front()] = {fl->isNeedDelaySet ? fl->lastValue : fl->formValue()};
    }
  }
  return {};
}

}  // namespace

Result<void> initFlagSet(void* record, const reflect::TypeInfo* type, flagSet& fs, bool forHelp) {
  if (record == nullptr || type == nullptr || type->kind != Kind::Record)
    return Fail("not a pointer to struct");
  return addRecord(record, type, fs, forHelp, false);
}

int flagSet::NOpt() const {
  int n = 0;
  for (const auto& fl : flagSlice)
    if (fl->isSet) ++n;
  return n;
}

std::shared_ptr<flagSet> parseArgvList(const std::vector<std::string>& args,
                                       const std::vector<ArgvRef>& list) {
  auto fs = std::make_shared<flagSet>();
  for (const ArgvRef& ref : list) {
    if (ref.Empty()) continue;
    if (auto r = initFlagSet(ref.Ptr(), ref.Type(), *fs, false); !r) {
      fs->err = r.error();
      return fs;
    }
  }
  parseArgsToFlagSet(args, *fs);
  return fs;
}

}  // namespace morvelin::cli
