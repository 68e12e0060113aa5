// An operation study's report.html in headless Chromium: the campus store
// (volume × diffuser × strategy) run and sized, then a study none of whose
// designs carries the load. The page opens from file:// with no error and
// nothing fetched; its headline is results.csv's smallest design with no
// kWh unmet (or says none is), each figure of it the row's; each curve
// holds a point for every case that ran, at the case's values; the sizing
// section holds sizing.csv's rows; the table every case; the glossary
// every column.
//   node operation_study_report_test.mjs TSSIM_SWEEP STUDY_TOML SCRATCH_DIR SCREENSHOT_DIR
// Exit 77 (skipped) without a Chromium.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import assert from "node:assert/strict";
import { launchChromium, watchedPage } from "./browser.mjs";

const [sweep, study, scratch, shots] = process.argv.slice(2);
rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });
mkdirSync(shots, { recursive: true });
const quiet = { stdio: ["ignore", "ignore", "inherit"] };

const csvOf = (file) => readFileSync(file, "utf8").trim().split("\r\n").map((l) => l.split(","));
function tableOf(dir) {
  const [header, ...rows] = csvOf(path.join(dir, "results.csv"));
  return { header, rows: rows.map((r) => Object.fromEntries(header.map((n, i) => [n, r[i]]))) };
}
// results.csv's answer: the clean rows with no kWh unmet, the least volume first (ties: case order).
function smallestCarrying(rows) {
  const clean = rows.filter((r) => r.status === "0" && (r.flags === "" || r.flags === "shortened"));
  const carrying = clean.filter((r) => Number(r.unmet_kWh) === 0);
  carrying.sort((a, b) => Number(a.tank_volume) - Number(b.tank_volume) || Number(a.case) - Number(b.case));
  return carrying[0] || null;
}

const browser = await launchChromium();
async function open(dir, shot) {
  const { page, errors, network } = await watchedPage(browser, { viewport: { width: 1280, height: 900 } });
  await page.goto("file://" + path.join(dir, "report.html"));
  await page.waitForFunction(() => window.tssimReport && window.tssimReport.ready, null, { timeout: 20000 });
  await page.screenshot({ path: path.join(shots, shot), fullPage: true });
  return { page, errors, network };
}

// The campus study, run and sized.
const out = path.join(scratch, "campus");
execFileSync(sweep, ["run", study, "-o", out], quiet);
execFileSync(sweep, ["size", study, "-o", out, "--tolerance", "5%"], quiet);
const { header, rows } = tableOf(out);
const { page, errors, network } = await open(out, "operation-study.png");
const want = smallestCarrying(rows);
assert.ok(want, "the campus study has a design that carries its load");
const answer = await page.$eval("#answer", (p) => ({
  text: p.textContent,
  case: p.dataset.case,
  figures: [...p.querySelectorAll(".figure")].map((s) => [s.dataset.key, s.dataset.value, s.textContent]),
}));
assert.equal(answer.case, want.case, `the headline's design: ${answer.text}`);
assert.match(answer.text, /^The smallest design that carries the load: case \d+ \(tank_volume [0-9.]+ m³/);
assert.match(answer.text, /of cooling and was charged with/, "a chilled store's words");
for (const key of ["peak_shaved_kW", "peak_load_kW", "peak_chiller_kW", "tank_kWh", "charged_kWh", "unmet_kWh"]) {
  const f = answer.figures.find((x) => x[0] === key);
  assert.ok(f, `the headline tells ${key}`);
  assert.equal(f[1], want[key], `the headline's ${key} is results.csv's`);
  const shown = Number(f[2].replace(/,/g, "").split(" ")[0]);
  assert.ok(Math.abs(shown - Number(want[key])) <= 0.5 + 1e-9 * Math.abs(shown), `${key} shown ${f[2]}`);
}
// The sizing's least value after the study's own answer: sizing.csv's.
const sizingRows = csvOf(path.join(out, "sizing.csv"));
const found = sizingRows.slice(1).map((r) => r[sizingRows[0].indexOf("lower") - 1]).filter((v) => v !== "" && v !== undefined);
assert.ok(found.length, "the sizing finds a volume");
const sizedShown = await page.$eval("#answer .sized", (s) => s.dataset.value);
assert.equal(Number(sizedShown), Math.min(...found.map(Number)), "the headline's sized volume is sizing.csv's least");
// Each curve: a point for every case that ran, at its volume and figure.
const ran = rows.filter((r) => r.status === "0" && (r.flags === "" || r.flags === "shortened"));
for (const name of ["curve:unmet_kWh", "curve:unmet_hours", "curve:figure"]) {
  const c = await page.evaluate((name) => {
    const c = window.tssimReport.charts[name];
    return { figure: c.figure, points: c.points, series: c.instance.getOption().series.map((s) => s.data) };
  }, name);
  assert.equal(c.points, ran.length, `${name}: a point a case`);
  const points = c.series.flat();
  assert.equal(points.length, ran.length);
  for (const [x, y, number] of points) {
    const r = rows.find((row) => row.case === number);
    assert.equal(x, Number(r.tank_volume), `${name}: case ${number}'s volume`);
    assert.equal(y, Number(r[c.figure]), `${name}: case ${number}'s ${c.figure}`);
  }
}
assert.ok((await page.$$(".chart svg")).length >= 3, "the charts are drawn");
// Nothing runs past the page's width (a long value held fixed wraps).
const wide = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
assert.ok(wide <= 0, `the page is ${wide} px wider than its window`);
// One line per combination of the diffuser and the strategy.
const lines = await page.evaluate(() => window.tssimReport.charts["curve:unmet_kWh"].instance.getOption().series.length);
assert.equal(lines, 4, "a line for each combination of the other values");
// The sizing section: sizing.csv's rows.
const sizing = csvOf(path.join(out, "sizing.csv"));
const sized = await page.$$eval("#sizing-table tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
assert.deepEqual(sized, sizing.map((r) => r.concat(Array(sizing[0].length - r.length).fill(""))), "sizing.csv's rows");
// Every case in the table, every column in the glossary.
assert.equal(await page.$$eval("#cases tbody tr", (trs) => trs.length), rows.length, "every case");
const defined = await page.$$eval("#glossary dt", (dts) => dts.map((d) => d.textContent));
for (const name of header.slice(1)) assert.ok(defined.includes(name), `the glossary defines ${name}`);
assert.doesNotMatch(await page.$eval("#glossary", (d) => d.textContent), /heater|\(heat\)/, "a chilled store's words");
assert.deepEqual(errors, [], "no errors");
assert.deepEqual(network, [], "nothing fetched");
await page.close();

// A study none of whose designs carries the load (a chiller of a fifth of
// the peak, small stores): the headline says so and names the least unmet.
const small = path.join(scratch, "small.toml");
writeFileSync(small, readFileSync(study, "utf8")
  .replace(/operation = "([^"]+)"/, (m, p) => `operation = "${path.resolve(path.dirname(study), p)}"`)
  .replace(/tank_volume = \[[^\]]*\]/, "tank_volume = [100.0, 200.0]\nplant.chiller.capacity_kW = [200.0]"));
