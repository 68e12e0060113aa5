// tssim-operate's report.html in headless Chromium: the example plant's
// week, a year of a campus's hourly load under two strategies and a year of
// a schedule open from file:// without errors or requests, every text
// inside its chart; a plant's headline figures those of summary.json as
// rounded on the page; the periods capped; a year's page ready in under 2 s.
//   node plant_report_test.mjs TSSIM_OPERATE EXAMPLES_DIR SCRATCH_DIR
// Exit 77 (skipped) without a Chromium.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import assert from "node:assert/strict";
import { launchChromium, watchedPage } from "./browser.mjs";

const [operate, examples, scratch] = process.argv.slice(2);
rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });

// A year of an office campus: weekdays' sine of a day, a summer's swell.
const rows = ["time,load_kW,return_temp_C,ambient_temp_C"];
const start = Date.UTC(2026, 0, 1);
for (let h = 0; h <= 365 * 24; ++h) {
  const t = new Date(start + h * 3600e3);
  const hour = t.getUTCHours(), day = t.getUTCDay();
  const season = 0.55 + 0.45 * Math.sin(Math.PI * (h / 24 - 80) / 365) ** 2;
  const office = day >= 1 && day <= 5 && hour >= 8 && hour < 19;
  const load = 150 + (office ? 1400 * season * Math.sin(Math.PI * (hour - 8) / 11) ** 2 : 0);
  const ambient = 10 + 12 * season + 5 * Math.sin(Math.PI * (hour - 9) / 12);
  rows.push(`${t.toISOString().slice(0, 16)},${load.toFixed(1)},${(12 + load / 1550).toFixed(2)},${ambient.toFixed(1)}`);
}
writeFileSync(path.join(scratch, "campus-year.csv"), rows.join("\n") + "\n");
const example = readFileSync(path.join(examples, "operation", "plant.toml"), "utf8");
const year = (strategy) => example
  .replace('load = "campus-week.csv"', 'load = "campus-year.csv"')
  .replace('strategy = "full_storage"', `strategy = "${strategy}"`)
  .replace("capacity_kW = 1000.0", "capacity_kW = 1200.0\nlimit_kW = 400.0\npeak_windows = [\"Mon-Fri 12:00-18:00\"]");
writeFileSync(path.join(scratch, "full.toml"), year("full_storage"));
writeFileSync(path.join(scratch, "limit.toml"), year("demand_limit"));

// A year of a schedule: a night's charge, a day's discharge, every day.
const schedule = ["time_h,flow_rate,inlet_temp"];
for (let h = 0; h < 365 * 24; ++h) {
  const hour = h % 24;
  const q = hour >= 22 || hour < 6 ? -25 : hour >= 9 && hour < 18 ? 22 : 0;
  schedule.push(`${h},${q},${q < 0 ? 5 : 13}`);
}
schedule.push(`${365 * 24},0,13`);
writeFileSync(path.join(scratch, "year.csv"), schedule.join("\n") + "\n");
writeFileSync(path.join(scratch, "schedule.toml"),
  readFileSync(path.join(examples, "operation", "week.toml"), "utf8").replace('file = "week.csv"', 'file = "year.csv"'));

const runs = [
  { name: "week", toml: path.join(examples, "operation", "plant.toml"), plant: true },
  { name: "year-full", toml: path.join(scratch, "full.toml"), plant: true },
  { name: "year-limit", toml: path.join(scratch, "limit.toml"), plant: true },
  { name: "year-schedule", toml: path.join(scratch, "schedule.toml"), plant: false },
];
const browser = await launchChromium();
for (const run of runs) {
  const out = path.join(scratch, run.name);
  execFileSync(operate, [run.toml, "-o", out], { stdio: ["ignore", "ignore", "inherit"] });
  const summary = run.plant ? JSON.parse(readFileSync(path.join(out, "summary.json"), "utf8")) : null;
  const periods = readFileSync(path.join(out, "periods.csv"), "utf8").trim().split("\r\n").length - 1;
  const { page, errors, network } = await watchedPage(browser, { viewport: { width: 1280, height: 900 } });
  const began = Date.now();
  await page.goto("file://" + path.join(out, "report.html"));
  await page.waitForFunction(() => window.tssimReport && window.tssimReport.ready, null, { timeout: 20000 });
  const readyMs = Date.now() - began;
  await page.screenshot({ path: path.join(scratch, `${run.name}.png`), fullPage: true });
  assert.deepEqual(errors, [], `${run.name}: no errors`);
  assert.deepEqual(network, [], `${run.name}: nothing fetched`);
  // Every chart drawn, its texts inside it, with ticks and a grid.
  const charts = await page.$$eval(".chart svg", (svgs) => svgs.map((s) => {
    const box = s.getBoundingClientRect();
    const texts = [...s.querySelectorAll("text")];
    const outside = texts.filter((t) => {
      const b = t.getBoundingClientRect();
      return b.width > 0 && (b.left < box.left - 0.5 || b.right > box.right + 0.5 || b.top < box.top - 0.5 || b.bottom > box.bottom + 0.5);
    }).map((t) => t.textContent);
    return { width: box.width, height: box.height, outside, texts: texts.map((t) => t.textContent) };
  }));
  assert.equal(charts.length, 3, `${run.name}: three charts`);
  for (const c of charts) {
    assert.ok(c.width > 600 && c.height > 200, `${run.name}: a chart is drawn`);
    assert.deepEqual(c.outside, [], `${run.name}: no text leaves its chart`);
    assert.ok(c.texts.length > 8, `${run.name}: ticks labelled`);
  }
  assert.ok(charts[run.plant ? 1 : 0].texts.some((t) => /supply limit/.test(t)), `${run.name}: the supply limit drawn`);
  // The headline's figures: summary.json's, rounded as shown.
  const figures = await page.$$eval("span.figure", (spans) => spans.map((s) => ({
    key: s.dataset.key, digits: Number(s.dataset.digits), text: s.textContent })));
  assert.ok(!run.plant || figures.length >= 8, `${run.name}: the headline's figures`);
  for (const f of figures) {
    assert.ok(f.key in summary, `${run.name}: ${f.key} is summary.json's`);
    const shown = Number(f.text.replace(/[^0-9.\-]/g, ""));
    const expected = Number(summary[f.key].toFixed(f.digits));
    assert.equal(shown, expected, `${run.name}: ${f.key} shown ${f.text}, summary ${summary[f.key]}`);
  }
  const rowsShown = await page.$$eval("#periods tr", (trs) => trs.length - 1);
  assert.equal(rowsShown, Math.min(run.plant ? 200 : 500, periods), `${run.name}: periods capped on the page`);
  if (run.plant && run.name.startsWith("year")) {
    const months = await page.$$eval("#months tr", (trs) => trs.length - 1);
    assert.equal(months, 12, `${run.name}: a months table`);
  }
  if (run.name.startsWith("year")) assert.ok(readyMs < 2000, `${run.name}: ready in ${readyMs} ms`);
  console.log(`${run.name}: ready in ${readyMs} ms, ${figures.length} headline figures, ${rowsShown} of ${periods} periods`);
  await page.close();
}
await browser.close();
