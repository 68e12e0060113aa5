// Headless Chromium through Playwright (report/'s npm packages), for the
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
  const require = createRequire(new URL("../../report/package.json", import.meta.url));
  const { chromium: browserType } = require("playwright-core");
  return browserType.launch({ executablePath: chromium, args: ["--no-sandbox"] });
}
