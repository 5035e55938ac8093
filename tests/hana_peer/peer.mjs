// Runs a list of statements with the independent HANA client and prints
// their results as JSON: peer.mjs <steps.json>.
// Input: {"connect": {host, port, user, password, ca?},
//         "steps": [{"sql": text, "fetchSize"?: n}]}
// Output: {"connect": error|null, "steps": [{"error": {"code", "message"}} |
//          {"columns": [names], "rows": [[value]]} | {"rowsAffected": n}], "end": error|null}
// A statement with a fetch size is read through a result set, fetched in
// pieces of that many rows; one without is read whole by exec.
// Values: null, "s:" text, "n:" number, "t:"/"f:" boolean, "b:" hex of bytes.
import fs from "node:fs";
import hdb from "hdb";

const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

function value(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === "string") return "s:" + v;
  if (typeof v === "number") return "n:" + String(v);
  if (typeof v === "boolean") return v ? "t:" : "f:";
  if (Buffer.isBuffer(v)) return "b:" + v.toString("hex");
  return "?:" + typeof v + ":" + String(v);
}

function failure(e) {
  return { code: e.code ?? null, message: String(e.message).split("\n")[0] };
}

const call = (fn) => new Promise((resolve, reject) => fn((err, ...rest) => (err ? reject(err) : resolve(rest))));

const options = { host: input.connect.host, port: input.connect.port, user: input.connect.user,
                  password: input.connect.password, compress: false };
if (input.connect.ca) {
  options.ca = [fs.readFileSync(input.connect.ca)];
  options.servername = input.connect.servername;
}
const client = hdb.createClient(options);
client.on("error", () => {});
const out = { connect: null, steps: [], end: null };
try {
  await call((cb) => client.connect(cb));
} catch (e) {
  out.connect = failure(e);
}
if (out.connect === null) {
  for (const step of input.steps) {
    try {
      if (step.fetchSize) {
        const [rs] = await call((cb) => client.execute(step.sql, cb));
        const columns = rs.metadata.map((m) => m.columnDisplayName);
        rs.setFetchSize(step.fetchSize);
        const [rows] = await call((cb) => rs.fetch(cb));
        if (!rs.closed) rs.close();
        out.steps.push({ columns, rows: rows.map((r) => columns.map((c) => value(r[c]))) });
      } else {
        const [result] = await call((cb) => client.exec(step.sql, { rowsAsArray: true }, cb));
        if (Array.isArray(result)) {
          out.steps.push({ rows: result.map((r) => r.map(value)) });
        } else {
          out.steps.push({ rowsAffected: result ?? null });
        }
      }
    } catch (e) {
      out.steps.push({ error: failure(e) });
    }
  }
  try {
    await call((cb) => client.disconnect(cb));
  } catch (e) {
    out.end = failure(e);
  }
}
client.close();
process.stdout.write(JSON.stringify(out));
