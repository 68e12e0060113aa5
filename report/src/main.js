// report.html: what a study found, for a browser opened on the file. The
// data come embedded (data.js); the charts are ECharts', drawn as SVG (a
// printed page stays sharp, and every text is an element whose box can be
// measured).
import * as echarts from "echarts/core";
import { HeatmapChart, LineChart } from "echarts/charts";
import {
  GridComponent,
  TooltipComponent,
  VisualMapComponent,
  LegendComponent,
  TitleComponent,
  DataZoomComponent,
  MarkLineComponent,
} from "echarts/components";
import { SVGRenderer } from "echarts/renderers";
import css from "./style.css";
import { loadData, numberOf, printed } from "./data.js";
import { casesTable } from "./table.js";
import { chart, draw, el, report, resizeCharts, select, withUnit } from "./ui.js";
import { operationStudy } from "./operation_study.js";

echarts.use([
  HeatmapChart, LineChart, GridComponent, TooltipComponent, VisualMapComponent,
  LegendComponent, TitleComponent, DataZoomComponent, MarkLineComponent, SVGRenderer,
]);

const FIGURES = ["Etas", "Qs", "Eta1"];

// The study's rows as objects, by column name, each with the index of its
// value on every axis (by axis name) in `level`.
function rowsOf(data) {
  return data.rows.map((r, k) => {
    const row = Object.fromEntries(data.columns.map((name, i) => [name, r[i]]));
    row.level = Object.fromEntries(data.axes.map((a, i) => [a.name, (data.levels[k] || [])[i]]));
    return row;
  });
}

const unitOf = (data, name) => (data.axes.find((a) => a.name === name) || {}).unit || "";

function summary(root, data) {
  root.append(el("h1", {}, data.title || "Design study"));
  const counts = data.counts;
  const told = [`${counts.finished} of ${counts.cases} cases finished`];
  const refused = Object.entries(counts.refused).map(([k, n]) => `${n} ${k}`);
  if (refused.length) told.push(`refused: ${refused.join(", ")}`);
  const flagged = Object.entries(counts.flagged).map(([k, n]) => `${n} ${k}`);
  if (flagged.length) told.push(`flagged: ${flagged.join(", ")}`);
  root.append(el("p", { id: "counts" }, told.join("; ")));
  // The answer first: the best sound design and its figures in a designer's units.
  const bestCase = data.best.cases.length ? String(data.best.cases[0]) : null;
  const at = bestCase === null ? -1 : data.rows.findIndex((r) => r[0] === bestCase);
  if (at >= 0) {
    const field = (name) => data.rows[at][data.columns.indexOf(name)];
    const values = data.axes.map((a) => `${a.name} ${withUnit(field(a.isModel ? "model" : a.name), a.isModel ? "" : a.unit)}`);
    // Each figure once, with its unit: the one ranked by first.
    const units = { usable_energy_kWh: "kWh", time_to_limit_h: "h" };
    const words = { usable_energy_kWh: "usable", time_to_limit_h: "to the supply limit" };
    const figures = [data.best.by, "usable_energy_kWh", "time_to_limit_h"]
      .filter((v, i, all) => all.indexOf(v) === i && field(v) !== undefined && field(v) !== "")
      .map((name) => units[name] ? `${field(name)} ${units[name]} ${words[name]}` : `${name} ${field(name)}`);
    root.append(el("p", { id: "answer" }, el("strong", {}, `The best design, case ${bestCase}`),
      ` (${[...values, field("model")].filter((v, i, all) => all.indexOf(v) === i).join(", ")}): ` +
      `${figures.join(", ")} (case_id ${field("case_id")}).`));
  } else {
    root.append(el("p", { id: "answer" }, "No sound design to recommend: see the best designs below."));
  }
  if (data.picturesNote) root.append(el("p", { class: "note" }, data.picturesNote));
  if (data.sample) {
    root.append(el("p", { class: "note", id: "sample" },
      `This page holds a sample of the study: ${data.sample.rows} of its ${data.sample.of} finished cases ` +
      `(one in every ${data.sample.every}, and the best designs), so that a browser opens it at once; ` +
      "results.csv and results.xlsx hold every case."));
  }
  const base = el("table", { class: "small", id: "base" });
  base.append(el("tr", {}, el("th", { class: "text" }, "base case"), el("th", {}, "value")));
  for (const b of data.base) {
    base.append(el("tr", {}, el("td", { class: "text" }, b.name), el("td", {}, b.text === "varied" ? b.text : withUnit(b.text, b.unit))));
  }
  const varied = el("table", { class: "small", id: "varied" });
  varied.append(el("tr", {}, el("th", { class: "text" }, "varied"), el("th", { class: "text" }, "values")));
  for (const a of data.axes) {
    varied.append(el("tr", {}, el("td", { class: "text" }, a.name),
      el("td", { class: "text" }, a.values.map((v) => withUnit(v, a.unit)).join(", ") + (a.log ? " (log-spaced)" : ""))));
  }
  root.append(el("div", { class: "grid" }, base, varied));
}

