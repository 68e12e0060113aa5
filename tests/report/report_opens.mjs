// A report.html opens in headless Chromium from file:// with no error and
// nothing fetched, becomes ready and shows its table: every case, a page
// of 500 at a time.
//   node report_opens.mjs REPORT_HTML CASES
// Exit 77 (skipped) without a Chromium.
import assert from "node:assert/strict";
import { launchChromium, watchedPage } from "./browser.mjs";

const [report, cases] = process.argv.slice(2);
const browser = await launchChromium();
const { page, errors, network } = await watchedPage(browser);
await page.goto("file://" + report);
await page.waitForFunction(() => window.tssimReport && window.tssimReport.ready, null, { timeout: 20000 });
const rows = await page.$$eval("#cases tbody tr", (trs) => trs.length);
const pager = await page.$eval("#pager-rows", (e) => e.textContent);
await browser.close();
assert.deepEqual(errors, [], "no errors");
assert.deepEqual(network, [], "nothing fetched");
assert.equal(rows, Math.min(500, Number(cases)), "a page of rows");
if (Number(cases) > 500) assert.match(pager, new RegExp(`of ${cases} `), "every case in the pages");
console.log(`report opens: ${rows} rows shown of ${cases}`);
