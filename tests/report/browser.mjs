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

// A new page of `browser` (Playwright's page options) that keeps what a
// reader would not see go wrong: its errors, thrown or logged, and every
// request beyond the page's own (file:, data: and blob: stand in it).
export async function watchedPage(browser, options = {}) {
  const page = await browser.newPage(options);
  const errors = [];
  const network = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("request", (r) => { if (!/^(file|data|blob):/.test(r.url())) network.push(r.url()); });
  return { page, errors, network };
}
