#include "targets/mongodb_connector.h"

#include <cmath>
#include <cstdlib>

#include "cli/parsers.h"
#include "core/any.h"
#include "core/ascii.h"
#include "core/json.h"
#include "core/reflect.h"
#include "core/urlx.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/http_ex/retry.h"
#include "infra/dnsquery/lookup_pool.h"
#include "infra/routines/pooled_wait.h"
#include "targets/user_payload.h"
#include "targets/validate_params.h"

namespace morvelin::targets {

std::string MongoDBAtlasBaseURL() {
  const char* v = std::getenv("MORVELIN_MONGODB_ATLAS_BASE_URL");
  return v != nullptr && *v != '\0' ? std::string(v) : std::string("https://cloud.mongodb.com/");
}

std::string MongoComputeSessionURI(const types::MongoDBTargetDetails& d, const std::string& hostOverride) {
  cli::URL u;
  u.Scheme = "mongodb";
  u.User = cli::Userinfo{d.MongoDBUsername, d.MongoDBPassword, true};
  u.Host = hostOverride.empty() ? d.MongoDBHostAndPort : hostOverride;
  u.Path = "/" + d.MongoDBDefaultAuthDB;
  u.RawQuery = d.MongoDBURIOptions;
  return u.String();
}

Result<void> mongoAtlasGetProject(const types::MongoDBTargetDetails& d) {
  std::string base = MongoDBAtlasBaseURL();
  if (base.empty() || base.back() != '/') base += '/';
  http_ex::HttpRequest req;
  req.url = base + "api/atlas/v2/groups/" + urlx::PathEscape(d.MongoDBAtlasProjectID);
  req.headers = {{"Accept", "application/vnd.atlas.2023-01-01+json"}};
  req.digest = http_ex::HttpRequest::Digest{d.MongoDBAtlasAPIPublicKey, d.MongoDBAtlasAPIPrivateKey};
  http_ex::ClientOptions o;
  o.timeout = Seconds(30);
  o.tls = http_ex::GetHttpTransportTlsConf();
  http_ex::HttpClient client(std::move(o));
  auto resp = client.Do(http_ex::CancelContext::Background().WithTimeout(Seconds(30)), req);
  if (!resp) return Fail(resp.error());
  if (resp->status >= 200 && resp->status <= 299) return {};
  std::string detail;
  if (auto v = json::ParseAny(resp->body); v) {
    if (const auto* m = v->As<AnyMap>(); m != nullptr && m->contains("detail")) {
      if (const auto* s = m->at("detail").As<std::string>()) detail = *s;
    }
  }
  std::string msg = "GET " + req.url + ": HTTP " + std::to_string(resp->status);
  if (!detail.empty()) msg += " Detail: " + detail;
  return Fail(Error(msg));
}

namespace {

// The driver looks up the SRV and TXT records of a mongodb+srv string while
// the client is built, through the system's resolver, which takes no
// context: that build runs on the look-up pool and is waited for only while
// ctx lasts. Any other string is built here, with no look-up.
Result<std::unique_ptr<mongo::Client>> newClient(const http_ex::CancelContext& ctx, const std::string& uri) {
  if (!uri.starts_with("mongodb+srv:")) return mongo::Client::New(uri);
  return routines::WaitOnPool<std::unique_ptr<mongo::Client>>(
      dnsquery::LookupPool(), ctx, "mongodb+srv look-up",
      [uri](const http_ex::CancelContext&) { return mongo::Client::New(uri); });
}

}  // namespace

Result<std::unique_ptr<mongo::Client>> MongoDBInitDBConnectionRegular(const http_ex::CancelContext& ctx,
                                                                       const types::MongoDBTargetDetails& d,
                                                                       const std::string& hostOverride) {
  const std::string uri = !d.MongoDBServerURI.empty() ? d.MongoDBServerURI : MongoComputeSessionURI(d, hostOverride);
  auto client = newClient(ctx, uri);
  if (!client) return Fail(Wrapf(client.error(), "failed to initialize DB connection: {}"));
  // The driver dials, logs in and selects the primary for the ping, which
  // end when ctx ends: a login the server never answers ends with it, as
  // the context's error.
  auto ping = [&]() -> Result<mongo::Doc> {
    MORVELIN_TRY(watch, (*client)->Watch(ctx));
    return (*client)->Command(ctx, "admin", mongo::Doc{{"ping", 1}});
  }();
  if (!ping) return Fail(Wrapf(ping.error(), "failed to connect: {}"));
  return std::move(*client);
}

void closeRegular(mongo::Client* client) {
  if (client != nullptr) client->Close();
}

Result<void> mongoDbValidate(const types::MongoDBTargetDetails* d) {
  if (d == nullptr) return Fail("Invalid empty Mongo Db target");
  if (d->MongoDBAtlas) {
    MORVELIN_TRY_VOID(MongoDbValidateAtlas(*d));
    return mongoAtlasGetProject(*d);
  }
  MORVELIN_TRY_VOID(MongoDbValidateRegular(*d));
  // The live check has no caller's context: the look-ups of a mongodb+srv
  // string, the login and the ping are waited for at most 30 seconds.
  MORVELIN_TRY(client,
               MongoDBInitDBConnectionRegular(http_ex::CancelContext::Background().WithTimeout(Seconds(30)), *d));
  closeRegular(client.get());
  return {};
}

namespace {

using mongo::Doc;

Error payloadError(const std::string& text) {
  return Error(ErrInvalidUserPayload().Message() + ": " + text, ErrInvalidUserPayload());
}

Error wrapped(std::string_view context, Error cause) {
  std::string msg = std::string(context) + ": " + cause.Message();
  return Error(std::move(msg), std::move(cause));
}

struct queryPayload {
  std::string Database, Collection, Operation, Field;
  void Reflect(reflect::Fields& f) {
    f("Database", Database, R"(json:"database")");
    f("Collection", Collection, R"(json:"collection")");
    f("Operation", Operation, R"(json:"operation")");
    f("Field", Field, R"(json:"field")");
  }
};

// JSON numbers of the payload are doubles on the wire.
Doc numbersAsDoubles(Doc v) {
  if (v.is_number()) return Doc(v.get<double>());
  if (v.is_structured()) {
    for (auto& e : v) e = numbersAsDoubles(std::move(e));
  }
  return v;
}

// A decoded value as a row value: binary data as {"Subtype", "Data"}.
nlohmann::json rowValue(const Doc& v) {
  switch (v.type()) {
    case Doc::value_t::object: {
      nlohmann::json o = nlohmann::json::object();
      for (const auto& [k, e] : v.items()) o[k] = rowValue(e);
      return o;
    }
    case Doc::value_t::array: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& e : v) a.push_back(rowValue(e));
      return a;
    }
    case Doc::value_t::binary: {
      const auto& b = v.get_binary();
      return nlohmann::json{{"Subtype", b.has_subtype() ? b.subtype() : 0},
                            {"Data", urlx::Base64StdEncode(std::string(b.begin(), b.end()))}};
    }
    case Doc::value_t::number_integer:
      return v.get<int64_t>();
    case Doc::value_t::number_unsigned:
      return v.get<uint64_t>();
    case Doc::value_t::number_float:
      return v.get<double>();
    case Doc::value_t::boolean:
      return v.get<bool>();
    case Doc::value_t::string:
      return v.get<std::string>();
    default:
      return nullptr;
  }
}

