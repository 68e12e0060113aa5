// report.html of tssim-operate: a tank in its plant, what the store did
// for the building in the designer's words; or a tank on a schedule, its
// temperatures, energy and profile over time ("kind": "schedule"). The data come embedded (the
// "tssim-operate-data" JSON: the summary as summary.json has it, the days, the
// months, a few thousand samples, one envelope a day, the first periods);
// the charts are ECharts', drawn as SVG. Times are the building's clock,
// shown as written (the axes in UTC, which is how the clock is kept).
import * as echarts from "echarts/core";
import { BarChart, HeatmapChart, LineChart } from "echarts/charts";
import {
  GridComponent,
  TooltipComponent,
  LegendComponent,
  MarkLineComponent,
  DataZoomComponent,
  VisualMapComponent,
} from "echarts/components";
import { SVGRenderer } from "echarts/renderers";
import css from "./style.css";

echarts.use([BarChart, HeatmapChart, LineChart, GridComponent, TooltipComponent, LegendComponent,
  MarkLineComponent, DataZoomComponent, VisualMapComponent, SVGRenderer]);

const report = { charts: {} };
window.tssimReport = report;
const HOUR = 3600e3;  // ms
const LONG_RUN_DAYS = 10;  // longer runs are drawn a day at a time

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === "class") e.className = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return e;
}

// A number rounded to what it means: whole units from 100 up, one decimal
// from 10, else two; thousands separated.
function digitsOf(v) {
  const a = Math.abs(v);
  return a >= 100 ? 0 : a >= 10 ? 1 : 2;
}
function fmt(v, digits = digitsOf(v)) {
  if (v === null || v === undefined || !Number.isFinite(v)) return "";
  const r = Number(v.toFixed(digits));
  return (r === 0 ? 0 : r).toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
}
const pct = (v) => `${fmt(100 * v, 1)} %`;

// "2026-01-05T13:30" of a clock time in hours, and its parts.
function clockText(h) {
  const d = new Date(Math.round(h * 60) * 60e3);
  return d.toISOString().slice(0, 16);
}
const dateText = (h) => clockText(h).slice(0, 10);
const timeText = (h) => clockText(h).slice(11, 16);

// A figure of summary.json in the headline, marked so that a test can read it back.
function figure(key, value, unit) {
  return el("span", { class: "figure", "data-key": key, "data-digits": String(digitsOf(value)) },
    fmt(value) + (unit ? ` ${unit}` : ""));
}

function chart(id, name, height = 360) {
  const div = el("div", { class: "chart", id, style: `height:${height}px` });
  const c = { div, name, instance: null };
  report.charts[name] = c;
  return c;
}
function draw(c, option) {
  if (!c.instance) c.instance = echarts.init(c.div, null, { renderer: "svg" });
  c.instance.setOption({ useUTC: true, animation: false, ...option }, true);
}

const timeAxis = (extra = {}) => ({
  type: "time",
  axisTick: { show: true },
  splitLine: { show: true, lineStyle: { color: "#e4e4e4" } },
  axisLabel: {
    hideOverlap: true,
    formatter: { year: "{yyyy}", month: "{MMM}", day: "{MMM} {d}", hour: "{HH}:{mm}", minute: "{HH}:{mm}", second: "{HH}:{mm}:{ss}" },
  },
  ...extra,
});
const valueAxis = (name, extra = {}) => ({
  type: "value",
  name,
  nameLocation: "end",
  nameTextStyle: { align: "left" },
  axisTick: { show: true },
  axisLine: { show: true },
  splitLine: { show: true, lineStyle: { color: "#e4e4e4" } },
  scale: true,
  ...extra,
});
const GRID = { top: 50, bottom: 75, left: 70, right: 40 };
const LEGEND = { bottom: 0, type: "scroll" };
const TOOLTIP = { trigger: "axis", valueFormatter: (v) => fmt(v) };

// The limit drawn across a temperature chart.
function limitLine(data) {
  return {
    silent: true,
    symbol: "none",
    lineStyle: { color: "#b00", type: "dashed", width: 1.5 },
    label: { formatter: `supply limit ${fmt(data.supplyLimit, 1)} °C`, position: "insideEndTop", color: "#b00" },
    data: [{ yAxis: data.supplyLimit }],
  };
}

