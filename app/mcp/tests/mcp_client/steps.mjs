// An assistant driven step by step through the official SDK: connects to `quillora mcp`, then
// reads one tool call per line on standard input ({"name": ..., "arguments": {...}}) and
// prints one line per answer ({"isError": ..., "text": ...}), so a test can act between calls.
// The variables that `quillora mcp` needs come as NAME=VALUE arguments after the executable.
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [executable, ...assignments] = process.argv.slice(2);
if (!executable) {
  console.error("usage: node steps.mjs QUILLORA_EXECUTABLE [NAME=VALUE]...");
  process.exit(2);
}
const env = { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: process.env.HOME ?? "/" };
for (const a of assignments) {
  const at = a.indexOf("=");
  if (at > 0) env[a.slice(0, at)] = a.slice(at + 1);
}

const client = new Client({ name: "claude-code", version: "1.0.0" });
try {
  await client.connect(new StdioClientTransport({ command: executable, args: ["mcp"], env, stderr: "inherit" }));
  console.log(JSON.stringify({ connected: true }));
  for await (const line of createInterface({ input: process.stdin })) {
    if (!line.trim()) continue;
    const { name, arguments: args } = JSON.parse(line);
    // A recording's stop may wait for the save; the SDK's own limit is 60 s.
    const result = await client.callTool({ name, arguments: args ?? {} }, undefined, { timeout: 600_000 });
    console.log(JSON.stringify({ isError: result.isError ?? false, text: result.content?.[0]?.text ?? "" }));
  }
} catch (e) {
  console.error(`the client failed: ${e?.stack ?? e}`);
  process.exitCode = 1;
} finally {
  await client.close();
}