bool encodable(const nlohmann::json& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured()) {
    for (const auto& e : v) {
      if (!encodable(e)) return false;
    }
  }
  return true;
}

// The length of the row's JSON encoding; none when it has no encoding.
std::optional<int64_t> rowSize(const MongoRow& row) {
  for (const auto& [k, v] : row) {
    if (!encodable(v)) return std::nullopt;
  }
  return static_cast<int64_t>(nlohmann::json(row).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size());
}

MongoRow documentRow(const Doc& d) {
  MongoRow row;
  for (const auto& [k, v] : d.items()) row[k] = rowValue(v);
  return row;
}

// Collects rows under the two maxima.
struct Collector {
  int maxRows;
  int64_t maxBytes;
  std::vector<MongoRow> rows;
  int64_t total = 0;
  Result<void> roomForOne() const {
    if (static_cast<int64_t>(rows.size()) >= maxRows) return Fail("result set exceeded maximum of {} rows", maxRows);
    return {};
  }
  Result<void> add(MongoRow row) {
    const auto size = rowSize(row);
    rows.push_back(std::move(row));
    total += size.value_or(0);
    if (total > maxBytes) return Fail("result set exceeded maximum size of {} bytes", maxBytes);
    return {};
  }
};

// Reads the cursor to its end under the maxima; an error before its first
// batch is the failure of the command that opened it.
Result<std::vector<MongoRow>> decodeMongoCursor(const http_ex::CancelContext& ctx, mongo::Cursor& cursor, int maxRows,
                                                int64_t maxBytes, std::string_view failure) {
  Collector c{maxRows, maxBytes, {}};
  for (;;) {
    const bool opened = cursor.Opened();
    auto next = cursor.Next(ctx);
    if (!next && !opened) return Fail(wrapped(failure, next.error()));
    if (!next) return Fail(Wrapf(next.error(), "MongoDB cursor error: {}"));
    if (!next->has_value()) break;
    MORVELIN_TRY_VOID(c.roomForOne());
    MORVELIN_TRY_VOID(c.add(documentRow(**next)));
  }
  return std::move(c.rows);
}

