// Independent MCP servers for the gateway engine's MCP client, with three
// tools ("echo", "add", "fail"):
//   node servers.mjs stdio
//   node servers.mjs streamable|sse [--json] [--token T] [--oauth ISSUER] [--tls CERT KEY]
// "streamable" serves streamable HTTP at /mcp (POST /mcp only; no older
// transport), answering as an event stream or, with --json, as JSON; "sse" serves only the older transport: the event stream at GET
// /sse, messages at POST /messages. --token refuses every request without
// "Authorization: Bearer T" with 401; --oauth accepts only tokens the given
// authorization server issued ("at-Hx6Vb2Np9L-<n>") and publishes the protected
// resource document naming it. The HTTP servers listen on 127.0.0.1 at a
// port of the system's choosing and print "listening <port>" first; they
// write every request line ("POST /mcp") and every JSON-RPC method posted
// ("rpc tools/call echo") to standard error.
import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import http from "node:http";
import https from "node:https";
import express from "express";
import { z } from "zod";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { SSEServerTransport } from "@modelcontextprotocol/sdk/server/sse.js";
import { isInitializeRequest } from "@modelcontextprotocol/sdk/types.js";
import { requireBearerAuth } from "@modelcontextprotocol/sdk/server/auth/middleware/bearerAuth.js";
import { mcpAuthMetadataRouter } from "@modelcontextprotocol/sdk/server/auth/router.js";
import { InvalidTokenError } from "@modelcontextprotocol/sdk/server/auth/errors.js";

function newServer() {
  const server = new McpServer({ name: "peer-mcp", version: "1.0.0" });
  server.registerTool(
    "echo",
    { description: "Echoes the text", inputSchema: { text: z.string() } },
    async ({ text }) => ({ content: [{ type: "text", text: `echo: ${text}` }] }),
  );
  server.registerTool(
    "add",
    { description: "Adds two numbers", inputSchema: { a: z.number(), b: z.number() } },
    async ({ a, b }) => ({ content: [{ type: "text", text: String(a + b) }] }),
  );
  server.registerTool("fail", { description: "Always fails" }, async () => ({
    content: [{ type: "text", text: "access denied" }],
    isError: true,
  }));
  return server;
}

const [mode, ...rest] = process.argv.slice(2);
const opt = (name, n = 1) => {
  const i = rest.indexOf(name);
  return i < 0 ? undefined : rest.slice(i + 1, i + 1 + n);
};

if (mode === "stdio") {
  await newServer().connect(new StdioServerTransport());
} else if (mode === "streamable" || mode === "sse") {
  const token = opt("--token")?.[0];
  const issuer = opt("--oauth")?.[0];
  const tls = opt("--tls", 2);
  const app = express();
  app.use((req, _res, next) => {
    process.stderr.write(`${req.method} ${req.url}\n`);
    next();
  });
  let auth = (_req, _res, next) => next();
  const listen = (server) =>
    new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
  const server = tls
    ? https.createServer({ cert: readFileSync(tls[0]), key: readFileSync(tls[1]) }, app)
    : http.createServer(app);
  const port = await listen(server);
  const origin = `${tls ? "https" : "http"}://127.0.0.1:${port}`;
  const path = mode === "streamable" ? "/mcp" : "/sse";
  if (token !== undefined || issuer !== undefined) {
    const verifier = {
      async verifyAccessToken(t) {
        const ok = issuer !== undefined ? /^at-Hx6Vb2Np9L-\d+$/.test(t) : t === token;
        if (!ok) throw new InvalidTokenError("unknown token");
        return { token: t, clientId: "engine", scopes: [], expiresAt: Math.floor(Date.now() / 1000) + 3600 };
      },
    };
    let resourceMetadataUrl;
    if (issuer !== undefined) {
      const base = issuer.replace(/\/$/, "");
      app.use(
        mcpAuthMetadataRouter({
          oauthMetadata: {
            issuer,
            authorization_endpoint: `${base}/authorize`,
            token_endpoint: `${base}/token`,
            response_types_supported: ["code"],
          },
          resourceServerUrl: new URL(origin + path),
        }),
      );
      resourceMetadataUrl = `${origin}/.well-known/oauth-protected-resource${path}`;
    }
    auth = requireBearerAuth({ verifier, resourceMetadataUrl });
  }
  app.use(express.json({ limit: "4mb" }));
  app.use((req, _res, next) => {
    const name = req.body?.params?.name;
    if (req.body?.method) process.stderr.write(`rpc ${req.body.method}${name ? " " + name : ""}\n`);
    next();
  });

  if (mode === "streamable") {
    const sessions = new Map();
    app.post("/mcp", auth, async (req, res) => {
      const sid = req.headers["mcp-session-id"];
      let transport = sid ? sessions.get(sid) : undefined;
      if (!transport) {
        if (sid || !isInitializeRequest(req.body)) {
          res.status(400).json({ jsonrpc: "2.0", error: { code: -32000, message: "no such session" }, id: null });
          return;
        }
        transport = new StreamableHTTPServerTransport({
          sessionIdGenerator: () => randomUUID(),
          enableJsonResponse: rest.includes("--json"),
          onsessioninitialized: (id) => sessions.set(id, transport),
        });
        transport.onclose = () => transport.sessionId && sessions.delete(transport.sessionId);
        await newServer().connect(transport);
      }
      await transport.handleRequest(req, res, req.body);
    });
    app.delete("/mcp", auth, async (req, res) => {
      const transport = sessions.get(req.headers["mcp-session-id"]);
      if (!transport) return res.status(404).end();
      await transport.handleRequest(req, res);
    });
  } else {
    const sessions = new Map();
    app.get("/sse", auth, async (_req, res) => {
      const transport = new SSEServerTransport("/messages", res);
      sessions.set(transport.sessionId, transport);
      res.on("close", () => sessions.delete(transport.sessionId));
      await newServer().connect(transport);
    });
    app.post("/messages", auth, async (req, res) => {
      const transport = sessions.get(String(req.query.sessionId ?? ""));
      if (!transport) return res.status(404).send("no such session");
      await transport.handlePostMessage(req, res, req.body);
    });
  }
  process.stdout.write(`listening ${port}\n`);
} else {
  process.stderr.write(`usage: servers.mjs stdio|streamable|sse [--json] [--token T] [--oauth ISSUER] [--tls CERT KEY]\n`);
  process.exit(2);
}
