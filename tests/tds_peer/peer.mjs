// The independent SQL Server client: logs in to 127.0.0.1:$TDS_PORT with the
// access token $TDS_TOKEN over TLS that trusts only $TDS_CA (a PEM file) and
// checks the name "localhost", then runs each statement given as an argument
// on the same session. Prints one JSON line per statement:
//   {"columns":[...],"rows":[[...]]}  or  {"error":{"number":N,"message":"..."}}
// Binary values print as {"hex":"..."}, times as {"time":"<ISO 8601 UTC>"}.
import { readFileSync } from 'node:fs';
import tedious from 'tedious';

const { Connection, Request } = tedious;

function plain(v) {
  if (v === null || v === undefined) return null;
  if (Buffer.isBuffer(v)) return { hex: v.toString('hex') };
  if (v instanceof Date) return { time: v.toISOString() };
  return v;
}

const connection = new Connection({
  server: 'localhost',
  authentication: { type: 'azure-active-directory-access-token', options: { token: process.env.TDS_TOKEN } },
  options: {
    port: Number(process.env.TDS_PORT),
    database: process.env.TDS_DATABASE,
    encrypt: true,
    trustServerCertificate: false,
    cryptoCredentialsDetails: { ca: readFileSync(process.env.TDS_CA, 'utf8') },
    connectTimeout: 15000,
    requestTimeout: 15000,
  },
});

function run(sql) {
  return new Promise((resolve) => {
    let columns = [];
    const rows = [];
    const request = new Request(sql, (err) => {
      if (err) resolve({ error: { number: err.number ?? null, message: err.message } });
      else resolve({ columns, rows });
    });
    request.on('columnMetadata', (cols) => { columns = cols.map((c) => c.colName); });
    request.on('row', (cols) => { rows.push(cols.map((c) => plain(c.value))); });
    connection.execSqlBatch(request);
  });
}

connection.on('connect', async (err) => {
  if (err) {
    console.error(`login failed: ${err.message}`);
    process.exit(2);
  }
  for (const sql of process.argv.slice(2)) console.log(JSON.stringify(await run(sql)));
  connection.close();
});
connection.on('error', (err) => {
  console.error(`connection error: ${err.message}`);
  process.exit(3);
});
connection.connect();
