/*
 * Backs a command's view of its run: questions about positional arguments and flags are answered
 * from one shared flag set, argument records are copied out to the caller, and text goes to a
 * single stream. The constructor installs an empty flag set, so those accessors work before
 * SetFlagSet puts the parsed one in place. The output helpers go through Writer, which settles the
 * stream on first use.
 */
#include "cli/context.h"

#include <iostream>

#include "cli/command.h"
#include "cli/errors.h"
#include "cli/flags.h"
#include "core/json.h"
#include "core/json_stream.h"

namespace morvelin::cli {

Context::Context(std::string path, std::vector<std::string> router, std::vector<std::string> nativeArgs,
                 std::vector<ArgvRef> argvList, cli::Command* command, std::ostream* writer)
    : router_(std::move(router)),
      path_(std::move(path)),
      argvList_(std::move(argvList)),
      nativeArgs_(std::move(nativeArgs)),
      flagSet_(std::make_shared<flagSet>()),
      command_(command),
      writer_(writer) {}

Context::~Context() = default;

void Context::SetFlagSet(std::shared_ptr<flagSet> fs) {
  // A null set is ignored because Args, NOpt, IsSet and Flags dereference flagSet_ unchecked, so
  // it must stay non-null.
  if (fs) flagSet_ = std::move(fs);
}

const std::vector<std::string>& Context::Args() const { return flagSet_->args; }
int Context::NArg() const { return static_cast<int>(flagSet_->args.size()); }
int Context::NOpt() const { return flagSet_->NOpt(); }

ArgvRef Context::Argv() const { return argvList_.empty() ? ArgvRef() : argvList_.front(); }

ArgvRef Context::RootArgv() const {
  // The loop only asks whether some slot is filled; the answer is then the last slot, even when
  // that one is itself empty.
  for (const ArgvRef& r : argvList_)
    if (!r.Empty()) return argvList_.back();
  return ArgvRef();
}

namespace {

bool AllEmpty(const std::vector<ArgvRef>& list) {
  for (const ArgvRef& r : list)
    if (!r.Empty()) return false;
  return true;
}

// Going through text means the two record types need not be the same, only agree on their JSON
// form.
Result<void> CopyThroughJSON(const ArgvRef& from, const ArgvRef& to) {
  MORVELIN_TRY(text, json::MarshalValue(from.Ptr(), from.Type()));
  return json::UnmarshalValue(text, to.Ptr(), to.Type());
}

}  // namespace

Result<void> Context::GetArgvList(const std::vector<ArgvRef>& targets) const {
  // A list with no slots counts as all empty too, so it gets this error, not the range one.
  if (AllEmpty(argvList_)) return std::unexpected(NewArgvError({.isEmpty = true}));
  for (size_t i = 0; i < targets.size(); ++i) {
    // Skipped before the range check, so a surplus empty target past the last slot is no error.
    if (targets[i].Empty()) continue;
    if (i >= argvList_.size()) return std::unexpected(NewArgvError({.isOutOfRange = true}));
    if (argvList_[i].Empty())
      return std::unexpected(NewArgvError({.ith = static_cast<int>(i), .msg = "source is nil"}));
    // Targets filled before a failing one keep their new contents.
    MORVELIN_TRY_VOID(CopyThroughJSON(argvList_[i], targets[i]));
  }
  return {};
}

Result<void> Context::GetArgvAt(const ArgvRef& target, int i) const {
  if (AllEmpty(argvList_)) return std::unexpected(NewArgvError({.isEmpty = true}));
  if (target.Empty()) return Fail("argv is nil");
  if (i < 0 || static_cast<size_t>(i) >= argvList_.size())
    return std::unexpected(NewArgvError({.isOutOfRange = true}));
  if (argvList_[static_cast<size_t>(i)].Empty())
    return std::unexpected(NewArgvError({.ith = i, .msg = "source is nil"}));
  return CopyThroughJSON(argvList_[static_cast<size_t>(i)], target);
}

bool Context::IsSet(std::initializer_list<std::string_view> names) const {
  for (std::string_view n : names) {
    auto it = flagSet_->flagMap.find(n);
    // The first registered name decides, set or not; later names are tried only while the earlier
    // ones are unknown.
    if (it != flagSet_->flagMap.end()) return it->second->isSet;
  }
  return false;
}

const std::map<std::string, std::vector<std::string>>& Context::FormValues() const {
  return flagSet_->values;
}

std::string Context::Usage() { return command_ != nullptr ? command_->Usage(this) : std::string(); }

void Context::WriteUsage() { String(Usage()); }

std::ostream& Context::Writer() {
  if (writer_ == nullptr) writer_ = &std::cout;
  return *writer_;
}

Result<size_t> Context::Write(std::string_view bytes) {
  std::ostream& w = Writer();
  w.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Stream failure is sticky, so an earlier failed write on the same stream is reported here too.
  if (!w) return Fail("short write");
  return bytes.size();
}

Context& Context::String(std::string_view text) {
  Writer() << text;
  return *this;
}

Context& Context::JSONValue(const void* p, const reflect::TypeInfo* t, bool newline) {
  if (auto text = json::MarshalValue(p, t); text) Writer() << *text;
  // The newline is written even when encoding failed and nothing came before it.
  if (newline) Writer() << "\n";
  return *this;
}

Context& Context::JSONIndentValue(const void* p, const reflect::TypeInfo* t, std::string_view prefix,
                                  std::string_view indent, bool newline) {
  (void)json::WriteIndentValue(Writer(), p, t, prefix, indent);
  if (newline) Writer() << "\n";
  return *this;
}

}  // namespace morvelin::cli
