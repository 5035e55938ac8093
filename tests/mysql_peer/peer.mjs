// The independent MySQL client reading the first row of each statement:
//   peer.mjs <input.json>
// input: {"port", "user", "password", "database", "timezone", "sql": [...]}
// (timezone: the zone the client takes the server's times in, "+05:30").
// Prints {"rows": [[text, ...], ...]}: each value as text, a time as its
// ISO 8601 instant in UTC, null as null.
import { readFileSync } from 'node:fs';
import mysql from 'mysql2/promise';

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const connection = await mysql.createConnection({
  host: '127.0.0.1',
  port: input.port,
  user: input.user,
  password: input.password,
  database: input.database,
  timezone: input.timezone,
  supportBigNumbers: true,
  bigNumberStrings: true,
});
const rows = [];
for (const sql of input.sql) {
  const [result] = await connection.query({ sql, rowsAsArray: true });
  rows.push(result.length === 0 ? null : result[0].map((v) => {
    if (v === null) return null;
    if (v instanceof Date) return v.toISOString();
    if (Buffer.isBuffer(v)) return v.toString('utf8');
    return String(v);
  }));
}
await connection.end();
console.log(JSON.stringify({ rows }));
