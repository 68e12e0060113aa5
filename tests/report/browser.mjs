// Headless Chromium through Playwright (the report's npm packages), for the
// tests and benchmarks of the pages; a machine without Chromium skips
// (exit 77).
import { existsSync } from "node:fs";
import { createRequire } from "node:module";

export async function launchChromium() {
  const chromium = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find(existsSync);
  if (!chromium) {
    console.log("no Chromium: skipped");
    process.exit(77);
  }
  // The report's npm packages stand in the build tree: the tests name it
  // (TSSIM_NODE_MODULES); by hand, the checkout's build/.
  const nodeModules =
    process.env.TSSIM_NODE_MODULES ||
    new URL("../../build/npm/node_modules", import.meta.url).pathname;
  const require = createRequire(`${nodeModules}/../package.json`);
  const { chromium: browserType } = require("playwright-core");
  return browserType.launch({ executablePath: chromium, args: ["--no-sandbox"] });
}