const none = path.join(scratch, "none");
execFileSync(sweep, ["run", small, "-o", none], quiet);
const noneRows = tableOf(none).rows;
assert.equal(smallestCarrying(noneRows), null, "no design carries this load");
const second = await open(none, "operation-study-none.png");
const told = await second.page.$eval("#answer", (p) => ({ text: p.textContent, case: p.dataset.case }));
assert.equal(told.case, "");
assert.match(told.text, /^No design of the study carries the whole load\. The least left unmet: case (\d+)/);
const least = noneRows.filter((r) => r.status === "0").sort((a, b) => Number(a.unmet_kWh) - Number(b.unmet_kWh))[0];
assert.equal(told.text.match(/case (\d+)/)[1], least.case, "the least unmet named");
assert.deepEqual(second.errors, [], "no errors");
await second.page.close();

// A hot store's page speaks of heat and the heater, not of cooling.
let load = "time_h,load_kW,return_temp_C\n";
for (let h = 0; h < 48; ++h) load += `${h},${h % 24 >= 8 && h % 24 < 18 ? 120 : 0},40\n`;
writeFileSync(path.join(scratch, "load.csv"), load + "48,0,40\n");
writeFileSync(path.join(scratch, "hot.toml"), `title = "A hot store"
[tank]
tank_volume = 100.0
water_depth = 5.0
nodes = 40
[top_port]
inlet_size = 0.2
[bottom_port]
inlet_size = 0.2
[plant]
load = "load.csv"
strategy = "full_storage"
supply_limit_temp = 60.0
design_return_temp_C = 40.0
[plant.heater]
capacity_kW = 100.0
supply_temp_C = 70.0
charging_windows = ["18:00-08:00"]
`);
writeFileSync(path.join(scratch, "hot-study.toml"), 'operation = "hot.toml"\n[vary]\ntank_volume = [20.0, 80.0]\n');
const hot = path.join(scratch, "hot");
execFileSync(sweep, ["run", path.join(scratch, "hot-study.toml"), "-o", hot], quiet);
const third = await open(hot, "operation-study-hot.png");
const hotText = await third.page.$eval("#answer", (p) => p.textContent);
assert.match(hotText, /heat|heater/, `a hot store's words: ${hotText}`);
assert.doesNotMatch(hotText, /cooling|chiller/, `no chilled store's words: ${hotText}`);
const hotGlossary = await third.page.$eval("#glossary", (d) => d.textContent);
assert.doesNotMatch(hotGlossary, /cooling|chiller|chilled/, "the glossary in a hot store's words");
assert.match(hotGlossary, /the heat the store delivered/);
assert.deepEqual(third.errors, [], "no errors");
await browser.close();
console.log(`operation study's report: case ${want.case} carries the load; ${ran.length} points a curve`);
