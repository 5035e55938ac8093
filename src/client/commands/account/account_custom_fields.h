// The `account-custom-field` group: create, get, update, delete and list the
// account's custom fields. Every operation is a row of one table
// (account_custom_fields.cpp): its word, flat alias, description and output
// line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/optional_values.h"
#include "client/profile.h"

namespace morvelin::client {
// Declared by name alone, which is enough because this header uses the type just as a reference
// parameter.
class Registry;
}

namespace morvelin::commands {

// The group's own command, apart from the operations below: it has no base class in common with
// them but RunnerCommand, and it embeds a Helper where they embed Profile and Cmd.
struct accountCustomFieldCommand : client::Command<accountCustomFieldCommand>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "account-custom-field"; }
  std::string Desc() const override { return "Commands to interact with custom fields"; }
  std::string Text() const override {
    return "Custom fields allow you to enforce metadata (e.g., Owner, Department) for specific object types.";
  }
  // The bare group word does no work: it ignores its arguments and returns an empty result without
  // an error.
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

// One sub-command's row: its word, its flat alias (also the endpoint name),
// its description and the line printed after it ran ("" for none: the
// result is printed as JSON).
struct customFieldOp {
  const char* word;
  const char* alias;
  const char* desc;
  const char* doneLine;  // with the field's id in bold
};

// What the five operations share. They reach it through customFieldCommand, which adds the parts
// that depend on the operation's row.
struct AccountCustomFieldBaseCommand : client::RunnerCommand, client::Aliaser, client::Profile, client::Cmd {
  std::string Text() const override { return ""; }
  // Nothing in this header calls it: an operation's own Reflect has to do so, or the fields of
  // Profile and Cmd are not bound for that operation.
  void reflectBase(reflect::Fields& f) {
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
};

// The row is a template argument by reference, so it must be an object with static storage, and
// each row makes a base class of its own. Endpoint and Alias both read Op.alias: changing that one
// string changes the flat command name and the endpoint name together.
template <const customFieldOp& Op>
struct customFieldCommand : AccountCustomFieldBaseCommand {
  std::string Name() const override { return Op.word; }
  std::string Endpoint() const { return Op.alias; }
  std::string Desc() const override { return Op.desc; }
  std::vector<std::string> Alias() const override { return {Op.alias}; }
};

// Without extern these const objects would have internal linkage, so every source file would get
// its own rows and, through the template argument, its own incompatible command types.
extern const customFieldOp kCustomFieldCreate, kCustomFieldGet, kCustomFieldUpdate, kCustomFieldDelete,
    kCustomFieldList;

struct accountCustomFieldCreate : client::Command<accountCustomFieldCreate>,
                                  customFieldCommand<kCustomFieldCreate>,
                                  client::PreRunner {
  // Create starts from ITEM, while the list command's Object starts empty, so a list can tell that
  // no object was given.
  std::string Object = "ITEM";
  std::string ObjectType;
  std::string FieldName;
  bool Required = false;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct accountCustomFieldGet : client::Command<accountCustomFieldGet>, customFieldCommand<kCustomFieldGet> {
  int64_t ID = 0;
  void Reflect(reflect::Fields& f);
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct accountCustomFieldUpdate : client::Command<accountCustomFieldUpdate>,
                                  customFieldCommand<kCustomFieldUpdate>,
                                  client::Outputter {
  // Zero until a value is bound; the same start holds for the ID of get and delete.
  int64_t ID = 0;
  std::string FieldName;
  // Not given: the stored value stays.
  client::OptionalBool Required;
  // Output receives no result argument, so whatever it needs to know about the run has to be kept
  // in members such as this one and ID.
  bool done = false;
  void Reflect(reflect::Fields& f);
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct accountCustomFieldDelete : client::Command<accountCustomFieldDelete>,
                                  customFieldCommand<kCustomFieldDelete>,
                                  client::Outputter {
  int64_t ID = 0;
  bool done = false;
  void Reflect(reflect::Fields& f);
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct accountCustomFieldList : client::Command<accountCustomFieldList>,
                                customFieldCommand<kCustomFieldList>,
                                client::PreRunner {
  std::string Object;
  std::string ObjectType;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

void RegisterAccountCustomFieldCommands(client::Registry& r);

}  // namespace morvelin::commands
