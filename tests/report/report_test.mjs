// report.html in a real browser: Debian's Chromium, headless, driven by
// Playwright. Opens the report of a two-variable study with refused and
// flagged rows from file:// and checks what a reader sees against
// results.csv and the cases' ondo.out; keeps a screenshot of each view.
//   node report_test.mjs TSSIM_SWEEP SCRATCH_DIR SCREENSHOT_DIR
// Exit 77 (skipped) without a Chromium.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync, statSync } from "node:fs";
import path from "node:path";
import assert from "node:assert/strict";
import { launchChromium, watchedPage } from "./browser.mjs";

const [sweep, scratch, shots] = process.argv.slice(2);

rmSync(scratch, { recursive: true, force: true });  // a run of its own, not an earlier one
mkdirSync(scratch, { recursive: true });
mkdirSync(shots, { recursive: true });
// Three inlet sizes by three flows, one of them 0 (refused): the seed's
// rows flagged heat_balance or clean, as they come. Six completed cases of
// 1001 nodes: their profiles alone (36 036 floats) cross the page's first
// block of pictures (32 768).
writeFileSync(path.join(scratch, "study.toml"), `title = "Report test: inlet size and flow"
model = "seed"
[base]
inlet_shape = 0
nodes = 1000
steps = 3000
initial_temp = 15.0
inlet_temp = 5.0
supply_limit_temp = 10.0
flow_rate = 36.0
tank_volume = 200.0
water_depth = 4.0
inlet_size = 0.2
weir_width = 0.0
diffusivity = 0.0001
[vary]
inlet_size = [0.1, 0.2, 0.3]
flow_rate = [0.0, 36.0, 72.0]
`);
const out = path.join(scratch, "out");
execFileSync(sweep, ["run", path.join(scratch, "study.toml"), "-o", out, "--keep-files", "--no-charts", "--allow-unstable"], { stdio: ["ignore", "ignore", "inherit"] });
const csv = readFileSync(path.join(out, "results.csv"), "utf8").trim().split("\r\n").map((l) => l.split(","));
const header = csv[0];
const rows = csv.slice(1);
const col = (name) => header.indexOf(name);
assert.ok(rows.some((r) => r[col("status")] !== "0"), "the study has a refused row");
assert.ok(rows.some((r) => r[col("flags")] !== ""), "the study has a flagged row");
const size = statSync(path.join(out, "report.html")).size;
assert.ok(size < 5e6, `report.html is ${size} bytes`);

const browser = await launchChromium();
const { page, errors, network } = await watchedPage(browser, { viewport: { width: 1280, height: 900 }, acceptDownloads: true });
await page.goto("file://" + path.join(out, "report.html"));
await page.waitForFunction(() => window.tssimReport && window.tssimReport.ready, null, { timeout: 20000 });
await page.screenshot({ path: path.join(shots, "report.png"), fullPage: true });

// No text of a chart leaves the chart's box (a legend or a label cut off).
const outside = await page.$$eval(".chart", (divs) => divs.flatMap((d) => {
  const box = d.getBoundingClientRect();
  return [...d.querySelectorAll("text")].filter((t) => {
    const b = t.getBoundingClientRect();
    return b.width > 0 && (b.left < box.left - 0.5 || b.right > box.right + 0.5 ||
      b.top < box.top - 0.5 || b.bottom > box.bottom + 0.5);
  }).map((t) => `${d.id}: ${t.textContent}`);
}));
assert.deepEqual(outside, [], "no text leaves its chart");
assert.ok((await page.$$(".chart svg")).length >= 4, "the charts are drawn");
// The best design is marked in the table, the rows' colours explained, and
// the base case says where a rule sets its steps.
assert.equal(await page.$$eval("#cases tbody tr.best", (trs) => trs.length), 1, "the best row");
assert.match(await page.$eval("#table-key", (p) => p.textContent), /Red rows carry flags/);
// The page prints on A4.
const pdf = await page.pdf({ format: "A4" });
assert.ok(pdf.length > 10000 && pdf.subarray(0, 5).toString() === "%PDF-", "an A4 PDF");