function best(root, data, rows, showCase) {
  root.append(el("h2", {}, `The best designs by ${data.best.by}${data.best.ascending ? " (the least first)" : ""}`));
  if (data.best.where.length) root.append(el("p", { class: "held" }, `where ${data.best.where.join(" and ")}`));
  const shown = ["case", ...data.axes.map((a) => a.name), "model", "Qs", "Etas", "Eta1",
    "usable_energy_kWh", "time_to_limit_h", "case_id"].filter(
    (v, i, all) => all.indexOf(v) === i && data.columns.includes(v));
  const table = el("table", { id: "best" });
  table.append(el("tr", {}, el("th", {}, "rank"), ...shown.map((n) => el("th", {}, n))));
  const byCase = new Map(rows.map((r) => [r.case, r]));
  data.best.cases.forEach((number, i) => {
    const r = byCase.get(String(number));
    const tr = el("tr", { onclick: () => showCase(r.case) }, el("td", {}, i + 1),
      ...shown.map((n) => el("td", { class: n === "model" ? "text" : "" }, r[n])));
    table.append(tr);
  });
  root.append(table);
  for (const line of data.best.leftOut) root.append(el("p", { class: "note" }, line));
}

// The rows at the levels `held` (axis name -> index), in case order; with
// figures only when asked. A factorial study's rows are found by their
// levels (every chart asks for a slice, and a slice of a million rows is
// a few hundred of them), a table's by looking at each.
let levelIndex = null;  // { rows, axes, byKey }
function matching(rows, held, finishedOnly = true) {
  const axes = report.data ? report.data.axes : [];
  const keep = (r) => r && (!finishedOnly || r.status === "0");
  // A row's key: its levels in mixed radix.
  const keyOf = (level) => axes.reduce((k, a) => k * a.values.length + level(a.name), 0);
  if (axes.length && (!levelIndex || levelIndex.rows !== rows)) {
    const byKey = new Map();
    for (const r of rows) byKey.set(keyOf((name) => r.level[name]), r);
    levelIndex = { rows, byKey: byKey.size === rows.length ? byKey : null };
  }
  const free = axes.filter((a) => !(a.name in held));
  const slice = free.reduce((n, a) => n * a.values.length, 1);
  if (!axes.length || !levelIndex.byKey || slice > rows.length) {
    return rows.filter((r) => keep(r) && Object.entries(held).every(([k, v]) => r.level[k] === v));
  }
  // The free axes' levels in mixed radix, the last fastest: case order.
  const out = [];
  const at = Object.fromEntries(free.map((a) => [a.name, 0]));
  for (let k = 0; k < slice; ++k) {
    let rest = k;
    for (let i = free.length - 1; i >= 0; --i) {
      at[free[i].name] = rest % free[i].values.length;
      rest = Math.floor(rest / free[i].values.length);
    }
    const r = levelIndex.byKey.get(keyOf((name) => (name in held ? held[name] : at[name])));
    if (keep(r)) out.push(r);
  }
  return out;
}

function heldControls(data, names, held, redraw) {
  const box = el("span");
  for (const name of names) {
    const a = data.axes.find((x) => x.name === name);
    const options = a.values.map((v, i) => ({ value: String(i), label: withUnit(v, a.unit) }));
    box.append(el("label", {}, `${name} `, select(options, String(held[name]), (v) => { held[name] = Number(v); redraw(); })));
  }
  return box;
}

const heldText = (data, held) =>
  Object.keys(held).length
    ? "held at " + Object.entries(held).map(([k, v]) => {
      const a = data.axes.find((x) => x.name === k);
      return `${k} = ${withUnit(a.values[v], a.unit)}`;
    }).join(", ")
    : "nothing else varied";

// The level of axis `name` of the best sound design (the first ranked), or 0.
function bestLevel(data, rows, name) {
  const first = data.best.cases.length ? rows.find((r) => r.case === String(data.best.cases[0])) : null;
  return first && first.level[name] !== undefined ? first.level[name] : 0;
}

