#include "client/commands/account/account_custom_fields.h"

#include <string>

#include "client/registry.h"
#include "infra/types/account_details.h"

namespace morvelin::commands {

const customFieldOp kCustomFieldCreate{"create", "account-custom-field-create",
                                       "Create a new custom field in the account ", ""};
const customFieldOp kCustomFieldGet{"get", "account-custom-field-get", "Retrieves a custom field ", ""};
const customFieldOp kCustomFieldUpdate{"update", "account-custom-field-update",
                                       "Updates an existing custom field in the account ",
                                       "Custom field with id {} updated successfully\n"};
const customFieldOp kCustomFieldDelete{"delete", "account-custom-field-delete",
                                       "Delete a custom field from the account ",
                                       "Custom field with id {} deleted successfully\n"};
const customFieldOp kCustomFieldList{"list", "account-custom-field-list",
                                     "Retrieves a list of all custom fields in the account ", ""};

namespace {

void reflectId(reflect::Fields& f, int64_t& id) {
  f("ID", id, R"(cli:"*i,id" nonBlank:"true" usage:"The ID of the custom field" json:"id")");
}

Result<void> printDone(bool done, int64_t id, const customFieldOp& op, cli::Context& fctx) {
  if (!done) return Fail(client::ErrCommandNotExecuted());
  if (fctx.HTTPResponse() != nullptr) return Fail(client::ErrCustomOutputNotSupported());
  fctx.Printf(fmt::runtime(op.doneLine), fctx.Color().Bold(std::to_string(id)));
  return {};
}

}  // namespace

void accountCustomFieldCreate::Reflect(reflect::Fields& f) {
  f("Object", Object, R"(cli:"o,object" dft:"ITEM" usage:"The object the custom field belongs to" json:"object")");
  f("ObjectType", ObjectType,
    R"x(cli:"*t,object-type" usage:"The object type (e.g. STATIC_SECRET, DYNAMIC_SECRET, ROTATED_SECRET)" json:"object-type")x");
  f("FieldName", FieldName, R"(cli:"*n,name" nonBlank:"true" usage:"The name of the custom field" json:"name")");
  f("Required", Required, R"(cli:"r,required" dft:"false" usage:"Whether the custom field is mandatory" json:"required")");
  reflectBase(f);
}

Result<void> accountCustomFieldCreate::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (Object.empty()) Object = "ITEM";
  return types::ValidateAccountCustomFieldsObjectAndType(Object, ObjectType);
}

client::RunResult accountCustomFieldCreate::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(created, client->CreateAccountCustomField(types::NormalizeAccountCustomFieldInput(Object),
                                                         types::NormalizeAccountCustomFieldInput(ObjectType),
                                                         FieldName, Required));
  return client::RunResult::Of(created.value_or(types::CreateAccountCustomFieldOutput{}));
}

void accountCustomFieldGet::Reflect(reflect::Fields& f) {
  reflectId(f, ID);
  reflectBase(f);
}

client::RunResult accountCustomFieldGet::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(field, client->GetAccountCustomField(ID));
  return client::RunResult::Of(field.value_or(types::GetAccountCustomFieldOutput{}));
}

void accountCustomFieldUpdate::Reflect(reflect::Fields& f) {
  reflectId(f, ID);
  f("FieldName", FieldName, R"(cli:"n,name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"The new name of the custom field" json:"name")");
  f("Required", Required,
    R"(cli:"r,required" usage:"Whether the custom field is mandatory; the stored setting stays when not given" json:"required")");
  reflectBase(f);
}

client::RunResult accountCustomFieldUpdate::Run(const client::RunContext&, sdk::Client* client, bool) {
  auto stored = client->GetAccountCustomField(ID);
  if (!stored) return Error(Wrapf(stored.error(), "failed to fetch account custom field. error: {}"));
  const types::AccountCustomField current =
      stored->value_or(types::GetAccountCustomFieldOutput{}).AccountCustomField;
  const bool required = Required.Ptr().value_or(current.Required);
  if (FieldName == current.Name && required == current.Required) {
    done = true;
    return client::RunResult::Of(types::UpdateAccountCustomFieldOutput{});
  }
  const std::string name = FieldName.empty() ? current.Name : FieldName;
  MORVELIN_TRY(updated, client->UpdateAccountCustomField(ID, name, required));
  done = true;
  return client::RunResult::Of(updated.value_or(types::UpdateAccountCustomFieldOutput{}));
}

Result<void> accountCustomFieldUpdate::Output(const client::RunContext&, cli::Context& fctx) {
  return printDone(done, ID, kCustomFieldUpdate, fctx);
}

void accountCustomFieldDelete::Reflect(reflect::Fields& f) {
  reflectId(f, ID);
  reflectBase(f);
}

client::RunResult accountCustomFieldDelete::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(deleted, client->DeleteAccountCustomField(ID));
  done = true;
  return client::RunResult::Of(deleted.value_or(types::DeleteAccountCustomFieldOutput{}));
}

Result<void> accountCustomFieldDelete::Output(const client::RunContext&, cli::Context& fctx) {
  return printDone(done, ID, kCustomFieldDelete, fctx);
}

void accountCustomFieldList::Reflect(reflect::Fields& f) {
  f("Object", Object, R"(cli:"o,object" usage:"Filter by the object the custom fields belong to" json:"object")");
  f("ObjectType", ObjectType, R"(cli:"t,object-type" usage:"Filter by object type" json:"object-type")");
  reflectBase(f);
}

Result<void> accountCustomFieldList::PreRun(const client::RunContext&, cli::Context&, bool) {
  if (!Object.empty()) return types::ValidateAccountCustomFieldsObjectAndType(Object, ObjectType);
  if (!ObjectType.empty()) return Fail(Error("cannot filter by object type without specifying the object"));
  return {};
}

client::RunResult accountCustomFieldList::Run(const client::RunContext&, sdk::Client* client, bool) {
  MORVELIN_TRY(listed, client->ListAccountCustomFields(Object, ObjectType));
  return client::RunResult::Of(listed.value_or(types::ListAccountCustomFieldOutput{}));
}

void RegisterAccountCustomFieldCommands(client::Registry& r) {
  r.Register("account-custom-field", [] { return std::make_unique<accountCustomFieldCommand>(); });
  auto member = [&r]<class C>(const customFieldOp& op) {
    r.RegisterMember({"account-custom-field", op.word}, [] { return std::make_unique<C>(); }, {op.alias});
  };
  member.operator()<accountCustomFieldCreate>(kCustomFieldCreate);
  member.operator()<accountCustomFieldGet>(kCustomFieldGet);
  member.operator()<accountCustomFieldUpdate>(kCustomFieldUpdate);
  member.operator()<accountCustomFieldDelete>(kCustomFieldDelete);
  member.operator()<accountCustomFieldList>(kCustomFieldList);
}

}  // namespace morvelin::commands
