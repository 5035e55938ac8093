// Runs statements with the service's own Node client against a Snowflake
// endpoint and prints what it read as JSON: peer.mjs <steps.json>.
// Input: {"connect": {account, username, password | privateKey, accessUrl, database},
//         "steps": [{"sql": text, "cancelAfterMs"?: n}]}
// Output: {"connect": error|null, "steps": [{"error": {code, sqlState, message}} |
//          {"columns": [{name, type, scale, precision}], "rows": [[value]]}], "close": error|null}
// Values: null, or {"s": the client's string form, "v": its own value}; its
// own value is a number's or boolean's JSON ("number:" NaN or an infinity), "date:" ISO time for a date or
// time (UTC), "hex:" for bytes, "json:" for a parsed variant, "text:" else.
import fs from "node:fs";
import snowflake from "snowflake-sdk";

const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
snowflake.configure({ logLevel: "OFF" });

function failure(e) {
  return { code: e.code ?? null, sqlState: e.sqlState ?? null, message: String(e.message).split("\n")[0] };
}

function own(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === "number" && !Number.isFinite(v)) return "number:" + String(v);
  if (typeof v === "number" || typeof v === "boolean") return v;
  if (typeof v === "bigint") return "bigint:" + v.toString();
  if (Buffer.isBuffer(v)) return "hex:" + v.toString("hex");
  if (v instanceof Date) return "date:" + v.toISOString();
  if (typeof v === "string") return "text:" + v;
  return "json:" + JSON.stringify(v);
}

function run(conn, step, fetchAsString) {
  return new Promise((resolve) => {
    const stmt = conn.execute({
      sqlText: step.sql,
      fetchAsString,
      complete: (err, s, rows) => {
        if (err) return resolve({ error: failure(err) });
        const columns = (s.getColumns() ?? []).map((c) => ({
          name: c.getName(),
          type: c.getType(),
          scale: c.getScale(),
          precision: c.getPrecision(),
        }));
        resolve({ columns, rows: (rows ?? []).map((r) => columns.map((c) => r[c.name])) });
      },
    });
    if (step.cancelAfterMs !== undefined) setTimeout(() => stmt.cancel(() => {}), step.cancelAfterMs);
  });
}

const out = { connect: null, steps: [], close: null };
const conn = snowflake.createConnection({ ...input.connect, rowMode: "object", representNullAsStringNull: false });
await new Promise((resolve) =>
  conn.connect((e) => {
    if (e) out.connect = failure(e);
    resolve();
  }),
);
if (!out.connect) {
  for (const step of input.steps) {
    const strings = await run(conn, step, ["Number", "Date", "JSON", "Buffer", "Boolean"]);
    if (strings.error || step.cancelAfterMs !== undefined) {
      out.steps.push(strings);
      continue;
    }
    const natives = await run(conn, step, []);
    if (natives.error) {
      out.steps.push(natives);
      continue;
    }
    const rows = strings.rows.map((r, i) =>
      r.map((s, j) => (s === null || s === undefined ? null : { s, v: own(natives.rows[i][j]) })),
    );
    out.steps.push({ columns: strings.columns, rows });
  }
  await new Promise((resolve) =>
    conn.destroy((e) => {
      if (e) out.close = failure(e);
      resolve();
    }),
  );
}
process.stdout.write(JSON.stringify(out));