// The headline: delivered per day and on the design day (the day of the
// largest load), unmet, the peak shaved, the saving, the limit's time.
function headline(root, data) {
  const s = data.summary, w = data.words;
  const days = data.days;
  const n = days.length;
  const design = days.reduce((best, d) => (d[1] > best[1] ? d : best), days[0] || [0, 0, 0]);
  const p1 = el("p", { id: "headline" });
  p1.append(`Over ${n} day${n === 1 ? "" : "s"} the store delivered `, figure("tank_kWh", s.tank_kWh, "kWh"),
    ` of ${w.duty} (charged `, figure("charged_kWh", s.charged_kWh, "kWh"), `; ${w.loss} `,
    figure("loss_kWh", s.loss_kWh, "kWh"), `) against a load of `, figure("load_kWh", s.load_kWh, "kWh"),
    `; the ${w.source} gave `, figure(`${w.source}_kWh`, s[`${w.source}_kWh`], "kWh"), ".");
  const p2 = el("p", { id: "design-day" });
  if (n) {
    p2.append(`On the design day, ${dateText(design[0])} (the largest load, ${fmt(design[1])} kWh), the store delivered `,
      `${fmt(design[2])} kWh, ${pct(design[12])} of its capacity of ${fmt(s.capacity_kWh)} kWh; `,
      design[8] === null ? "its outlet stayed within the supply limit." :
        `its outlet passed the supply limit at ${timeText(design[8])}.`);
  }
  const p3 = el("p", { id: "unmet", class: s.unmet_kWh > 0.001 * s.load_kWh ? "warn" : "" });
  p3.append("Unmet: ", figure("unmet_kWh", s.unmet_kWh, "kWh"), " over ", figure("unmet_hours", s.unmet_hours, "h"), ".");
  const shaved = s.peak_load_kW - s[`peak_${w.source}_kW`];
  const p4 = el("p", { id: "peak" });
  p4.append(`Peak demand (means over the demand interval): the load's `, figure("peak_load_kW", s.peak_load_kW, "kW"),
    `, the ${w.source}'s `, figure(`peak_${w.source}_kW`, s[`peak_${w.source}_kW`], "kW"),
    shaved > 0 ? `: ${fmt(shaved)} kW (${pct(shaved / s.peak_load_kW)}) shaved.` : ": nothing shaved (the charge sets the peak).");
  root.append(p1, p2, p3, p4);
  if (data.electric) {
    const p5 = el("p", { id: "electric" });
    p5.append(`Electricity: `, figure(`${w.source}_electric_kWh`, s[`${w.source}_electric_kWh`], "kWh"),
      ` at a peak of `, figure("peak_electric_kW", s.peak_electric_kW, "kW"), ` (without the store `,
      figure(`without_store_${w.source}_electric_kWh`, s[`without_store_${w.source}_electric_kWh`], "kWh"),
      `, peak `, figure("without_store_peak_electric_kW", s.without_store_peak_electric_kW, "kW"), ").");
    root.append(p5);
  }
  if (data.priced) {
    const saving = s.without_store_cost - s.cost;
    const p6 = el("p", { id: "saving" });
    p6.append(`Cost: `, figure("cost", s.cost), ` against `, figure("without_store_cost", s.without_store_cost),
      ` without the store: ${saving >= 0 ? "a saving of" : "a loss of"} ${fmt(Math.abs(saving))} (${pct(Math.abs(saving) / s.without_store_cost)}).`);
    root.append(p6);
  }
  if (s.spin_up_days > 0) {
    root.append(el("p", { class: "note" }, `The first day was run ${s.spin_up_days} times before, until it repeated itself (a periodic start; not counted).`));
  }
}

