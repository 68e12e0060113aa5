// Bundles a report's page into one script (its style inside) to embed in
// each report.html: tssim-sweep's study page, or with `operate` the page of
// tssim-operate's plant:  node build.mjs OUT.js [operate]
import * as esbuild from "esbuild";

const out = process.argv[2];
const entry = process.argv[3] === "operate" ? "./src/operate.js" : "./src/main.js";
if (!out) {
  console.error("usage: node build.mjs OUT.js [operate]");
  process.exit(2);
}
await esbuild.build({
  entryPoints: [new URL(entry, import.meta.url).pathname],
  bundle: true,
  minify: true,
  format: "iife",
  target: ["es2020"],
  loader: { ".css": "text" },
  legalComments: "none",
  outfile: out,
  logLevel: "warning",
});
