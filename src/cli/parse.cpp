// Parsing native arguments into a flag set.
#include <string>

#include "cli/errors.h"
#include "cli/flags.h"
#include "core/strconv.h"

namespace morvelin::cli {

namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The form value of a flag just given: the text that will be converted for a
// deferred flag, the field's text form otherwise.
std::string GivenFormValue(const flag& fl, std::string_view text) {
  return fl.isNeedDelaySet ? std::string(text) : fl.formValue();
}

// The argument loop; returns the first failure.
Result<void> ParseLoop(const std::vector<std::string>& args, flagSet& fs) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      fs.args.push_back(arg);
      continue;
    }
    const bool hasNext = i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-');
    if (arg == "-") return Fail("unexpected single dash");
    if (arg == "--") {
      fs.args.insert(fs.args.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    const size_t eq = arg.find('=');
    const std::string flagPart = arg.substr(0, eq);
    const bool twoParts = eq != std::string::npos;
    const std::string valuePart = twoParts ? arg.substr(eq + 1) : std::string();

    if (auto it = fs.flagMap.find(flagPart); it != fs.flagMap.end()) {
      flag& fl = *it->second;
      Result<void> r;
      std::string text;
      bool usedNext = false;
      if (twoParts) {
        text = valuePart;
        r = fl.set(flagPart, text);
      } else if (fl.isBool()) {
        text = "true";
        r = fl.set(flagPart, text);
      } else if (fl.isCounter()) {
        r = fl.count(flagPart);
      } else if (hasNext) {
        text = args[i + 1];
        usedNext = true;
        r = fl.set(flagPart, text);
      } else {
        r = fl.set(flagPart, text);
      }
      if (!r) return std::unexpected(Wrapf(r.error(), "parameter {} invalid: {}", flagPart));
      fs.values[flagPart] = {GivenFormValue(fl, text)};
      if (usedNext) ++i;
      continue;
    }

    if (StartsWith(flagPart, "--")) return Fail("undefined option {}", strconv::EscapeUnprintable(flagPart));

    // -nVALUE: a known non-boolean short name joined to its value.
    if (arg.size() >= 2) {
      const std::string shortName = arg.substr(0, 2);
      if (auto it = fs.flagMap.find(shortName); it != fs.flagMap.end()) {
        flag& fl = *it->second;
        if (!fl.isBool() && !fl.isCounter()) {
          const std::string text = arg.substr(2);
          MORVELIN_TRY_VOID(fl.set(shortName, text));
          fs.values[shortName] = {GivenFormValue(fl, text)};
          continue;
        }
      }
    }

    // "-=x": no name at all before the "=".
    if (flagPart.size() < 2) return Fail("undefined option {}", strconv::EscapeUnprintable(arg));

    // -abc: a cluster of one-letter boolean (or counter) flags.
    for (size_t k = 1; k < flagPart.size(); ++k) {
      const std::string name = std::string("-") + flagPart[k];
      auto it = fs.flagMap.find(name);
      if (it == fs.flagMap.end()) return Fail("undefined option {}", strconv::EscapeUnprintable(name));
      flag& fl = *it->second;
      if (fl.isBool()) {
        MORVELIN_TRY_VOID(fl.set(name, "true"));
        fs.values[name] = {"true"};
      } else if (fl.isCounter()) {
        MORVELIN_TRY_VOID(fl.count(name));
        fs.values[name] = {fl.formValue()};
      } else {
        return Fail("each fold option should be boolean, but {} not", name);
      }
    }
  }
  return {};
}

}  // namespace

void parseArgsToFlagSet(const std::vector<std::string>& args, flagSet& fs) {
  if (auto r = ParseLoop(args, fs); !r) {
    fs.err = r.error();
    return;
  }

  for (auto& owned : fs.flagSlice) {
    flag& fl = *owned;
    if (fl.isNeedDelaySet && fl.isAssigned) {
      if (auto r = setWithProperType(fl, fl.type, fl.value, fl.lastValue, false); !r && !fs.err)
        fs.err = r.error();
    }
    if (fl.tag.isForce && fl.isBool() && fl.type->getBool(fl.value)) fs.hasForce = true;
  }

  if (fs.hasForce) {
    fs.err.reset();
  } else {
    if (fs.err) return;
    fs.readPrompt();
    if (fs.err) return;
    fs.readEditor();
    if (fs.err) return;
  }

  std::string missing;
  for (const auto& owned : fs.flagSlice) {
    const flag& fl = *owned;
    if (fl.isAssigned || fl.keptPresetForDefault || !fl.tag.isRequired || fl.tag.ignoreRequired) continue;
    if (!missing.empty()) missing += "\n";
    missing += "required parameter " + fl.name() + " missing";
  }
  // A value that names nothing is no name: refused as a missing one is,
  // before any step of the command; where every such flag words its own
  // refusal and nothing is missing, in those words alone, as the command
  // would say them.
  bool ownWords = missing.empty();
  for (const auto& owned : fs.flagSlice) {
    const flag& fl = *owned;
    if (!fl.tag.nonBlank || !fl.blankGiven) continue;
    if (fl.tag.blankSays.empty()) ownWords = false;
    if (!missing.empty()) missing += "\n";
    missing += !fl.tag.blankSays.empty() ? fl.tag.blankSays
                                         : (fl.tag.longNames.empty() ? fl.name() : fl.tag.longNames.front()) +
                                               " is empty or blank: it names nothing; nothing was done";
  }
  if (!missing.empty() && !fs.hasForce)
    fs.err = ownWords ? Error::WithPayload(missing, ownWordsRefusal{}) : Error(missing);
}

}  // namespace morvelin::cli
