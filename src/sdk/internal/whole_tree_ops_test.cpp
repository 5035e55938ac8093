// The client's operations over everything under a path: a path that names
// everything of its kind is refused at the operation's entry, before the
// credentials are sought and before any request, whoever calls it.
#include <gtest/gtest.h>

#include "core/strconv.h"
#include "core/whole_tree.h"
#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

struct PathOp {
  const char* name;
  const char* field;  // the member the refusal names
  std::function<Result<std::string>(AdminClient&, const std::string& path)> call;
};

const std::vector<PathOp>& PathOps() {
  static const std::vector<PathOp> ops = {
      {"DeleteItemsInPath", "path",
       [](AdminClient& c, const std::string& p) { return AsJson(c.DeleteItemsInPath({.Path = p})); }},
      {"DeleteRolesInPath", "path",
       [](AdminClient& c, const std::string& p) { return AsJson(c.DeleteRolesInPath({.Path = p})); }},
      {"DeleteAuthMethodsInPath", "path",
       [](AdminClient& c, const std::string& p) { return AsJson(c.DeleteAuthMethodsInPath({.Path = p})); }},
      {"DeleteGroupsInPath", "path",
       [](AdminClient& c, const std::string& p) { return AsJson(c.DeleteGroupsInPath({.Path = p})); }},
      {"DeleteTargetsInPath", "path",
       [](AdminClient& c, const std::string& p) { return AsJson(c.DeleteTargetsInPath({.Path = p})); }},
      {"QJNSyncAllFolder", "folder name",
       [](AdminClient& c, const std::string& p) { return AsJson(c.QJNSyncAllFolder(p, 0)); }},
      {"MoveObjects", "source path",
       [](AdminClient& c, const std::string& p) {
         types::MoveObjectsInput in;
         in.SourcePath = p;
         in.TargetPath = "/moved";
         return AsJson(c.MoveObjects(in));
       }},
  };
  return ops;
}

const char* const kWholeTree[] = {"", " ", "/", "//", " /", "/./", "\xC2\xA0", "/\xE2\x80\x8B/"};

TEST(WholeTreeOps, APathThatNamesEverythingIsRefusedBeforeTheCredentialsAndAnyRequest) {
  auto duz = fake::FakeDuz::Start();
  ASSERT_NE(duz, nullptr);
  // No credentials can be had: a refusal that comes first is the path's.
  auto bare = forwardtest::ClientWithoutCredentials(duz->BaseUrl());
  ASSERT_NE(bare, nullptr);
  for (const auto& op : PathOps()) {
    for (const char* path : kWholeTree) {
      SCOPED_TRACE(std::string(op.name) + " " + op.field + " " + strconv::Quote(path));
      auto r = op.call(*bare, path);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), std::string(op.name) + ": " + op.field + " " + strconv::Quote(path) +
                                         " names everything of its kind; nothing was sent");
      const auto* mark = r.error().As<whole_tree::WholeTreeRefused>();
      ASSERT_NE(mark, nullptr);
      EXPECT_EQ(mark->field, op.field);
    }
  }
  EXPECT_TRUE(duz->Server().Requests().empty());
}

Result<std::string> MoveInto(AdminClient& c, const std::string& target) {
  types::MoveObjectsInput in;
  in.SourcePath = "/team";
  in.TargetPath = target;
  return AsJson(c.MoveObjects(in));
}

// A move's target is where objects go: the root is a folder to move into,
// a blank target names none and is refused before the credentials.
TEST(WholeTreeOps, AMovesBlankTargetIsRefusedBeforeTheCredentials) {
  auto duz = fake::FakeDuz::Start();
  ASSERT_NE(duz, nullptr);
  auto bare = forwardtest::ClientWithoutCredentials(duz->BaseUrl());
  ASSERT_NE(bare, nullptr);
  for (const char* target : {"", " ", "\t", "\xC2\xA0", "\xE2\x80\x8B"}) {
    SCOPED_TRACE(strconv::Quote(target));
    auto r = MoveInto(*bare, target);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "MoveObjects: target path " + strconv::Quote(target) +
                                       " is empty or blank: it names no folder; nothing was sent");
    const auto* mark = r.error().As<whole_tree::WholeTreeRefused>();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->field, "target path");
  }
  EXPECT_TRUE(duz->Server().Requests().empty());
}

class WholeTreeOpsSent : public forwardtest::ForwardTest {};

TEST_F(WholeTreeOpsSent, AMoveIntoTheRootIsSent) {
  for (const char* target : {"/", " /"}) {
    SCOPED_TRACE(target);
    duz_->Server().ClearRequests();
    duz_->Server().Enqueue(fake::Reply::Json(200, "{}"));
    auto r = MoveInto(*client_, target);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    auto reqs = duz_->Server().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_NE(reqs[0].body.find(R"("target_path":")" + std::string(target) + "\""), std::string::npos) << reqs[0].body;
  }
}

TEST_F(WholeTreeOpsSent, APathBelowTheRootIsSentAsGiven) {
  for (const auto& op : PathOps()) {
    SCOPED_TRACE(std::string(op.name) + " " + op.field);
    duz_->Server().ClearRequests();
    duz_->Server().Enqueue(fake::Reply::Json(200, "{}"));
    auto r = op.call(*client_, " /team ");
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    auto reqs = duz_->Server().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_NE((reqs[0].body + reqs[0].rawQuery).find("team"), std::string::npos) << reqs[0].body;
  }
}

}  // namespace
}  // namespace morvelin::sdk::internal
