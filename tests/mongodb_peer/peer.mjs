// Runs operations with an independent MongoDB client (npm's `mongodb`)
// against a MongoDB server and prints what it read as JSON: peer.mjs <steps.json>.
// Input: {"uri": text, "steps": [{"op": "find", "db", "coll", "filter"?, "batchSize"?} |
//         {"op": "aggregate", "db", "coll", "pipeline"} | {"op": "count", "db", "coll", "filter"?} |
//         {"op": "distinct", "db", "coll", "field"} | {"op": "listCollections", "db"} |
//         {"op": "listDatabases"} | {"op": "command", "db", "command"}]}
// Filters, stages and commands are Extended JSON.
// Output: {"connect": error|null, "steps": [{"docs": [document]} | {"error": error}], "close": error|null};
// documents in canonical Extended JSON; an error is {name, code, codeName, message}.
import fs from "node:fs";
import mongodb from "mongodb";

const { MongoClient, BSON } = mongodb;
const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

function failure(e) {
  return { name: e.name ?? null, code: e.code ?? null, codeName: e.codeName ?? null, message: String(e.message) };
}
const canonical = (docs) => JSON.parse(BSON.EJSON.stringify(docs, { relaxed: false }));
const ejson = (v) => BSON.EJSON.parse(JSON.stringify(v ?? {}), { relaxed: true });

async function run(client, s) {
  const db = s.db === undefined ? null : client.db(s.db);
  switch (s.op) {
    case "find": {
      const options = s.batchSize === undefined ? {} : { batchSize: s.batchSize };
      return db.collection(s.coll).find(ejson(s.filter), options).toArray();
    }
    case "aggregate":
      return db.collection(s.coll).aggregate(ejson(s.pipeline)).toArray();
    case "count":
      return [{ count: await db.collection(s.coll).countDocuments(ejson(s.filter)) }];
    case "distinct":
      return (await db.collection(s.coll).distinct(s.field)).map((value) => ({ value }));
    case "listCollections":
      return db.listCollections({}, { nameOnly: true }).toArray();
    case "listDatabases":
      return (await client.db("admin").admin().listDatabases({ promoteValues: false })).databases;
    case "command":
      return [await db.command(ejson(s.command), { promoteValues: false })];
    default:
      throw new Error("unknown step " + s.op);
  }
}

const out = { connect: null, steps: [], close: null };
const client = new MongoClient(input.uri, {
  serverSelectionTimeoutMS: 3000,
  connectTimeoutMS: 5000,
  promoteValues: false,
});
try {
  await client.connect();
} catch (e) {
  out.connect = failure(e);
}
if (out.connect === null) {
  for (const s of input.steps) {
    try {
      out.steps.push({ docs: canonical(await run(client, s)) });
    } catch (e) {
      out.steps.push({ error: failure(e) });
    }
  }
}
try {
  await client.close();
} catch (e) {
  out.close = failure(e);
}
process.stdout.write(JSON.stringify(out));
