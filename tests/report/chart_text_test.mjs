// No text of a chart leaves its picture: every charts/*.svg of a study
// whose legends, labels and titles are long (water_depth 12.25 m, flow_rate
// 154.5 m³/h), opened in Debian's Chromium, has each text's box within the
// picture's.
//   node chart_text_test.mjs TSSIM_SWEEP SCRATCH_DIR
// Exit 77 (skipped) without a Chromium.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import assert from "node:assert/strict";
import { launchChromium } from "./browser.mjs";

const [sweep, scratch] = process.argv.slice(2);
rmSync(scratch, { recursive: true, force: true });
mkdirSync(scratch, { recursive: true });
writeFileSync(path.join(scratch, "study.toml"), `title = "Charts: long legends"
[base]
inlet_shape = 0
nodes = 40
steps = { stability = 0.125 }
initial_temp = 15.0
inlet_temp = 5.0
supply_limit_temp = 10.0
flow_rate = 36.0
tank_volume = 200.0
water_depth = 4.0
inlet_size = 0.2
weir_width = 0.0
diffusivity = 0.36
[vary]
flow_rate = [18.0, 36.25, 154.5]
water_depth = [3.5, 4.5, 12.25]
`);
const out = path.join(scratch, "out");
execFileSync(sweep, ["run", path.join(scratch, "study.toml"), "-o", out, "--no-report", "--no-xlsx"],
  { stdio: ["ignore", "ignore", "inherit"] });
const charts = path.join(out, "charts");
const svgs = readdirSync(charts).filter((f) => f.endsWith(".svg"));
assert.ok(svgs.length >= 4, `the charts are drawn: ${svgs}`);
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1600, height: 1100 } });
for (const name of svgs) {
  await page.goto("file://" + path.join(charts, name));
  const outside = await page.evaluate(() => {
    const box = document.documentElement.getBoundingClientRect();
    return [...document.querySelectorAll("text")].flatMap((t) => {
      const b = t.getBoundingClientRect();
      const past = Math.max(box.left - b.left, b.right - box.right, box.top - b.top, b.bottom - box.bottom);
      return b.width > 0 && past > 0.5 ? [`${t.textContent} by ${past.toFixed(1)} px`] : [];
    });
  });
  assert.deepEqual(outside, [], `${name}: no text leaves the picture`);
}
await browser.close();
console.log(`${svgs.length} charts: every text within its picture`);
