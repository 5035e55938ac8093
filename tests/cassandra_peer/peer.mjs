// Runs statements with an independent Cassandra client (npm's
// `cassandra-driver`) against a Cassandra node and prints what it read as
// JSON: peer.mjs <steps.json>.
// Input: {"connect": {port, user, password, ca?}, "steps": [{"cql": text, "fetchSize"?: n}]}
// Output: {"connect": error|null, "steps": [{"columns": [{name, type}], "rows": [[value]], "pages": n} |
//          {"error": error}], "close": error|null}; an error is {name, code, message}.
// Values: null, or the client's own value: a number or boolean as JSON,
// "long:", "varint:", "decimal:", "uuid:", "inet:", "date:" (a day), "time:"
// (of day) and "timestamp:" (ISO time, UTC) with the client's text of it,
// "hex:" for bytes, "text:" for text, arrays for lists and sets, and
// {"map": [[key, value]]} for maps.
import fs from "node:fs";
import cassandra from "cassandra-driver";

const { Client, auth, types } = cassandra;
const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

function failure(e) {
  let inner = e;
  // A failure to connect names the host's own error.
  if (e.innerErrors) inner = Object.values(e.innerErrors)[0] ?? e;
  return { name: inner.name ?? null, code: inner.code ?? null, message: String(inner.message) };
}

function own(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === "number" || typeof v === "boolean") return v;
  if (typeof v === "string") return "text:" + v;
  if (Buffer.isBuffer(v)) return "hex:" + v.toString("hex");
  if (v instanceof Date) return "timestamp:" + v.toISOString();
  if (v instanceof types.Long) return "long:" + v.toString();
  if (v instanceof types.Integer) return "varint:" + v.toString();
  if (v instanceof types.BigDecimal) return "decimal:" + v.toString();
  if (v instanceof types.Uuid) return "uuid:" + v.toString();
  if (v instanceof types.InetAddress) return "inet:" + v.toString();
  if (v instanceof types.LocalDate) return "date:" + v.toString();
  if (v instanceof types.LocalTime) return "time:" + v.toString();
  if (Array.isArray(v)) return v.map(own);
  if (v instanceof Map) return { map: [...v.entries()].map(([k, x]) => [own(k), own(x)]) };
  if (typeof v === "object") return { map: Object.entries(v).map(([k, x]) => [own(k), own(x)]) };
  return "other:" + String(v);
}

const c = input.connect;
const options = {
  contactPoints: ["127.0.0.1:" + c.port],
  localDataCenter: "dc1",
  authProvider: new auth.PlainTextAuthProvider(c.user, c.password),
  isMetadataSyncEnabled: false,
  socketOptions: { connectTimeout: 5000, readTimeout: 10000 },
  pooling: { warmup: false },
};
if (c.ca !== undefined) {
  options.sslOptions = { ca: [fs.readFileSync(c.ca)], rejectUnauthorized: true, host: "127.0.0.1" };
}
const client = new Client(options);
const out = { connect: null, steps: [], close: null };
try {
  await client.connect();
} catch (e) {
  out.connect = failure(e);
}
if (out.connect === null) {
  for (const s of input.steps) {
    try {
      const rows = [];
      let columns = null;
      let pages = 0;
      let pageState;
      do {
        const rs = await client.execute(s.cql, [], { prepare: false, fetchSize: s.fetchSize ?? 5000, pageState });
        pages++;
        columns = (rs.columns ?? []).map((col) => ({ name: col.name, type: col.type.code }));
        for (const r of rs.rows ?? []) rows.push(columns.map((col) => own(r[col.name])));
        pageState = rs.pageState;
      } while (pageState);
      out.steps.push({ columns, rows, pages });
    } catch (e) {
      out.steps.push({ error: failure(e) });
    }
  }
}
try {
  await client.shutdown();
} catch (e) {
  out.close = failure(e);
}
process.stdout.write(JSON.stringify(out));