// The columns the glossary defines; their words are the column table's
// (data.columnMeanings), as results.xlsx's glossary and doc/sweep.md have them.
const GLOSSARY_COLUMNS = ["Etas", "Qs", "Eta1", "Tlimit", "usable_energy_kWh", "time_to_limit_h", "stability"];

function glossary(root, data) {
  root.append(el("h2", {}, "What the figures and flags mean"));
  const dl = el("dl", { id: "glossary" });
  for (const key of GLOSSARY_COLUMNS) {
    dl.append(el("dt", {}, key), el("dd", {}, (data.columnMeanings || {})[key] || ""));
  }
  for (const f of data.flags) dl.append(el("dt", {}, `flag ${f.key}`), el("dd", {}, f.meaning));
  root.append(dl);
}

function heatMaps(root, data, rows) {
  const axes = data.axes.filter((a) => !a.isModel);
  if (axes.length < 2) return;
  root.append(el("h2", {}, "Heat maps"));
  const bestCase = data.best.cases.length ? String(data.best.cases[0]) : null;
  for (let i = 0; i < axes.length; ++i) {
    for (let j = i + 1; j < axes.length; ++j) {
      const x = axes[i], y = axes[j];
      const others = data.axes.filter((a) => a !== x && a !== y).map((a) => a.name);
      // The slice through the best sound design, where there is one.
      const held = Object.fromEntries(others.map((n) => [n, bestLevel(data, rows, n)]));
      let figure = "Etas";
      const c = chart(`heat-${x.name}-${y.name}`, `heat:${x.name}:${y.name}`);
      const note = el("p", { class: "held" });
      const redraw = () => {
        const cells = [];
        // Every pair has its cell; a refused case's is empty.
        const flagged = new Set();
        for (const r of matching(rows, held, false)) {
          cells.push([r.level[x.name], r.level[y.name], numberOf(r[figure]), r.case]);
          if (r.flags) flagged.add(r.case);
        }
        // The colour scale fitted to the figures shown, its range in the legend.
        const values = cells.map((c) => c[2]).filter((v) => v !== null);
        let lo = values.length ? Math.min(...values) : 0, hi = values.length ? Math.max(...values) : 1;
        if (!(hi > lo)) { lo -= 0.005; hi += 0.005; }
        note.textContent = heldText(data, held);
        c.cells = cells;
        draw(c, {
          title: { text: `${figure} over ${x.name} and ${y.name}`, subtext: heldText(data, held), left: "center" },
          tooltip: {
            formatter: (p) => `${x.name} ${withUnit(x.values[p.data[0]], x.unit)}, ${y.name} ${withUnit(y.values[p.data[1]], y.unit)}: ${figure} ${p.data[2] === null ? "none" : p.data[2].toFixed(6)} (case ${p.data[3]})`,
          },
          grid: { top: 70, bottom: 60, left: 90, right: 90 },
          xAxis: { type: "category", data: x.values, name: withUnit(x.name, x.unit), nameLocation: "middle", nameGap: 30 },
          yAxis: { type: "category", data: y.values, name: withUnit(y.name, y.unit), nameLocation: "middle", nameGap: 60 },
          visualMap: { dimension: 2, min: lo, max: hi, precision: 3, calculable: true, orient: "vertical", right: 0, top: "middle" },
          series: [{
            type: "heatmap", data: cells,
            // A flagged case's cell carries a mark (⚑), whatever the size.
            label: {
              show: true,
              formatter: (p) => (cells.length <= 150 && p.data[2] !== null ? p.data[2].toFixed(3) : "") +
                (flagged.has(p.data[3]) ? " ⚑" : "") + (p.data[3] === bestCase ? " ★" : ""),
            },
          }],
        });
      };
      root.append(el("div", { class: "controls" },
        el("label", {}, "figure ", select(FIGURES, figure, (v) => { figure = v; redraw(); })),
        heldControls(data, others, held, redraw)), note, c.div,
        el("p", { class: "note" }, "★ the best design, ⚑ a flagged case (its flags in the table below); the colours span the figures shown"));
      redraw();
    }
  }
}

