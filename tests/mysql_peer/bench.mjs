// Times one query with the independent MySQL client on one open
// connection:
//   bench.mjs <port> <user> <password> <database> <sql> <runs>
// prints the milliseconds of each run, one a line (the client's defaults,
// each row's values kept as an array, as a caller collects them).
import mysql from 'mysql2/promise';

const [port, user, password, database, sql, runs] = process.argv.slice(2);
const connection = await mysql.createConnection({ host: '127.0.0.1', port: Number(port), user, password, database });
for (let i = 0; i < Number(runs); i++) {
  const t0 = process.hrtime.bigint();
  const [rows] = await connection.query({ sql, rowsAsArray: true });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (rows.length === 0) throw new Error('no rows');
  console.log(ms.toFixed(3));
}
await connection.end();
