// Bundles the report's page into one script (its style inside) for
// tssim-sweep to embed in each report.html:  node build.mjs OUT.js
import * as esbuild from "esbuild";

const out = process.argv[2];
if (!out) {
  console.error("usage: node build.mjs OUT.js");
  process.exit(2);
}
await esbuild.build({
  entryPoints: [new URL("./src/main.js", import.meta.url).pathname],
  bundle: true,
  minify: true,
  format: "iife",
  target: ["es2020"],
  loader: { ".css": "text" },
  legalComments: "none",
  outfile: out,
  logLevel: "warning",
});
