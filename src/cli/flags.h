// Flags built from the tagged fields of argument records, and the parsing of
// a command line into them. These are the framework's internals; they are
// public so the tests and the fuzz targets can reach them.
//
// Tag keys read here: cli / pw / edit (names: "*" required, "!" force, "-" no
// flag), usage, dft ($VAR, $$, $__EXEC_PATH, $__EXEC_FILENAME; numeric
// fields evaluate arithmetic), ignoreDft, ignoreRequired, name, prompt,
// parser, sep, hidden, nonBlank (the flag names what the command acts on:
// a value given empty or blank, every character of it in the one set of
// blanks whole_tree::IsBlank reads, names nothing and fails the parse with
// "--name is empty or blank: it names nothing; nothing was done"; the last
// value of a flag given twice is judged, and every element of a list),
// emptyMeans (beside nonBlank: "" is a value of that meaning, the other
// blanks still name nothing) and blankSays (beside nonBlank: the words of
// the refusal, where the command words its own).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/argv.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::cli {

// ---- named parsers -------------------------------------------------------

// Converts a flag's text into the field it was made for.
class FlagParser {
 public:
  virtual ~FlagParser() = default;
  virtual Result<void> Parse(std::string_view text) = 0;
};
// Makes a parser for a field (a reference to the field and its type).
using FlagParserCreator =
    std::function<std::unique_ptr<FlagParser>(void* field, const reflect::TypeInfo* type)>;

// Adds a named parser. The registry starts with json, jsonfile, jsoncfg and
// url; a name registered twice fails with "RegisterFlagParser has registered: NAME".
Result<void> RegisterFlagParser(const std::string& name, FlagParserCreator creator);
// The creator registered under name, or nullptr.
const FlagParserCreator* LookupFlagParser(std::string_view name);

// ---- tags ----------------------------------------------------------------

// A field's tag text with every key's values (`key:"value" key2:"v2"`).
// A tag that does not scan counts as empty.
class multiTag {
 public:
  explicit multiTag(std::string_view tag);
  // The last value given for key; empty when absent.
  std::string Get(std::string_view key) const;
  bool Valid() const { return valid_; }

 private:
  bool valid_ = false;
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

struct tagProperty {
  bool isRequired = false;
  bool isForce = false;
  bool isPassword = false;
  bool isEdit = false;
  std::string editFile;
  std::string usage;
  std::string dft;  // as written, unexpanded
  bool ignoreDft = false;
  bool ignoreRequired = false;
  std::string name;
  std::string prompt;
  std::string sep = "=";
  const FlagParserCreator* parserCreator = nullptr;
  bool hidden = false;
  bool nonBlank = false;
  // nonBlank only: the meaning a Part gives the empty value (""), which is
  // then taken as a value; every other blank still names nothing.
  std::string emptyMeans;
  // nonBlank only: the words a blank value is refused with, where the
  // command words its own refusal; else the rule's words.
  std::string blankSays;
  std::vector<std::string> shortNames;  // "-n"
  std::vector<std::string> longNames;   // "--name"
};

struct parsedTag {
  std::optional<tagProperty> prop;  // nullopt: the field is no flag
  bool noNames = false;             // the names came from the declared field name
};

// Decodes one field's tag.
Result<parsedTag> parseTag(std::string_view fieldName, std::string_view tag);

// Expands $ references of a default text. numeric: unset variables give "0".
Result<std::string> expandDefault(std::string_view dft, bool numeric);

// The lenient boolean reading of flag texts: true/yes/y/"" and
// false/none/no/not/n (any case), else a non-zero integer.
Result<bool> getBool(std::string_view s);

// ---- flags ---------------------------------------------------------------

struct flag {
  std::string fieldName;  // declared name
  std::string fieldTag;   // tag text
  const reflect::TypeInfo* type = nullptr;
  void* value = nullptr;  // the field inside its record
  bool isAssigned = false;
  // The tag has a default that was not applied because the record already
  // held a value: such a flag is never missing.
  bool keptPresetForDefault = false;
  bool isSet = false;
  tagProperty tag;
  std::string actualFlagName;
  bool isNeedDelaySet = false;
  std::string lastValue;
  // The value given on the command line, by prompt or by editor names
  // nothing (recorded for a nonBlank flag only): the last one given of a
  // flag of one value, any element of a list or map.
  bool blankGiven = false;

  // actualFlagName, else the first long name, else the first short name.
  std::string name() const;
  bool isBool() const;
  bool isCounter() const;
  // Each occurrence adds an element (a list, a map, an accumulating decoder).
  bool accumulates() const;
  // Records whether `text`, given for a nonBlank flag, names nothing.
  void judgeBlank(std::string_view text);

  // Given on the command line: assigned and set; converted now or deferred.
  Result<void> set(std::string_view givenName, std::string_view text);
  // The default: assigned, not set.
  Result<void> setDefault(std::string_view text);
  // Prompt and editor answers: assigned, set, converted at once.
  Result<void> setWithNoDelay(std::string_view givenName, std::string_view text);
  // One occurrence of a counter flag.
  Result<void> count(std::string_view givenName);
  // The field's text form for form values (Encode, else %v).
  std::string formValue() const;
};

class flagSet {
 public:
  std::optional<Error> err;
  std::map<std::string, std::vector<std::string>> values;  // form values
  std::vector<std::string> args;                           // positional arguments
  std::map<std::string, flag*, std::less<>> flagMap;
  std::vector<std::unique_ptr<flag>> flagSlice;
  bool hasForce = false;

  // Flags given on the command line, by prompt or by editor.
  int NOpt() const;
  // Interactive steps after parsing (prompt.cpp).
  void readPrompt();
  void readEditor();
};

// Converts text into the value at p of type t.
Result<void> setWithProperType(const flag& fl, const reflect::TypeInfo* t, void* p, std::string_view text,
                               bool isSubField);

// Adds the flags of one record to fs.
Result<void> initFlagSet(void* record, const reflect::TypeInfo* type, flagSet& fs, bool forHelp);

// Builds the flag set of a run from its argument records and parses args
// into it; a failure is left in the set's err.
std::shared_ptr<flagSet> parseArgvList(const std::vector<std::string>& args,
                                       const std::vector<ArgvRef>& list);

// Parses native arguments into a built flag set; a failure is left in err.
void parseArgsToFlagSet(const std::vector<std::string>& args, flagSet& fs);

}  // namespace morvelin::cli
