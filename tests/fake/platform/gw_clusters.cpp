/*
 * Answers the listing and deletion of gateway clusters from the generic object store, and preloads
 * them. Each cluster is one stored object whose record is the seed's remaining fields as JSON; its
 * id and name live in the object and are put back when it is listed. A store failure becomes a 500
 * reply when serving and an error when seeding.
 */
#include "fake/platform/gw_clusters.h"

#include "core/json.h"
#include "fake/platform/replies.h"

namespace morvelin::fake::platform {

namespace {

// The cluster as the platform lists it: its record with its id and name.
AnyMap Identity(const StoredObject& o) {
  AnyMap m;
  // A record that is not a JSON object counts as empty, so the cluster is still listed with its id
  // and name.
  if (auto rec = json::ParseAny(o.record); rec && rec->As<AnyMap>()) m = *rec->As<AnyMap>();
  // Set after the record is copied in, so the store's values win over members of the same name.
  m["id"] = Any::Of(o.id);
  m["cluster_name"] = Any::Of(o.name);
  return m;
}

}  // namespace

Reply ServeGwCluster(Store& store, std::string_view op, const RecordedRequest& r) {
  const std::string kind(kGwClusterKind);
  // Whatever is not ListGateways is treated as a deletion, so the caller must route just these two
  // operations here.
  if (op == "ListGateways") {
    auto all = store.ListObjects(kind);
    if (!all) return Refuse(500, "InternalError", all.error().Message());
    AnyMap reply;
    if (!all->empty()) {
      AnyList list;
      for (const auto& o : *all) list.push_back(Any::Of(Identity(o)));
      reply["gw_cluster_list"] = Any::Of(std::move(list));
    }
    return Reply::Json(200, json::Marshal(Any::Of(reply)).value_or("{}"));
  }
  // DeleteGwCluster
  const std::string name = Query(r, "cluster_identity");
  if (name.empty()) return Refuse(400, "BadRequest", "missing cluster_identity");
  // Read before deleting: an unknown name needs its 404, and the reply needs the id, which is gone
  // afterwards.
  auto found = store.GetObject(kind, name);
  if (!found) return Refuse(500, "InternalError", found.error().Message());
  if (!*found) return Refuse(404, "GwClusterNotFound", "gateway cluster " + name + " not found");
  if (auto gone = store.DeleteObject(kind, name); !gone)
    return Refuse(500, "InternalError", gone.error().Message());
  AnyMap reply{{"cluster_id", Any::Of(name)}, {"id", Any::Of((*found)->id)}};
  return Reply::Json(200, json::Marshal(Any::Of(reply)).value_or("{}"));
}

Result<void> SeedGwCluster(Store& store, const std::string& name, const AnyMap& fields) {
  if (name.empty()) return Fail("seed: a gateway cluster needs a \"name\"");
  MORVELIN_TRY(found, store.GetObject(std::string(kGwClusterKind), name));
  if (found) return {};
  AnyMap record = fields;
  record.erase("kind");
  record.erase("name");
  StoredObject o;
  o.kind = kGwClusterKind;
  o.name = name;
  MORVELIN_TRY(text, json::Marshal(Any::Of(record)));
  o.record = std::move(text);
  MORVELIN_TRY_VOID(store.CreateObject(std::move(o)));
  return {};
}

}  // namespace morvelin::fake::platform