// What served the load: the store, the source directly, unmet; and the
// charge below the axis. A day at a time, or sample by sample.
function servedChart(root, data, long) {
  const w = data.words;
  const c = chart("served", "served");
  root.append(el("h2", {}, long ? `What served the load, a day at a time (kWh)` : `What served the load (kW)`), c.div);
  let x, tank, direct, unmet, charged;
  if (long) {
    x = data.days.map((d) => d[0] * HOUR);
    tank = data.days.map((d) => d[2]);
    direct = data.days.map((d) => d[3] - d[9]);
    unmet = data.days.map((d) => d[4]);
    charged = data.days.map((d) => -d[9]);
  } else {
    const pts = data.points.slice(1);
    x = pts.map((p) => p[0] * HOUR);
    tank = pts.map((p) => Math.max(0, p[6]));
    direct = pts.map((p) => p[7] - Math.max(0, -p[6]));
    unmet = pts.map((p) => p[8]);
    charged = pts.map((p) => Math.min(0, p[6]));
  }
  const zip = (ys) => ys.map((y, i) => [x[i], y]);
  const kind = long ? { type: "bar", barWidth: "70%" } : { type: "line", showSymbol: false, areaStyle: {}, step: "end", lineStyle: { width: 0.5 } };
  draw(c, {
    tooltip: TOOLTIP,
    legend: LEGEND,
    grid: GRID,
    xAxis: timeAxis(),
    yAxis: valueAxis(long ? "kWh a day" : "kW"),
    series: [
      { ...kind, name: "the store", stack: "served", data: zip(tank), color: "#2f7ed8" },
      { ...kind, name: `the ${w.source} directly`, stack: "served", data: zip(direct), color: "#8bbc21" },
      { ...kind, name: "unmet", stack: "served", data: zip(unmet), color: "#d62728" },
      { ...kind, name: "charged", stack: "served", data: zip(charged), color: "#9bc5ef" },
    ],
  });
}

function temperatureChart(root, data, long) {
  const c = chart("temperatures", "temperatures");
  // The water served leaves the supply end (a chilled store's bottom, a hot one's top).
  const served = `served (the ${data.hot ? "top" : "bottom"})`;
  const back = `the return end (the ${data.hot ? "bottom" : "top"})`;
  root.append(el("h2", {}, long ? "Temperatures, each day's lowest and highest (°C)" : "Temperatures (°C)"), c.div);
  let series;
  if (long) {
    const e = data.envelopes;
    const band = (lo, hi, name, color) => [
      { type: "line", name, stack: name, data: e.map((d) => [d[0] * HOUR, d[lo]]), showSymbol: false, lineStyle: { width: 1, color }, color },
      { type: "line", name, stack: name, data: e.map((d) => [d[0] * HOUR, d[hi] - d[lo]]), showSymbol: false,
        lineStyle: { width: 1, color }, areaStyle: { color, opacity: 0.25 }, color, tooltip: { show: false } },
    ];
    const [lo, hi] = data.hot ? [5, 6] : [3, 4];
    series = [...band(lo, hi, back, "#ff7f0e"), ...band(1, 2, served, "#1f77b4")];
  } else {
    const pts = data.points;
    const line = (k, name, color, width, z) => ({ type: "line", name, data: pts.map((p) => [p[0] * HOUR, p[k]]),
      showSymbol: false, color, lineStyle: { width, color }, z });
    series = [line(data.hot ? 3 : 2, back, "#ff7f0e", 1.2, 2), line(1, served, "#1f77b4", 2.5, 5)];
  }
  series[series.length - 1].markLine = limitLine(data);
  draw(c, { tooltip: TOOLTIP, legend: LEGEND, grid: GRID, xAxis: timeAxis(), yAxis: valueAxis("°C"), series });
}

function chargeChart(root, data, long) {
  const c = chart("charge", "charge", 280);
  root.append(el("h2", {}, long ? "State of charge, each day's lowest and highest" : "State of charge"), c.div);
  const series = long
    ? [
      { type: "line", name: "lowest", data: data.envelopes.map((d) => [d[0] * HOUR, d[7]]), showSymbol: false, color: "#1f77b4" },
      { type: "line", name: "highest", data: data.envelopes.map((d) => [d[0] * HOUR, d[8]]), showSymbol: false, color: "#9467bd" },
    ]
    : [{ type: "line", name: "state of charge", data: data.points.map((p) => [p[0] * HOUR, p[4]]), showSymbol: false, color: "#1f77b4" }];
  draw(c, {
    tooltip: { ...TOOLTIP, valueFormatter: (v) => pct(v) },
    legend: LEGEND,
    grid: GRID,
    xAxis: timeAxis(),
    yAxis: valueAxis("of capacity", { min: 0, max: 1, scale: false, axisLabel: { formatter: (v) => `${Math.round(v * 100)} %` } }),
    series,
  });
}

