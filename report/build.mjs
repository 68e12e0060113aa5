// Bundles a report's page into one script (its style inside) to embed in
// each report.html: tssim-sweep's study page, or with `operate` the page of
// tssim-operate's plant:  node build.mjs OUT.js NODE_MODULES [operate]
// (NODE_MODULES: where npm ci put the packages, in the build tree).
import { createRequire } from "node:module";
import path from "node:path";

const [out, nodeModules, which] = process.argv.slice(2);
const entry = which === "operate" ? "./src/operate.js" : "./src/main.js";
if (!out || !nodeModules) {
  console.error("usage: node build.mjs OUT.js NODE_MODULES [operate]");
  process.exit(2);
}
const require = createRequire(path.join(path.resolve(nodeModules), "..", "package.json"));
const esbuild = require("esbuild");
await esbuild.build({
  entryPoints: [new URL(entry, import.meta.url).pathname],
  bundle: true,
  minify: true,
  format: "iife",
  target: ["es2020"],
  loader: { ".css": "text" },
  legalComments: "none",
  nodePaths: [path.resolve(nodeModules)],
  outfile: out,
  logLevel: "warning",
});
