// An independent MCP client: starts the server command given as a JSON
// list, lists its tools, calls one and prints what it got as JSON:
//   node peer.mjs '["/path/morvelin","mcp",...]' <tool> '<arguments JSON>'
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [command, ...args] = JSON.parse(process.argv[2]);
const tool = process.argv[3];
const toolArgs = JSON.parse(process.argv[4] ?? "{}");

const transport = new StdioClientTransport({ command, args, env: process.env, stderr: "inherit" });
const client = new Client({ name: "morvelin-mcp-peer", version: "1.0.0" });
try {
  await client.connect(transport);
  const server = client.getServerVersion();
  const listed = await client.listTools();
  const called = await client.callTool({ name: tool, arguments: toolArgs });
  process.stdout.write(JSON.stringify({ server, tools: listed.tools.map((t) => t.name), call: called }) + "\n");
  await client.close();
} catch (e) {
  process.stderr.write(`peer: ${e?.message ?? e}\n`);
  process.exit(2);
}
