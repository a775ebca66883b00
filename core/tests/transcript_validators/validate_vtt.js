// Reads each WebVTT file named on the command line with the W3C parser and prints one JSON line
// per file: the parser's errors, and each cue's times and text as a player would show it.
// Exits 1 when any file has errors.
const fs = require("fs");
const { WebVTTParser } = require("webvtt-parser");
// The full table: the parser's small default one decodes "&amp;" as "&;".
const entities = require("webvtt-parser/html-entities.json");

function shown(node) {
  if (node.type === "text") return node.value;
  return (node.children || []).map(shown).join("");
}

let failed = false;
for (const file of process.argv.slice(2)) {
  const tree = new WebVTTParser(entities).parse(fs.readFileSync(file, "utf8"));
  if (tree.errors.length) failed = true;
  const cues = tree.cues.map((c) => ({ start: c.startTime, end: c.endTime, text: shown(c.tree) }));
  console.log(JSON.stringify({ errors: tree.errors, cues }));
}
process.exit(failed ? 1 : 0);
