// How long a study's report.html takes to be ready in headless Chromium:
// from the navigation to the page's own ready flag.
//   node bench/report_bench.mjs STUDY_DIR [RUNS]
import path from "node:path";
import { launchChromium } from "../tests/report/browser.mjs";

const [dir, runsText] = process.argv.slice(2);
const browser = await launchChromium();
const times = [];
for (let k = 0; k < Number(runsText || 3); ++k) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const start = Date.now();
  await page.goto("file://" + path.resolve(dir, "report.html"));
  await page.waitForFunction(() => window.tssimReport && window.tssimReport.ready, null,
                             { timeout: 300000, polling: 50 });
  times.push((Date.now() - start) / 1000);
  if (errors.length) console.log("errors:", errors);
  const rows = await page.$$eval("#cases tbody tr", (trs) => trs.length);
  const pager = await page.$eval("#pager-rows", (e) => e.textContent);
  console.log(`ready in ${times.at(-1).toFixed(2)} s: ${rows} rows shown,${pager}`);
  await page.close();
}
await browser.close();
console.log(`best ${Math.min(...times).toFixed(2)} s of ${times.length}`);