function rollupTable(root, data, rows, id, caption, label) {
  const w = data.words;
  root.append(el("h2", {}, caption));
  const table = el("table", { id });
  const head = [label, "load kWh", "store kWh", `${w.source} kWh`, "unmet kWh", "unmet h", `peak ${w.source} kW`, "at", "charged kWh", `${w.lossShort} kWh`, "utilisation"];
  if (id === "days") head.splice(8, 0, "limit at", "figure of merit");
  if (data.priced) head.push("cost");
  table.append(el("tr", {}, ...head.map((h, i) => el("th", { class: i === 0 ? "text" : "" }, h))));
  for (const r of rows) {
    const cells = [label === "month" ? dateText(r[0]).slice(0, 7) : dateText(r[0]), fmt(r[1]), fmt(r[2]), fmt(r[3]), fmt(r[4]), fmt(r[5], 1),
      fmt(r[6]), clockText(r[7]).replace("T", " "), fmt(r[9]), fmt(r[10]), pct(r[12])];
    if (id === "days") cells.splice(8, 0, r[8] === null ? "" : timeText(r[8]), r[11] === null ? "" : fmt(r[11], 3));
    if (data.priced) cells.push(fmt(r[15]));
    table.append(el("tr", {}, ...cells.map((t, i) => el("td", { class: i === 0 ? "text" : "" }, t))));
  }
  root.append(el("div", { class: "table-wrap" }, table));
}

function periodsTable(root, data) {
  const w = data.words;
  root.append(el("h2", {}, "Periods"));
  const shown = data.periods.length;
  if (data.periodCount > shown) {
    root.append(el("p", { class: "note", id: "periods-note" }, `The first ${shown} of ${data.periodCount} periods; periods.csv holds them all.`));
  }
  const table = el("table", { id: "periods" });
  table.append(el("tr", {}, ...["from", "to", "direction", "in kWh", "out kWh", `${w.lossShort} kWh`, "limit at"].map((h, i) => el("th", { class: i < 3 ? "text" : "" }, h))));
  for (const p of data.periods) {
    table.append(el("tr", {}, el("td", { class: "text" }, clockText(p[0]).replace("T", " ")),
      el("td", { class: "text" }, clockText(p[1]).replace("T", " ")),
      el("td", { class: "text" }, p[2] > 0 ? "down" : p[2] < 0 ? "up" : "standing"),
      el("td", {}, fmt(p[3])), el("td", {}, fmt(p[4])), el("td", {}, fmt(p[5])),
      el("td", {}, p[6] === null ? "" : clockText(p[6]).replace("T", " "))));
  }
  root.append(el("div", { class: "table-wrap" }, table));
}

// Hours from the start on a value axis, with ticks and a grid.
const hoursAxis = (extra = {}) => ({
  type: "value",
  name: "h",
  nameLocation: "end",
  axisTick: { show: true },
  axisLine: { show: true },
  splitLine: { show: true, lineStyle: { color: "#e4e4e4" } },
  min: "dataMin",
  max: "dataMax",
  ...extra,
});