// A cursor read to its end under the maxima, and closed.
Result<std::vector<MongoRow>> cursorRows(const http_ex::CancelContext& ctx, Result<mongo::Cursor> cursor,
                                         std::string_view failure, int maxRows, int64_t maxBytes) {
  if (!cursor) return Fail(wrapped(failure, cursor.error()));
  auto rows = decodeMongoCursor(ctx, *cursor, maxRows, maxBytes, failure);
  cursor->Close();
  return rows;
}

Result<Doc> filterOf(const Doc& payload) {
  auto f = toBsonDoc(payload.value("filter", Doc()));
  if (!f) return Fail(payloadError("invalid filter: " + f.error().Message()));
  return f;
}

Result<std::vector<MongoRow>> mongoFind(const http_ex::CancelContext& ctx, mongo::Client& client, const std::string& db,
                                        int maxRows, int64_t maxBytes, const queryPayload& p, const Doc& raw) {
  if (p.Collection.empty()) return Fail(payloadError("MongoDB find requires 'collection' field"));
  MORVELIN_TRY(filter, filterOf(raw));
  return cursorRows(ctx, client.Find(ctx, db, p.Collection, filter), "MongoDB find failed", maxRows, maxBytes);
}

Result<std::vector<MongoRow>> mongoAggregate(const http_ex::CancelContext& ctx, mongo::Client& client,
                                             const std::string& db, int maxRows, int64_t maxBytes,
                                             const queryPayload& p, const Doc& raw) {
  if (p.Collection.empty()) return Fail(payloadError("MongoDB aggregate requires 'collection' field"));
  auto stages = toBsonPipeline(raw.value("pipeline", Doc()));
  if (!stages) return Fail(payloadError("invalid pipeline: " + stages.error().Message()));
  Doc pipeline = Doc::array();
  for (auto& s : *stages) pipeline.push_back(std::move(s));
  return cursorRows(ctx, client.Aggregate(ctx, db, p.Collection, pipeline), "MongoDB aggregate failed", maxRows,
                    maxBytes);
}

Result<std::vector<MongoRow>> mongoCountDocuments(const http_ex::CancelContext& ctx, mongo::Client& client,
                                                  const std::string& db, const queryPayload& p, const Doc& raw) {
  if (p.Collection.empty()) return Fail(payloadError("MongoDB countDocuments requires 'collection' field"));
  MORVELIN_TRY(filter, filterOf(raw));
  auto count = client.CountDocuments(ctx, db, p.Collection, filter);
  if (!count) return Fail(Wrapf(count.error(), "MongoDB countDocuments failed: {}"));
  return std::vector<MongoRow>{MongoRow{{"count", *count}}};
}

