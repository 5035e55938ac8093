// Runs a list of steps with the independent Oracle client (thin mode) and
// prints their results as JSON: peer.mjs <steps.json>.
// Input: {"connect": {user, password, connectString, walletLocation?},
//         "steps": [{"op": "ping"} | {"op": "execute", "sql": text, "fetchArraySize"?: n}]}
// Output: {"connect": error|null, "steps": [{"error": {"errorNum", "message"}} |
//          {"columns": [names], "rows": [[value]], "rowsAffected": n}]}
// Values: null, "s:" text, "n:" number text, "d:" ISO time (UTC), "b:" hex;
// a LOB as its contents, read through its locator (text or bytes).
import fs from "node:fs";
import oracledb from "oracledb";

const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
oracledb.fetchAsString = [oracledb.NUMBER];

async function value(v) {
  if (v === null || v === undefined) return null;
  if (v instanceof oracledb.Lob) {
    const data = await v.getData();
    v.destroy();
    return value(data);
  }
  if (typeof v === "string") return "s:" + v;
  if (typeof v === "number") return "n:" + String(v);
  if (v instanceof Date) return "d:" + v.toISOString();
  if (Buffer.isBuffer(v)) return "b:" + v.toString("hex");
  return "?:" + String(v);
}

function failure(e) {
  return { errorNum: e.errorNum ?? null, message: String(e.message).split("\n")[0], code: e.code ?? null };
}

const out = { connect: null, steps: [] };
let conn;
try {
  conn = await oracledb.getConnection(input.connect);
} catch (e) {
  out.connect = failure(e);
}
if (conn) {
  for (const step of input.steps) {
    try {
      if (step.op === "ping") {
        await conn.ping();
        out.steps.push({});
      } else {
        const opts = { outFormat: oracledb.OUT_FORMAT_ARRAY };
        if (step.fetchArraySize) opts.fetchArraySize = step.fetchArraySize;
        if (step.prefetchRows !== undefined) opts.prefetchRows = step.prefetchRows;
        const r = await conn.execute(step.sql, [], opts);
        const res = {};
        if (r.metaData) res.columns = r.metaData.map((m) => m.name);
        if (r.rows) res.rows = await Promise.all(r.rows.map((row) => Promise.all(row.map(value))));
        if (r.rowsAffected !== undefined) res.rowsAffected = r.rowsAffected;
        out.steps.push(res);
      }
    } catch (e) {
      out.steps.push({ error: failure(e) });
    }
  }
  try {
    await conn.close();
  } catch (e) {
    out.close = failure(e);
  }
}
process.stdout.write(JSON.stringify(out));