// A tank on a schedule: the ledger, the temperatures and the energy (a day
// at a time past ten days), the profile over time, the first periods.
function scheduleReport(root, data) {
  root.append(el("h1", {}, data.title || "A tank in operation"));
  const l = data.ledger;
  root.append(el("p", { id: "ledger" },
    `In ${fmt(l.in)} kWh, out ${fmt(l.out)} kWh, ${l.loss >= 0 ? "lost" : "gained"} ${fmt(Math.abs(l.loss))} kWh, ` +
    `held ${l.change >= 0 ? "more" : "less"} by ${fmt(Math.abs(l.change))} kWh; residual ${Math.abs(l.residual).toExponential(1)} kWh ` +
    `over ${l.steps.toLocaleString("en-US")} steps (${l.shortened.toLocaleString("en-US")} shortened for stability). ` +
    `Heat is counted from the ambient ${fmt(data.ambient, 1)} °C.`));
  const days = data.envelopes;
  const long = days.length > LONG_RUN_DAYS;
  const limit = data.supplyLimit === null ? null : limitLine({ supplyLimit: data.supplyLimit });
  // The temperatures.
  const t = chart("temperatures", "temperatures");
  root.append(el("h2", {}, long ? "Temperatures, each day's lowest and highest (°C)" : "Temperatures (°C)"), t.div);
  let series;
  if (long) {
    // Bands stacked on the temperature: the time as a time axis (a value
    // axis would stack the hours), its labels the hours from the start.
    const band = (lo, hi, name, color) => [
      { type: "line", name, stack: name, data: days.map((d) => [d[0] * HOUR, d[lo]]), showSymbol: false, lineStyle: { width: 1, color }, color },
      { type: "line", name, stack: name, data: days.map((d) => [d[0] * HOUR, d[hi] - d[lo]]), showSymbol: false,
        lineStyle: { width: 1, color }, areaStyle: { color, opacity: 0.25 }, color, tooltip: { show: false } },
    ];
    series = [...band(5, 6, "bottom", "#2ca02c"), ...band(3, 4, "top", "#ff7f0e"), ...band(1, 2, "outlet", "#d62728")];
  } else {
    const pts = data.points;
    const line = (k, name, color, width, z, dashed) => ({ type: "line", name, data: pts.map((p) => [p[0], p[k]]),
      showSymbol: false, color, lineStyle: { width, color, type: dashed ? "dashed" : "solid" }, z });
    series = [line(3, "top", "#ff7f0e", 1.2, 2, true), line(4, "bottom", "#2ca02c", 1.2, 2, true),
      line(5, "mean", "#1f77b4", 1.2, 3, false), line(1, "outlet", "#d62728", 2.5, 5, false)];
  }
  if (limit) series[series.length - 1].markLine = limit;
  const hoursOnTime = timeAxis({ name: "h", axisLabel: { hideOverlap: true, formatter: (v) => `${fmt(v / HOUR, 0)} h` },
    min: "dataMin", max: "dataMax" });
  draw(t, { tooltip: { ...TOOLTIP, axisPointer: { label: { formatter: (p) => `${fmt(p.value / HOUR, 1)} h` } } }, legend: LEGEND, grid: GRID,
    xAxis: long ? hoursOnTime : hoursAxis(), yAxis: valueAxis("°C"), series });
  // The energy above the ambient.
  const e = chart("energy", "energy", 280);
  root.append(el("h2", {}, long ? "Energy held above the ambient, each day's lowest and highest (kWh)" : "Energy held above the ambient (kWh)"), e.div);
  const energy = long
    ? [
      { type: "line", name: "lowest", data: days.map((d) => [d[0], d[7]]), showSymbol: false, color: "#9467bd" },
      { type: "line", name: "highest", data: days.map((d) => [d[0], d[8]]), showSymbol: false, color: "#8c564b" },
    ]
    : [{ type: "line", name: "energy", data: data.points.map((p) => [p[0], p[6]]), showSymbol: false, color: "#9467bd" }];
  draw(e, { tooltip: TOOLTIP, legend: LEGEND, grid: GRID, xAxis: hoursAxis(), yAxis: valueAxis("kWh"), series: energy });
  // The profile over time: a band of height a row, a sample (or a day) a column.
  const m = chart("profile", "profile", 320);
  root.append(el("h2", {}, long ? "The tank over time, each day's mean (°C)" : "The tank over time (°C)"), m.div);
  // At most some 300 columns: every k-th sample (a day at a time past ten days).
  const every = (list) => list.filter((_, i) => i % Math.ceil(list.length / 300) === 0);
  const columns = every(long ? days.map((d) => d[0]) : data.points.map((p) => p[0]));
  const bands = every(long ? data.dayProfiles : data.profiles);
  const rows = bands.length ? bands[0].length : 0;
  const cells = [];
  let lo = Infinity, hi = -Infinity;
  bands.forEach((b, i) => b.forEach((v, k) => {
    cells.push([i, rows - 1 - k, v]);
    lo = Math.min(lo, v);
    hi = Math.max(hi, v);
  }));
  const heights = Array.from({ length: rows }, (_, k) => fmt(data.depth * (k + 0.5) / rows, 1));
  draw(m, {
    tooltip: { position: "top", formatter: (p) => `${fmt(columns[p.value[0]], 1)} h, ${heights[p.value[1]]} m: ${fmt(p.value[2], 2)} °C` },
    grid: { top: 40, bottom: 80, left: 70, right: 40 },
    xAxis: { type: "category", name: "h", data: columns.map((c) => fmt(c)), axisTick: { show: true }, splitArea: { show: false } },
    yAxis: { type: "category", name: "m above the bottom", nameLocation: "end", nameTextStyle: { align: "left" }, data: heights, axisTick: { show: true } },
    visualMap: { min: lo, max: hi > lo ? hi : lo + 1, calculable: false, orient: "horizontal", left: "center", bottom: 0,
      itemHeight: 200, precision: 1, text: [`${fmt(hi, 1)} °C`, `${fmt(lo, 1)} °C`],
      inRange: { color: ["#2166ac", "#f7f7f7", "#b2182b"] } },
    series: [{ type: "heatmap", data: cells, progressive: 0 }],
  });
  // The periods.
  root.append(el("h2", {}, "Periods"));
  if (data.periodCount > data.periods.length) {
    root.append(el("p", { class: "note", id: "periods-note" }, `The first ${data.periods.length} of ${data.periodCount} periods; periods.csv holds them all.`));
  }
  const table = el("table", { id: "periods" });
  table.append(el("tr", {}, ...["start h", "end h", "direction", "in kWh", "out kWh", "loss kWh", "figure of merit", "limit h", "Qs", "Etas"]
    .map((h, i) => el("th", { class: i === 2 ? "text" : "" }, h))));
  const opt = (v, d) => (v === null ? "" : fmt(v, d));
  for (const p of data.periods) {
    table.append(el("tr", {}, el("td", {}, fmt(p[0], 2)), el("td", {}, fmt(p[1], 2)),
      el("td", { class: "text" }, p[2] > 0 ? "down" : p[2] < 0 ? "up" : "standing"),
      el("td", {}, fmt(p[3])), el("td", {}, fmt(p[4])), el("td", {}, fmt(p[5])),
      el("td", {}, opt(p[6], 3)), el("td", {}, opt(p[7], 2)), el("td", {}, opt(p[8], 3)), el("td", {}, opt(p[9], 3))));
  }
  root.append(el("div", { class: "table-wrap" }, table));
  report.ready = true;
}