Result<std::vector<MongoRow>> mongoDistinct(const http_ex::CancelContext& ctx, mongo::Client& client,
                                            const std::string& db, int maxRows, int64_t maxBytes,
                                            const queryPayload& p, const Doc& raw) {
  if (p.Collection.empty() || p.Field.empty()) {
    return Fail(payloadError("MongoDB distinct requires 'collection' and 'field' fields"));
  }
  MORVELIN_TRY(filter, filterOf(raw));
  auto reply =
      client.ReadCommand(ctx, db, Doc{{"distinct", p.Collection}, {"key", p.Field}, {"query", std::move(filter)}});
  if (!reply) return Fail(Wrapf(reply.error(), "MongoDB distinct failed: {}"));
  Collector c{maxRows, maxBytes, {}};
  auto values = reply->find("values");
  if (values == reply->end() || !values->is_array()) return std::move(c.rows);
  for (const auto& v : *values) {
    MORVELIN_TRY_VOID(c.roomForOne());
    MongoRow row{{"value", rowValue(v)}};
    if (!rowSize(row)) return Fail("failed to serialize distinct value: json: unsupported value: {}", row["value"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    MORVELIN_TRY_VOID(c.add(std::move(row)));
  }
  return std::move(c.rows);
}

Result<std::vector<MongoRow>> mongoListCollections(const http_ex::CancelContext& ctx, mongo::Client& client,
                                                   const std::string& db, int maxRows, int64_t maxBytes) {
  auto cursor = client.ListCollections(ctx, db);
  if (!cursor) return Fail(Wrapf(cursor.error(), "MongoDB listCollections failed: {}"));
  std::vector<std::string> names;
  for (;;) {
    auto next = cursor->Next(ctx);
    if (!next) {
      cursor->Close();
      return Fail(Wrapf(next.error(), "MongoDB listCollections failed: {}"));
    }
    if (!next->has_value()) break;
    if (auto n = (*next)->find("name"); n != (*next)->end() && n->is_string()) names.push_back(n->get<std::string>());
  }
  Collector c{maxRows, maxBytes, {}};
  for (auto& n : names) {
    MORVELIN_TRY_VOID(c.roomForOne());
    MORVELIN_TRY_VOID(c.add(MongoRow{{"name", std::move(n)}}));
  }
  return std::move(c.rows);
}

Result<std::vector<MongoRow>> mongoListDatabases(const http_ex::CancelContext& ctx, mongo::Client& client,
                                                 int maxRows, int64_t maxBytes) {
  auto reply = client.ReadCommand(ctx, "admin", Doc{{"listDatabases", 1}, {"filter", Doc::object()}});
  if (!reply) return Fail(Wrapf(reply.error(), "MongoDB listDatabases failed: {}"));
  Collector c{maxRows, maxBytes, {}};
  auto dbs = reply->find("databases");
  if (dbs == reply->end() || !dbs->is_array()) return std::move(c.rows);
  for (const auto& e : *dbs) {
    if (!e.is_object()) continue;
    MORVELIN_TRY_VOID(c.roomForOne());
    const auto size = e.find("sizeOnDisk");
    const auto empty = e.find("empty");
    MORVELIN_TRY_VOID(c.add(MongoRow{
        {"name", mongo::StringField(e, "name")},
        {"sizeOnDisk", size != e.end() && size->is_number() ? size->get<int64_t>() : int64_t(0)},
        {"empty", empty != e.end() && empty->is_boolean() && empty->get<bool>()}}));
  }
  return std::move(c.rows);
}

Result<std::vector<MongoRow>> mongoRunCommand(const http_ex::CancelContext& ctx, mongo::Client& client,
                                              const std::string& db, int64_t maxBytes, const queryPayload& p,
                                              const Doc& raw) {
  auto given = raw.find("command");
  if (given == raw.end() || given->is_null()) {
    return Fail(payloadError(fmt::format("generic MongoDB operation \"{}\" requires a 'command' field", p.Operation)));
  }
  auto command = toBsonDoc(*given);
  if (!command) return Fail(payloadError("invalid command document: " + command.error().Message()));
  auto reply = client.Command(ctx, db, *command);
  if (!reply) return Fail(Wrapf(reply.error(), "MongoDB command failed: {}"));
  MongoRow row = documentRow(*reply);
  if (auto size = rowSize(row); size && *size > maxBytes) {
    return Fail("result set exceeded maximum size of {} bytes", maxBytes);
  }
  return std::vector<MongoRow>{std::move(row)};
}

}  // namespace

Result<Doc> toBsonDoc(const Doc& value) {
  if (value.is_null() || value.is_discarded()) return Doc::object();
  if (!value.is_object()) {
    AnyMap unordered;
    if (auto r = json::Unmarshal(value.dump(), unordered); !r) {
      return Fail(Wrapf(r.error(), "failed to unmarshal JSON to bson: {}"));
    }
  }
  return mongo::RoundTrip(numbersAsDoubles(value));
}

Result<std::vector<Doc>> toBsonPipeline(const Doc& value) {
  if (!value.is_array()) return Fail(payloadError("pipeline must be an array"));
  std::vector<Doc> out;
  for (const auto& stage : value) {
    auto d = toBsonDoc(stage);
    if (!d) return Fail(payloadError("invalid pipeline stage: " + d.error().Message()));
    out.push_back(std::move(*d));
  }
  return out;
}

Result<std::vector<MongoRow>> MongoDBExecuteQuery(const http_ex::CancelContext& ctx,
                                                  const types::MongoDBTargetDetails* d, const std::string& payload,
                                                  int maxRows, int64_t maxBytes) {
  if (d == nullptr) return Fail("nil MongoDB target details");
  if (d->MongoDBAtlas && d->MongoDBServerURI.empty() && d->MongoDBHostAndPort.empty()) {
    return Fail(payloadError("target query is not supported for Atlas-only MongoDB targets without a connection URI"));
  }
  auto client = MongoDBInitDBConnectionRegular(ctx, *d);
  if (!client) return Fail(Wrapf(client.error(), "failed to connect to MongoDB: {}"));
  // The caller's context ending ends the operation under way, and the
  // disconnect that follows it.
  const auto watch = (*client)->Watch(ctx);
  struct Closer {
    mongo::Client* c;
    ~Closer() { closeRegular(c); }
  } closer{client->get()};
  if (!watch) return Fail(watch.error());
  queryPayload p;
  if (auto r = json::Unmarshal(payload, p); !r) {
    return Fail(payloadError("failed to parse MongoDB query payload: " + r.error().Message()));
  }
  Doc raw = Doc::parse(payload, nullptr, false);
  if (!raw.is_object()) return Fail(payloadError("failed to parse MongoDB query payload: payload is not an object"));
  if (p.Operation.empty()) return Fail(payloadError("MongoDB query requires 'operation' field"));
  const std::string op = AsciiLower(p.Operation);
  if (p.Database.empty() && op != "listdatabases") return Fail(payloadError("MongoDB query requires 'database' field"));
  auto& c = **client;
  if (op == "find") return mongoFind(ctx, c, p.Database, maxRows, maxBytes, p, raw);
  if (op == "distinct") return mongoDistinct(ctx, c, p.Database, maxRows, maxBytes, p, raw);
  if (op == "aggregate") return mongoAggregate(ctx, c, p.Database, maxRows, maxBytes, p, raw);
  if (op == "countdocuments") return mongoCountDocuments(ctx, c, p.Database, p, raw);
  if (op == "listcollections") return mongoListCollections(ctx, c, p.Database, maxRows, maxBytes);
  if (op == "listdatabases") return mongoListDatabases(ctx, c, maxRows, maxBytes);
  return mongoRunCommand(ctx, c, p.Database, maxBytes, p, raw);
}

}  // namespace morvelin::targets
