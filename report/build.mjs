// Bundles the report's page into one script (its style inside) for
// tssim-sweep to embed in each report.html:  node build.mjs OUT.js NODE_MODULES
// (NODE_MODULES: where npm ci put the packages, in the build tree).
import { createRequire } from "node:module";
import path from "node:path";

const [out, nodeModules] = process.argv.slice(2);
if (!out || !nodeModules) {
  console.error("usage: node build.mjs OUT.js NODE_MODULES");
  process.exit(2);
}
const require = createRequire(path.join(path.resolve(nodeModules), "..", "package.json"));
const esbuild = require("esbuild");
await esbuild.build({
  entryPoints: [new URL("./src/main.js", import.meta.url).pathname],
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
