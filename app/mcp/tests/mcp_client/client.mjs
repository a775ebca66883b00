// An assistant's side of `quillora mcp`, through the official SDK: connect over stdio, check
// the negotiated revision, list the tools and compile each input schema with ajv in strict
// mode, then call library and application tools, one with a misspelt argument. Prints one JSON
// line of findings; any failure exits non-zero with its reason on standard error.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import Ajv from "ajv";

const [executable, library, takes] = process.argv.slice(2);
if (!executable || !library || !takes) {
  console.error("usage: node client.mjs QUILLORA_EXECUTABLE LIBRARY_FOLDER TAKES_FOLDER");
  process.exit(2);
}

// The SDK hands the child only a few variables of ours, so the library folders go explicitly.
const transport = new StdioClientTransport({
  command: executable,
  args: ["mcp"],
  env: {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: process.env.HOME ?? "/",
    ORVANDEL_LIBRARY: library,
    QUILLORA_LIBRARY: takes,
  },
  stderr: "inherit",
});
let negotiated = null;
transport.setProtocolVersion = (version) => { negotiated = version; };

// Strict mode refuses unknown keywords, ignored defaults and types that don't fit their
// keywords: what a careful client would choke on.
function schemaProblems(tools) {
  const ajv = new Ajv({ strict: true, strictRequired: true, allErrors: true });
  const problems = [];
  for (const tool of tools) {
    try {
      ajv.compile(tool.inputSchema);
    } catch (e) {
      problems.push(`${tool.name}: ${e.message}`);
    }
  }
  return problems;
}

const client = new Client({ name: "quillora-test-client", version: "1.0.0" });
try {
  await client.connect(transport);
  const { tools } = await client.listTools();
  const planned = await client.callTool({
    name: "plan_media",
    arguments: { title: "SDK demo", date: "2026-11-04", tags: ["sdk"] },
  });
  const listed = await client.callTool({ name: "list_media", arguments: { query: "sdk" } });
  const refused = await client.callTool({ name: "get_media", arguments: {} });
  const takesListed = await client.callTool({ name: "list_takes", arguments: {} });
  const zoomRefused = await client.callTool({
    name: "set_zooms",
    arguments: { take: "Demo", remove: [4] },
  });
  const misspelt = await client.callTool({
    name: "set_style",
    arguments: { take: "Demo", backgroud_color: "#ff0000" },
  });
  console.log(JSON.stringify({
    negotiated,
    server: client.getServerVersion(),
    instructions: client.getInstructions(),
    tools: tools.map((t) => t.name),
    schemaProblems: schemaProblems(tools),
    planned: JSON.parse(planned.content[0].text),
    listed: JSON.parse(listed.content[0].text),
    refused: { isError: refused.isError, text: refused.content[0].text },
    takes: JSON.parse(takesListed.content[0].text),
    zoomRefused: { isError: zoomRefused.isError, text: zoomRefused.content[0].text },
    misspelt: { isError: misspelt.isError, text: misspelt.content[0].text },
  }));
} catch (e) {
  console.error(`the client failed: ${e?.stack ?? e}`);
  process.exitCode = 1;
} finally {
  await client.close();
}
