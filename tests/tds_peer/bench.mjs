// Times one query with the independent SQL Server client on one open
// connection, signed in with an access token over TLS that trusts only the
// given CA (a PEM file) and checks the name "localhost":
//   bench.mjs <port> <database> <token> <ca file> <sql> <runs>
// prints the milliseconds of each run, one a line (the client's defaults;
// each row's values kept as an array, as a caller collects them; a batch,
// as the tests' server answers).
import { readFileSync } from 'node:fs';
import tedious from 'tedious';

const { Connection, Request } = tedious;
const [port, database, token, ca, sql, runs] = process.argv.slice(2);

const connection = new Connection({
  server: 'localhost',
  authentication: { type: 'azure-active-directory-access-token', options: { token } },
  options: {
    port: Number(port),
    database,
    encrypt: true,
    trustServerCertificate: false,
    cryptoCredentialsDetails: { ca: readFileSync(ca, 'utf8') },
  },
});

function query() {
  return new Promise((resolve, reject) => {
    const rows = [];
    const request = new Request(sql, (err) => (err ? reject(err) : resolve(rows)));
    request.on('row', (cols) => { rows.push(cols.map((c) => c.value)); });
    connection.execSqlBatch(request);
  });
}

await new Promise((resolve, reject) => {
  connection.on('connect', (err) => (err ? reject(err) : resolve()));
  connection.connect();
});
for (let i = 0; i < Number(runs); i++) {
  const t0 = process.hrtime.bigint();
  const rows = await query();
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (rows.length === 0) throw new Error('no rows');
  console.log(ms.toFixed(3));
}
connection.close();
