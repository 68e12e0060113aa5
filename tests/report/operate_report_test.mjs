// tssim-operate's report.html in headless Chromium: it opens from file://
// without errors or requests, draws its three figures with no text outside
// them, and its periods table is periods.csv's.
//   node operate_report_test.mjs TSSIM_OPERATE EXAMPLE_TOML SCRATCH_DIR
// Exit 77 (skipped) without a Chromium.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import assert from "node:assert/strict";
import { launchChromium, watchedPage } from "./browser.mjs";

const [operate, example, scratch] = process.argv.slice(2);
rmSync(scratch, { recursive: true, force: true });  // a run of its own, not an earlier one
mkdirSync(scratch, { recursive: true });
const out = path.join(scratch, "week");
execFileSync(operate, [example, "-o", out], { stdio: ["ignore", "ignore", "inherit"] });
const periods = readFileSync(path.join(out, "periods.csv"), "utf8").trim().split("\r\n").slice(1);

const browser = await launchChromium();
const { page, errors, network } = await watchedPage(browser, { viewport: { width: 1280, height: 900 } });
await page.goto("file://" + path.join(out, "report.html"));
await page.screenshot({ path: path.join(scratch, "operate-report.png"), fullPage: true });
assert.deepEqual(errors, [], "no errors");
assert.deepEqual(network, [], "nothing fetched");
const figures = await page.$$eval("svg", (svgs) => svgs.map((s) => {
  const box = s.getBoundingClientRect();
  const outside = [...s.querySelectorAll("text")].filter((t) => {
    const b = t.getBoundingClientRect();
    return b.left < box.left - 0.5 || b.right > box.right + 0.5 || b.top < box.top - 0.5 || b.bottom > box.bottom + 0.5;
  }).map((t) => t.textContent);
  return { width: box.width, height: box.height, outside };
}));
assert.equal(figures.length, 3, "temperatures, energy and the heat map");
for (const f of figures) {
  assert.ok(f.width > 300 && f.height > 50, "a figure is drawn");
  assert.deepEqual(f.outside, [], "no text leaves its figure");
}
const rows = await page.$$eval("#periods tr", (trs) => trs.length - 1);
assert.equal(rows, periods.length, "one table row per period");
await browser.close();
console.log(`operate report: ${figures.length} figures, ${rows} periods`);