function start() {
  const data = JSON.parse(document.getElementById("tssim-operate-data").textContent);
  report.data = data;
  if (data.kind === "schedule") {
    document.head.append(el("style", {}, css + PAGE_CSS));
    scheduleReport(document.getElementById("app"), data);
    return;
  }
  data.words = data.hot
    ? { duty: "heating", source: data.source, loss: "heat lost", lossShort: "lost" }
    : { duty: "cooling", source: data.source, loss: "heat gained", lossShort: "gained" };
  document.head.append(el("style", {}, css + PAGE_CSS));
  const root = document.getElementById("app");
  root.append(el("h1", {}, data.title || `A ${data.hot ? "hot" : "chilled-water"} store in its plant`));
  headline(root, data);
  const long = data.days.length > LONG_RUN_DAYS;
  servedChart(root, data, long);
  temperatureChart(root, data, long);
  chargeChart(root, data, long);
  if (data.months.length > 1 || long) rollupTable(root, data, data.months, "months", "Months", "month");
  if (!long) rollupTable(root, data, data.days, "days", "Days", "date");
  else root.append(el("p", { class: "note" }, "days.csv holds every day's figures."));
  periodsTable(root, data);
  const l = data.ledger;
  root.append(el("p", { id: "ledger", class: "note" },
    `The tank's ledger, heat counted from the ambient temperature: in ${fmt(l.in)} kWh, out ${fmt(l.out)} kWh, ` +
    `${l.loss >= 0 ? "lost" : "gained"} ${fmt(Math.abs(l.loss))} kWh, held ${l.change >= 0 ? "more" : "less"} by ${fmt(Math.abs(l.change))} kWh; ` +
    `the residual ${Math.abs(l.residual).toExponential(1)} kWh over ${l.steps.toLocaleString("en-US")} steps.`));
  report.ready = true;
}

const PAGE_CSS = `
#headline, #design-day, #unmet, #peak, #electric, #saving { font-size: 1.08em; margin: 0.3em 0; }
.figure { font-weight: 600; }
.warn .figure { color: #b00; }
.table-wrap { max-height: 480px; max-width: 100%; overflow: auto; border: 1px solid #ddd; display: inline-block; }
`;

if (document.readyState === "loading") addEventListener("DOMContentLoaded", start);
else start();
