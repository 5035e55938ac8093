// Connects an independent Aerospike client (npm's `aerospike`) to a node
// and prints what came of it as JSON: peer.mjs <input.json>.
// Input: {"port": n, "user"?: text, "password"?: text, "tls"?: {"name", "ca", "cert"?, "key"?}}
// Output: {"connected": bool} or {"error": {code, message}}.
import fs from "node:fs";
import Aerospike from "aerospike";

const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const config = {
  hosts: [{ addr: "127.0.0.1", port: input.port, tlsname: input.tls?.name }],
  connTimeoutMs: 2000,
  loginTimeoutMs: 2000,
  log: { level: Aerospike.log.OFF },
};
if (input.user !== undefined) {
  config.user = input.user;
  config.password = input.password;
}
if (input.tls !== undefined) {
  config.tls = { enable: true, cafile: input.tls.ca, certfile: input.tls.cert, keyfile: input.tls.key };
}
const client = Aerospike.client(config);
const out = {};
try {
  await client.connect();
  out.connected = client.isConnected();
} catch (e) {
  out.error = { code: e.code, message: e.message };
}
client.close();
process.stdout.write(JSON.stringify(out));
