// Times one query with the independent HANA client on one open connection:
// bench.mjs <port> <user> <password> <sql> <runs>; prints the milliseconds
// of each run, one a line (the client's defaults but compression, which
// the bench server does not offer; rows as arrays).
import hdb from "hdb";

const [port, user, password, sql, runs] = process.argv.slice(2);
const call = (fn) => new Promise((resolve, reject) => fn((err, ...rest) => (err ? reject(err) : resolve(rest))));
const client = hdb.createClient({ host: "127.0.0.1", port: Number(port), user, password, compress: false });
client.on("error", () => {});
await call((cb) => client.connect(cb));
for (let i = 0; i < Number(runs); i++) {
  const t0 = process.hrtime.bigint();
  const [rows] = await call((cb) => client.exec(sql, { rowsAsArray: true }, cb));
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (!rows || rows.length === 0) throw new Error("no rows");
  console.log(ms.toFixed(3));
}
await call((cb) => client.disconnect(cb));
client.close();
