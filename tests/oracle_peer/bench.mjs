// Times one query with the independent Oracle client on one open
// connection: bench.mjs <port> <service> <user> <password> <sql> <runs>;
// prints the milliseconds of each run, one a line (the client's defaults:
// thin mode, its own prefetch and fetch sizes).
import oracledb from "oracledb";

const [port, service, user, password, sql, runs] = process.argv.slice(2);
const conn = await oracledb.getConnection({ user, password, connectString: `127.0.0.1:${port}/${service}` });
for (let i = 0; i < Number(runs); i++) {
  const t0 = process.hrtime.bigint();
  const r = await conn.execute(sql, [], { outFormat: oracledb.OUT_FORMAT_ARRAY });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (!r.rows || r.rows.length === 0) throw new Error("no rows");
  console.log(ms.toFixed(3));
}
await conn.close();
