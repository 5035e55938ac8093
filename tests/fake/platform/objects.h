// The fake account service's generic object store: every kind of object the
// operation table (infra/morvelin_api/duz/ops.def) creates, reads, lists,
// updates and deletes by name, and the associations between objects.
//
// Nothing here is written per operation. An operation's row gives its verb
// and kind through its name (CreateRole: create, "role"; ListRolesInPath:
// list; DeleteRolesInPath: delete under paths; CreateRoleAuthMethodAssoc:
// an association of a role with an auth method), and its reply record gives
// the reply's shape: the record that holds "<kind>_name" (or wraps it under
// "<kind>"), the list under "<kind>s" with "next_page", the reply of a
// create (its id, an access id, or nothing). A kind is kept when the table
// has a create and a get for it and the get's record names it.
//
// What a request carries becomes the object's record: the JSON body's
// members and the query values, with the name under "<kind>_name" or
// "new_<kind>_name" (query, then body), in the path after the operation's
// path, or found by "<kind>_id". Replies add the name, the id under
// "<kind>_id", "creation_date", "modification_date", version 1 and the
// associations under "<kind>_<other kind>s_assoc", each value turned into
// the type its key has in the reply record (a comma-joined text becomes a
// list, a number a text...); members the record lacks are left out.
//
// Errors are the platform's error records: 409 "<Kind>AlreadyExists", 404
// "<Kind>NotFound" ("AssociationNotFound"), 400 "BadRequest" for a missing
// name, a bad page token or a body that is not a JSON object.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "fake/fake_server.h"
#include "fake/platform/store.h"
#include "infra/morvelin_api/duz/api.h"

namespace morvelin::fake::platform {

enum class Verb { Create, Get, List, Update, Delete, DeleteInPath };

// What one operation of the table does to the store.
struct OpPlan {
  const duz::OpInfo* info = nullptr;
  Verb verb = Verb::Get;
  std::string kind;  // snake_case: "role"; for an association "role_auth_method"
  bool assoc = false;
  // Associations: the owning end's kind and the other end's ("" when the
  // request names it in "associated_type").
  std::string ownerKind, otherKind;
  const reflect::TypeInfo* wire = nullptr;  // the reply record; null when none is read
};

// The reply record of an operation of the table (null for none or an
// unknown operation).
const reflect::TypeInfo* WireType(std::string_view op);

// Whether `name` is the folder `path` or lies under it, both cleaned
// lexically (repeated slashes as one, "." dropped, ".." removing the segment
// before it; a leading "/" on either side does not count): an empty path,
// "/" or "/team/.." holds everything.
bool Under(std::string_view name, std::string_view path);

// "AuthMethod" -> "auth_method".
std::string SnakeCase(std::string_view camel);

// The operations the store serves, in table order. Kinds in `skipKinds`
// (snake_case) are served elsewhere; they may still be ends of associations.
std::vector<OpPlan> PlanOperations(const std::set<std::string>& skipKinds);

class Objects {
 public:
  // `itemExists` answers for the items kept outside this store.
  Objects(Store& store, std::function<Result<bool>(const std::string& name)> itemExists);

  const std::vector<OpPlan>& Plans() const { return plans_; }
  // The plan of one operation by name; null when the store does not serve it.
  const OpPlan* PlanOf(std::string_view op) const;
  // The kinds kept (snake_case), and the association kinds.
  std::set<std::string> Kinds() const;

  // The answer to one request of a planned operation.
  Reply Serve(const OpPlan& plan, const RecordedRequest& r);

  // Preloads one object (or association) as a create of its kind would: the
  // fields as its record. An existing name (an association between the same
  // two objects) is left as it is.
  Result<void> Seed(const std::string& kind, const std::string& name, const AnyMap& fields);

  // The associations of an object by reply key ("item_targets_assoc"), each
  // entry naming the other end, for the items kept outside this store.
  Result<std::map<std::string, AnyList>> AssocEntries(const std::string& kind, const std::string& name);

  // Removes the objects of a kind at or under one of `paths`; their count.
  Result<int> DeleteUnder(const std::string& kind, const std::vector<std::string>& paths);

 private:
  Reply Create(const OpPlan& p, const std::string& name, const AnyMap& fields);
  Reply Get(const OpPlan& p, const RecordedRequest& r);
  Reply List(const OpPlan& p, const RecordedRequest& r);
  Reply Update(const OpPlan& p, const RecordedRequest& r, const AnyMap& body);
  Reply Delete(const OpPlan& p, const RecordedRequest& r);
  Reply DeleteInPath(const OpPlan& p, const AnyMap& body);
  Reply Associate(const OpPlan& p, const RecordedRequest& r, const AnyMap& body);
  Reply AssocOp(const OpPlan& p, const RecordedRequest& r, const AnyMap& body);

  // The object a request names (by name, path or id).
  Result<std::optional<StoredObject>> Find(const OpPlan& p, const RecordedRequest& r);
  // The same, or the platform's refusal: no name (400), none such (404).
  std::expected<StoredObject, Reply> Lookup(const OpPlan& p, const RecordedRequest& r);
  Result<bool> Exists(const std::string& kind, const std::string& name);
  // The record with the generated members and the associations.
  Result<AnyMap> Full(const StoredObject& o);
  // The reply of `p` for a full record.
  Reply Answer(const OpPlan& p, int status, const AnyMap& full);

  Store& store_;
  std::function<Result<bool>(const std::string&)> itemExists_;
  std::vector<OpPlan> plans_;
  std::set<std::string> kinds_;
};

}  // namespace morvelin::fake::platform