// The table's rows are results.csv's: the case, the varied values, the
// model, the figures and the flags first, then the rest but the values
// every case holds (they stand in the base table above).
const fixedNames = header.slice(1, 13).filter((n) => new Set(rows.map((r) => r[col(n)])).size === 1);
const leading = ["case", "inlet_size", "flow_rate", "model", "Qs", "Etas", "Eta1", "usable_energy_kWh", "time_to_limit_h", "flags"];
const order = [...leading, ...header.filter((n) => !leading.includes(n) && !fixedNames.includes(n))];
assert.ok(fixedNames.includes("tank_volume") && !order.includes("tank_volume"), "a fixed value is left out");
const heads = await page.$$eval("#cases thead th", (ths) => ths.map((th) => th.textContent));
assert.deepEqual(heads, order);
const cells = await page.$$eval("#cases tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
assert.deepEqual(cells, rows.map((r) => order.map((n) => r[col(n)])), "the table's rows are results.csv's");
// At 1400 px and on A4 paper the best designs fit their column and every
// figure of the table stands within its view, not behind a scroll; the
// headline states each figure once, with its unit.
const answer = await page.$eval("#answer", (p) => p.textContent);
assert.equal(answer.split("kWh").length - 1, 1, `the usable energy once: ${answer}`);
assert.match(answer, /Etas [0-9.]+, [0-9.]+ kWh usable, [0-9.]+ h to the supply limit/);
for (const [media, width] of [["screen", 1400], ["print", 794]]) {
  await page.emulateMedia({ media });
  await page.setViewportSize({ width, height: 900 });
  const fit = await page.evaluate(() => {
    const best = document.querySelector("#best");
    const column = best.parentElement.getBoundingClientRect();
    const wrap = document.querySelector("#cases-wrap").getBoundingClientRect();
    const figure = document.querySelector('#cases th[data-column="time_to_limit_h"]').getBoundingClientRect();
    return { best: best.getBoundingClientRect().right - column.right, figure: figure.right - wrap.right };
  });
  assert.ok(fit.best <= 0.5, `${media} ${width}: the best designs pass their column by ${fit.best} px`);
  assert.ok(fit.figure <= 0.5, `${media} ${width}: a figure of the table lies ${fit.figure} px beyond its view`);
}
await page.emulateMedia({ media: "screen" });
await page.setViewportSize({ width: 1280, height: 900 });

// Sorting by Etas puts the best first.
await page.click('#cases th[data-column="Etas"]');
const firstEtas = await page.$eval("#cases tbody tr", (tr) => tr.dataset.case);
const bestEtas = Math.max(...rows.filter((r) => r[col("Etas")] !== "").map((r) => Number(r[col("Etas")])));
assert.equal(Number(rows.find((r) => r[0] === firstEtas)[col("Etas")]), bestEtas, "sorted by Etas, the best first");
await page.locator("#cases-wrap").screenshot({ path: path.join(shots, "table.png") });

// The heat map: one cell per pair, and under the pointer the value of that pair.
const heat = await page.evaluate(() => {
  const c = window.tssimReport.charts["heat:inlet_size:flow_rate"];
  return { cells: c.cells, box: c.div.getBoundingClientRect().toJSON() };
});
assert.equal(heat.cells.length, 9, "one cell per pair");
await page.locator("#heat-inlet_size-flow_rate").scrollIntoViewIfNeeded();
for (const cell of heat.cells.filter((c) => c[2] !== null).slice(0, 3)) {
  const [x, y] = await page.evaluate((cell) => window.tssimReport.charts["heat:inlet_size:flow_rate"].instance.convertToPixel({ seriesIndex: 0 }, [cell[0], cell[1]]), cell);
  const box = await page.locator("#heat-inlet_size-flow_rate").boundingBox();
  await page.mouse.move(box.x + x - 3, box.y + y - 3);
  await page.mouse.move(box.x + x, box.y + y, { steps: 3 });
  await page.waitForTimeout(300);
  const tip = await page.evaluate(() => [...document.querySelectorAll("#heat-inlet_size-flow_rate div")].map((d) => d.textContent).filter((t) => t.includes("(case ")).join("|"));
  const row = rows.find((r) => r[0] === String(cell[3]));
  assert.ok(tip.includes(`Etas ${row[col("Etas")]} (case ${row[0]})`), `the tooltip tells the cell's value: ${tip}`);
}
// Its colours span the figures it shows, and a flagged case's cell is marked.
const scale = await page.evaluate(() => {
  const o = window.tssimReport.charts["heat:inlet_size:flow_rate"].instance.getOption();
  return { min: o.visualMap[0].min, max: o.visualMap[0].max };
});
const shown = heat.cells.map((c) => c[2]).filter((v) => v !== null);
assert.equal(scale.min, Math.min(...shown), "the colour scale starts at the smallest figure shown");
assert.equal(scale.max, Math.max(...shown), "and ends at the largest");
const marks = await page.evaluate(() => {
  const c = window.tssimReport.charts["heat:inlet_size:flow_rate"];
  const f = c.instance.getOption().series[0].label.formatter;
  return c.cells.map((cell) => f({ data: cell }).includes("⚑"));
});
heat.cells.forEach((cell, i) => {
  const row = rows.find((r) => r[0] === String(cell[3]));
  assert.equal(marks[i], row[col("flags")] !== "", `case ${cell[3]}: marked where flagged`);
});
await page.locator("#heat-inlet_size-flow_rate").screenshot({ path: path.join(shots, "heat-map.png") });
await page.locator("#lines-inlet_size").screenshot({ path: path.join(shots, "figures.png") });
await page.locator("#breakthrough").screenshot({ path: path.join(shots, "breakthrough.png") });

// Clicking a case draws its profiles: their points are its ondo.out's, for
// every completed case.
const completed = rows.filter((r) => r[col("status")] === "0");
assert.equal(completed.length, 6);
for (const done of completed) {
  await page.click(`#cases tbody tr[data-case="${done[0]}"]`);
  const series = await page.evaluate(() => window.tssimReport.charts.profiles.instance.getOption().series.map((s) => s.data));
  const ondo = readFileSync(path.join(out, "cases", done[0].padStart(6, "0"), "ondo.out"), "utf8").trim().split("\n").map((l) => l.trim().split(/\s+/).map(Number));
  const t0 = Number(done[col("initial_temp")]), tin = Number(done[col("inlet_temp")]), depth = Number(done[col("water_depth")]);
  assert.equal(series.length, 6);
  const n = ondo.length - 1;
  for (let k = 0; k < 6; ++k) {
    assert.equal(series[k].length, ondo.length);
    for (let j = 0; j <= n; ++j) {
      const theta = ondo[j][k];
      assert.ok(Math.abs(series[k][j][0] - (t0 + theta * (tin - t0))) < 1e-9, `case ${done[0]} profile ${k} position ${j}`);
      // Standing as the tank stands: a colder inlet at the bottom.
      const up = tin < t0 ? j / n : 1 - j / n;
      assert.ok(Math.abs(series[k][j][1] - up * depth) < 1e-12);
    }
  }
}
await page.locator("#case-profiles").scrollIntoViewIfNeeded();
await page.locator("#case-profiles").screenshot({ path: path.join(shots, "case-profiles.png") });

// Every figure and flag is defined on the page.
const defined = await page.$$eval("#glossary dt", (dts) => dts.map((d) => d.textContent));
for (const word of ["Etas", "Qs", "Eta1", "Tlimit", "flag heat_balance", "flag no_limit"]) {
  assert.ok(defined.includes(word), `the glossary defines ${word}`);
}
// The download gives the rows as they are filtered.
await page.selectOption("#filter-flag", "flagged");
const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download")]);
const got = readFileSync(await download.path(), "utf8").trim().split("\r\n").map((l) => l.split(","));
assert.deepEqual(got[0], header, "the download has results.csv's header");
assert.deepEqual(got.slice(1).map((r) => r[0]).sort(), rows.filter((r) => r[col("flags")] !== "").map((r) => r[0]).sort(),
  "and exactly the flagged rows");

assert.deepEqual(errors, [], "no console errors");
assert.deepEqual(network, [], "no network requests");
await browser.close();
console.log(`report.html (${size} bytes): table, sorting, heat map, profiles and screenshots in ${shots}`);