function figureLines(root, data, rows) {
  const axes = data.axes.filter((a) => !a.isModel);
  if (!axes.length) return;
  root.append(el("h2", {}, "The figures against each varied value"));
  for (const x of axes) {
    const rest = data.axes.filter((a) => a !== x);
    let by = rest.length ? rest[0].name : "";
    let figure = "Etas";
    const held = {};
    const c = chart(`lines-${x.name}`, `lines:${x.name}`);
    const note = el("p", { class: "held" });
    const controls = el("div", { class: "controls" });
    const redraw = () => {
      for (const a of rest) if (a.name !== by && !(a.name in held)) held[a.name] = bestLevel(data, rows, a.name);
      if (by) delete held[by];
      const lineValues = by ? data.axes.find((a) => a.name === by).values : [""];
      const series = lineValues.map((v, level) => {
        const h = by ? { ...held, [by]: level } : { ...held };
        const points = matching(rows, h)
          .map((r) => [numberOf(r[x.name]), numberOf(r[figure])])
          .filter((p) => p[1] !== null)
          .sort((a, b) => a[0] - b[0]);
        return { type: "line", name: by ? `${by} ${withUnit(v, unitOf(data, by))}` : figure, data: points, showSymbol: true };
      });
      note.textContent = heldText(data, held);
      draw(c, {
        title: { text: `${figure} against ${x.name}`, subtext: heldText(data, held), left: "center" },
        tooltip: { trigger: "axis" },
        legend: { bottom: 0 },
        grid: { top: 70, bottom: 70, left: 70, right: 30 },
        xAxis: { type: x.log ? "log" : "value", name: withUnit(x.name, x.unit), nameLocation: "middle", nameGap: 28, scale: true },
        yAxis: { type: "value", name: figure, scale: true },
        dataZoom: [{ type: "inside" }],
        series,
      });
    };
    const fill = () => {
      controls.replaceChildren(el("label", {}, "figure ", select(FIGURES, figure, (v) => { figure = v; redraw(); })));
      if (rest.length) {
        controls.append(el("label", {}, "one line per ", select(rest.map((a) => a.name), by, (v) => { by = v; fill(); redraw(); })));
        controls.append(heldControls(data, rest.map((a) => a.name).filter((n) => n !== by), held, redraw));
      }
    };
    for (const a of rest) held[a.name] = bestLevel(data, rows, a.name);
    fill();
    root.append(controls, note, c.div);
    redraw();
  }
}

// theta to degrees C for a case's row.
const celsius = (r, theta) => numberOf(r.initial_temp) + theta * (numberOf(r.inlet_temp) - numberOf(r.initial_temp));

function outletSeries(data, r) {
  const p = data.pictures[r.case];
  if (!p) return null;
  const points = Array.from(p.outlet, (v, k) => [(k === 0 ? 1 : k * p.stride) / p.steps, celsius(r, printed(v))]);
  return { type: "line", name: `case ${r.case}`, data: points, showSymbol: false };
}

function limitLine(r) {
  return { silent: true, symbol: "none", label: { formatter: `supply limit ${r.supply_limit_temp} °C`, position: "insideEndTop" },
    lineStyle: { type: "dashed", color: "#c00" }, data: [{ yAxis: numberOf(r.supply_limit_temp) }] };
}

function breakthrough(root, data, rows) {
  const withCurves = rows.filter((r) => data.pictures[r.case]);
  if (!withCurves.length) return;
  root.append(el("h2", {}, "Breakthrough curves"));
  const picked = new Set(data.best.cases.slice(0, 3).map(String).filter((n) => data.pictures[n]));
  if (!picked.size) picked.add(withCurves[0].case);
  const c = chart("breakthrough", "breakthrough");
  const chooser = el("select", { multiple: "", size: 6, id: "breakthrough-cases" });
  for (const r of withCurves) {
    const label = [`case ${r.case}`, ...data.axes.map((a) => `${a.name} ${r[a.name]}`)].join(", ");
    const o = el("option", { value: r.case }, label);
    if (picked.has(r.case)) o.selected = true;
    chooser.append(o);
  }
  const redraw = () => {
    const chosen = [...chooser.selectedOptions].map((o) => rows.find((r) => r.case === o.value));
    const series = chosen.map((r) => outletSeries(data, r));
    if (series.length) series[0].markLine = limitLine(chosen[0]);
    draw(c, {
      title: { text: "Outlet temperature", left: "center" },
      tooltip: { trigger: "axis" },
      legend: { bottom: 0 },
      grid: { top: 50, bottom: 70, left: 70, right: 30 },
      xAxis: { type: "value", name: "turnovers", nameLocation: "middle", nameGap: 28, min: 0, max: 1 },
      yAxis: { type: "value", name: "°C", scale: true },
      dataZoom: [{ type: "inside" }],
      series,
    });
  };
  chooser.addEventListener("change", redraw);
  root.append(el("div", { class: "controls" }, el("label", {}, "cases (several with Ctrl) "), chooser), c.div);
  redraw();
}

