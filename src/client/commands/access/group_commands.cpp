#include "client/commands/access/group_commands.h"

#include "client/commands/common/output_context.h"
#include "client/config/fsutil.h"
#include "core/json.h"
#include "infra/utils/validators.h"

namespace morvelin::commands {

namespace {

constexpr const char* kNameTag = R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Group name" json:"name")";

}  // namespace

Result<types::GroupPermissionsAssignments> parsePermissionsAssignments(const std::string& text) {
  types::GroupPermissionsAssignments list;
  if (auto r = json::Unmarshal(text, list); !r) {
    return Fail(Wrapf(r.error(), "cannot parse access-user-assignment: {}"));
  }
  if (list.empty()) return Fail("user-assignment must contain at least one element");
  return list;
}

void GroupInfo::Reflect(reflect::Fields& f) {
  f("GroupAlias", GroupAlias, R"(cli:"*g,group-alias" usage:"A short group alias" json:"group-alias")");
  f("Description", Description, R"(cli:"description" usage:"Description of the object" json:"description")");
  f("UserAssignment", UserAssignment,
    R"(cli:"u,user-assignment" usage:"A json string defining the user assignment for this group" json:"user-assignment")");
  f("UserAssignmentFile", UserAssignmentFile,
    R"(cli:"f,user-assignment-file" usage:"A path to file containing a json defining the user assignment for this group" json:"-")");
}

Result<void> GroupInfo::readAssignments(bool curl) {
  if (!curl && !UserAssignmentFile.empty()) {
    auto data = config::ReadNamedFile(UserAssignmentFile, utils::kKeyFileMaxSize);
    if (!data) return Fail(Wrapf(data.error(), "failed to read user assignment file: {}"));
    UserAssignment = std::move(*data);
    UserAssignmentFile.clear();
  }
  MORVELIN_TRY(list, parsePermissionsAssignments(UserAssignment));
  userAssignments = std::move(list);
  return {};
}

void createGroup::Reflect(reflect::Fields& f) {
  f("NName", NName, kNameTag);
  f.Embed("GroupInfo", info);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult createGroup::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::CreateGroupInput in;
  in.Group.GroupName = NName;
  in.Group.GroupAlias = info.GroupAlias;
  in.Group.Description = info.Description;
  in.Group.UserAssignments = info.userAssignments;
  auto created = client->CreateGroup(in);
  if (!created) return Wrapf(created.error(), "failed to create group. Error: {}");
  const types::GroupCommon& g = created->Group;
  return client::RunResult::Of(
      CreateGroupOutput{g.GroupId, g.GroupBasicDetails.GroupName, g.GroupBasicDetails.GroupAlias});
}

void updateGroup::Reflect(reflect::Fields& f) {
  f("NName", NName, kNameTag);
  f("NewName", NewName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"Group new name" json:"new-name")");
  f.Embed("GroupInfo", info);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> updateGroup::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  MORVELIN_TRY_VOID(info.readAssignments(curl));
  if (NewName.empty()) NewName = NName;
  return {};
}

client::RunResult updateGroup::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::UpdateGroupInput in;
  in.GroupName = NName;
  in.Group.GroupName = NewName;
  in.Group.GroupAlias = info.GroupAlias;
  in.Group.Description = info.Description;
  in.Group.UserAssignments = info.userAssignments;
  auto updated = client->UpdateGroup(in);
  if (!updated) return Wrapf(updated.error(), "failed to update group. Error: {}");
  const types::GroupCommon& g = updated->Group;
  return client::RunResult::Of(
      UpdateGroupOutput{g.GroupId, g.GroupBasicDetails.GroupName, g.GroupBasicDetails.GroupAlias});
}

void getGroup::Reflect(reflect::Fields& f) {
  f("NName", NName, kNameTag);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult getGroup::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::GetGroupInput in;
  in.GroupName = NName;
  auto got = client->GetGroup(in);
  if (!got) return Wrapf(got.error(), "failed to get group. Error: {}");
  return client::RunResult::Of(std::move(got->Group));
}

void listGroups::Reflect(reflect::Fields& f) {
  f("Filter", Filter, R"(cli:"filter" usage:"Filter by group name or part of it " json:"filter")");
  f("PaginationToken", PaginationToken,
    R"(cli:"pagination-token" usage:"Next page reference" json:"pagination-token")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult listGroups::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  types::ListGroupsInput in;
  in.Filter = Filter;
  in.PaginationToken = PaginationToken;
  auto listed = client->ListGroups(in);
  if (!listed) return Wrapf(listed.error(), "failed to list group. Error: {}");
  return client::RunResult::Of(listed->value_or(types::ListGroupsOutput{}));
}

void deleteGroup::Reflect(reflect::Fields& f) {
  f("NName", NName, kNameTag);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult deleteGroup::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  if (auto r = client->DeleteGroup(NName); !r) return Wrapf(r.error(), "failed to delete group. Error: {}");
  out = DeleteGroupOutput{NName};
  return client::RunResult::Of(*out);
}

Result<void> deleteGroup::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  MORVELIN_TRY_VOID(requireFrameworkContext(fctx));
  fctx.Printf("Group {} was successfully deleted\n", fctx.Color().Bold(out->Name));
  return {};
}

}  // namespace morvelin::commands