function caseView(root, data, rows) {
  root.append(el("h2", { id: "case-heading" }, "One case"));
  const text = el("p", { id: "case-text", class: "note" }, "Click a row of the table to see its profiles.");
  const profiles = chart("case-profiles", "profiles");
  const outlet = chart("case-outlet", "outlet");
  root.append(text, el("div", { class: "grid" }, profiles.div, outlet.div));
  const meanings = Object.fromEntries(data.flags.map((f) => [f.key, f.meaning]));
  return (number) => {
    const r = rows.find((x) => x.case === String(number));
    if (!r) return;
    const flags = r.flags ? r.flags.split(" ").map((f) => `${f}: ${meanings[f] || ""}`).join("; ") : "no flags";
    text.textContent = `case ${r.case} (case_id ${r.case_id})` + (r.label ? ` (${r.label})` : "") +
      `: ${r.model}, ${data.axes.map((a) => `${a.name} ${withUnit(r[a.name], a.unit)}`).join(", ")}; ` +
      (r.status === "0"
        ? `Qs ${r.Qs || "none"}, Etas ${r.Etas || "none"}, Eta1 ${r.Eta1}` +
          (r.usable_energy_kWh ? `, ${r.usable_energy_kWh} kWh usable in ${r.time_to_limit_h} h` : "") + "; "
        : `refused: ${r.reason}; `) + flags;
    const p = data.pictures[r.case];
    if (!p) {
      profiles.div.style.display = outlet.div.style.display = "none";
      return;
    }
    profiles.div.style.display = outlet.div.style.display = "";
    const n = p.profiles[0].length - 1;
    const depth = numberOf(r.water_depth);
    // The profile runs from the inlet's end; colder water than the tank's
    // (a chilled charge) enters at the bottom, warmer at the top, and the
    // chart stands the tank as it stands.
    const inletAtBottom = numberOf(r.inlet_temp) < numberOf(r.initial_temp);
    const height = (j) => (inletAtBottom ? j / n : 1 - j / n) * depth;
    const names = ["1/5", "2/5", "3/5", "4/5", "5/5", "at the limit"];
    draw(profiles, {
      title: { text: `Profiles of case ${r.case}`, left: "center" },
      tooltip: { trigger: "item" },
      legend: { bottom: 0 },
      grid: { top: 50, bottom: 70, left: 60, right: 30 },
      xAxis: { type: "value", name: "°C", nameLocation: "middle", nameGap: 28, scale: true },
      yAxis: { type: "value", name: inletAtBottom ? "height m (the inlet at the bottom)" : "height m (the inlet at the top)", min: 0, max: depth },
      series: p.profiles.map((values, k) => ({
        type: "line", name: k < 5 ? `after ${names[k]} turnover` : names[k], showSymbol: false,
        data: Array.from(values, (v, j) => [celsius(r, printed(v)), height(j)]),
      })),
    });
    const s = outletSeries(data, r);
    s.markLine = limitLine(r);
    draw(outlet, {
      title: { text: `Outlet of case ${r.case}`, left: "center" },
      tooltip: { trigger: "axis" },
      grid: { top: 50, bottom: 50, left: 60, right: 30 },
      xAxis: { type: "value", name: "turnovers", nameLocation: "middle", nameGap: 28, min: 0, max: 1 },
      yAxis: { type: "value", name: "°C", scale: true },
      series: [s],
    });
    report.shownCase = r.case;
  };
}

async function main() {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.append(style);
  const data = await loadData();
  report.data = data;
  const rows = rowsOf(data);
  const root = document.getElementById("app");
  if (data.kind === "operation") {
    operationStudy(root, data, rows);
    resizeCharts();
    report.ready = true;
    return;
  }
  summary(root, data);
  const top = el("div");
  root.append(top);
  const table = el("div");
  root.append(table);
  const sections = el("div");
  root.append(sections);
  const showCase = caseView(sections, data, rows);
  best(top, data, rows, showCase);
  casesTable(table, data, rows, showCase);
  heatMaps(sections, data, rows);
  figureLines(sections, data, rows);
  breakthrough(sections, data, rows);
  glossary(sections, data);
  // The one-case pane shows the best design until a row is clicked.
  if (data.best.cases.length) showCase(String(data.best.cases[0]));
  resizeCharts();
  report.ready = true;
}

function start() {
  main().catch((e) => {
    document.body.append(`The report could not be shown: ${e}`);
    throw e;
  });
}

// The page's data come after this script: it starts once the page is read.
if (document.readyState === "loading") addEventListener("DOMContentLoaded", start);
else start();
