// report.html of an operation study: the answer first (the smallest
// design that carries the load, and what it shaves off the peak), the
// unmet load against the tank's volume, the sizing where one has run, the
// best designs, every case, what the columns mean. The data are the
// study's table (operation_report.cpp); the words the designer's: cooling
// delivered and charged of a chilled store, heat of a hot one, unmet load.
import { numberOf } from "./data.js";
import { casesTable } from "./table.js";
import { chart, draw, el, report, rounded, select, withUnit } from "./ui.js";

// A figure of a row in a sentence: rounded, with its unit, the row's own
// text kept (data-value) so that a reader's tool finds results.csv's.
function figure(data, row, name) {
  const text = row[name];
  const unit = (data.columnUnits || {})[name] || "";
  return el("span", { class: "figure", "data-key": name, "data-value": text },
    withUnit(rounded(numberOf(text)), unit));
}

const valuesOf = (data, row, except = null) => data.axes.filter((a) => a.name !== except)
  .map((a) => `${a.name} ${withUnit(row[a.name], numberOf(row[a.name]) === null ? "" : a.unit)}`).join(", ");

function words(data) {
  return data.hot
    ? { energy: "heat", source: "heater", sourceKWh: "heater_kWh", peakSource: "peak_heater_kW" }
    : { energy: "cooling", source: "chiller", sourceKWh: "chiller_kWh", peakSource: "peak_chiller_kW" };
}

// The rows that ran, without a flag that keeps them from a ranking (a
// ledger that did not close, a figure not finite).
const sound = (r) => r.status === "0" && !(r.flags || "").split(" ").some((f) => f && f !== "shortened");

// Where a sizing has run: its least value found to meet the goal (the
// value's column is the one before `lower`), with the other values' row.
function leastSized(data) {
  if (!data.sizing) return null;
  const columns = data.sizing.columns;
  const at = columns.findIndex((c, i) => columns[i + 1] === "lower");
  if (at < 0) return null;
  let least = null;
  for (const r of data.sizing.rows) {
    const v = numberOf(r[at]);
    if (v !== null && (least === null || v < numberOf(least[at]))) least = r;
  }
  return least && { name: columns[at], text: least[at], others: columns.slice(0, at).map((c, i) => `${c} ${least[i]}`) };
}

// The sizing's answer after the study's own: a value between the study's
// cases may carry the load with less.
function sizedSentence(data) {
  const least = leastSized(data);
  if (!least) return [];
  const axis = data.axes.find((a) => a.name === least.name);
  const unit = (data.columnUnits || {})[least.name] || (axis && axis.unit) || "";
  const others = least.others.length ? ` (${least.others.join(", ")})` : "";
  return [` The sizing below finds the least ${least.name} that meets its goal: `,
    el("span", { class: "sized", "data-key": least.name, "data-value": least.text },
      withUnit(rounded(numberOf(least.text)), unit)), `${others}.`];
}

function headline(root, data, rows) {
  const w = words(data);
  const byCase = new Map(rows.map((r) => [r.case, r]));
  const p = el("p", { id: "answer" });
  const answer = data.answer.case === null ? null : byCase.get(String(data.answer.case));
  if (data.plant && answer) {
    p.dataset.case = answer.case;
    p.append(el("strong", {}, data.answer.by === "tank_volume"
      ? `The smallest design that carries the load: case ${answer.case}`
      : `The design that carries the load and shaves the most off the peak: case ${answer.case}`),
    ` (${valuesOf(data, answer)}). It shaves `, figure(data, answer, "peak_shaved_kW"),
    " off the peak (the load's peak ", figure(data, answer, "peak_load_kW"), `, the ${w.source}'s `,
    figure(data, answer, w.peakSource), "); the store delivered ", figure(data, answer, "tank_kWh"),
    ` of ${w.energy} and was charged with `, figure(data, answer, "charged_kWh"),
    "; no load was left unmet (", figure(data, answer, "unmet_kWh"), ").", ...sizedSentence(data));
  } else if (data.plant) {
    p.dataset.case = "";
    const least = data.answer.least === null ? null : byCase.get(String(data.answer.least));
    p.append(el("strong", {}, "No design of the study carries the whole load."));
    if (least) {
      p.append(` The least left unmet: case ${least.case} (${valuesOf(data, least)}), `,
        figure(data, least, "unmet_kWh"), " unmet in ", figure(data, least, "unmet_hours"),
        "; a larger store, or more of the " + w.source + ", may carry it.");
    }
    p.append(...sizedSentence(data));
  } else {
    const first = data.best.cases.length ? byCase.get(String(data.best.cases[0])) : null;
    p.dataset.case = first ? first.case : "";
    p.append(first ? `The best design by ${data.best.by}: case ${first.case} (${valuesOf(data, first)}), ${data.best.by} `
      : "No case of the study has finished cleanly.");
    if (first) p.append(figure(data, first, data.best.by), ".");
  }
  root.append(p);
}

function summary(root, data, rows) {
  root.append(el("h1", {}, data.title));
  const c = data.counts;
  const told = [`${c.finished} of ${c.cases} cases run`];
  if (c.missing) told.push(`${c.missing} not run`);
  const refused = Object.entries(c.refused).map(([k, n]) => `${n} ${k}`);
  if (refused.length) told.push(`refused: ${refused.join(", ")}`);
  const flagged = Object.entries(c.flagged).map(([k, n]) => `${n} ${k}`);
  if (flagged.length) told.push(`flagged: ${flagged.join(", ")}`);
  headline(root, data, rows);
  root.append(el("p", { id: "counts", class: "note" }, told.join("; ")));
  if (data.sample) {
    root.append(el("p", { class: "note", id: "sample" },
      `This page holds a sample of the study: ${data.sample.rows} of its ${data.sample.of} cases run ` +
      `(one in every ${data.sample.every}, and the designs named above and below); ` +
      "results.csv and results.xlsx hold every case."));
  }
  const fixed = el("table", { class: "small", id: "fixed" });
  fixed.append(el("tr", {}, el("th", { class: "text" }, "held fixed"), el("th", { class: "text" }, "value")));
  for (const f of data.fixed) fixed.append(el("tr", {}, el("td", { class: "text" }, f.name), el("td", { class: "text" }, f.text)));
  const varied = el("table", { class: "small", id: "varied" });
  varied.append(el("tr", {}, el("th", { class: "text" }, "varied"), el("th", { class: "text" }, "values")));
  for (const a of data.axes) {
    const numbers = a.values.every((v) => numberOf(v) !== null);
    varied.append(el("tr", {}, el("td", { class: "text" }, a.path),
      el("td", { class: "text" }, a.values.join(", ") + (numbers && a.unit ? ` ${a.unit}` : ""))));
  }
  root.append(el("div", { class: "grid" }, varied, fixed));
}

// The value the curves stand on: the tank's volume, else the first varied
// value that is a number in every case.
function xAxisOf(data) {
  const numeric = (a) => a.values.every((v) => numberOf(v) !== null);
  return data.axes.find((a) => a.name === "tank_volume" && numeric(a)) || data.axes.find(numeric) || null;
}

// The lines of `figure` against `x`: one for each combination of the other
// values, or ("best") at each value of x the row leaving the least unmet
// (the most shaved among equals).
function linesOf(data, rows, x, figure, mode) {
  const ran = rows.filter(sound);
  const groups = new Map();
  if (mode === "best") {
    const atX = new Map();
    for (const r of ran) {
      const k = r.level[x.name];
      const o = atX.get(k);
      const less = (a, b) => numberOf(a.unmet_kWh) - numberOf(b.unmet_kWh) ||
        numberOf(b.peak_shaved_kW) - numberOf(a.peak_shaved_kW);
      if (!o || (data.plant && less(r, o) < 0)) atX.set(k, r);
    }
    groups.set(data.plant ? "the least unmet at each volume" : "the first at each value", [...atX.values()]);
  } else {
    for (const r of ran) {
      const key = valuesOf(data, r, x.name) || figure;
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(r);
    }
  }
  return [...groups.entries()].map(([name, rs]) => ({
    type: "line", name, showSymbol: true,
    data: rs.map((r) => [numberOf(r[x.name]), numberOf(r[figure]), r.case]).filter((p) => p[1] !== null)
      .sort((a, b) => a[0] - b[0]),
  }));
}

function curves(root, data, rows) {
  const x = xAxisOf(data);
  if (!x || !rows.some(sound)) return;
  const combinations = new Set(rows.map((r) => valuesOf(data, r, x.name))).size;
  let mode = combinations > 10 ? "best" : "every";
  const figures = data.columns.filter((n) => data.columnMeanings[n] && !["case", "flags", "status", "reason", "case_id"].includes(n));
  const unmet = data.plant ? ["unmet_kWh", "unmet_hours"] : [];
  root.append(el("h2", {}, data.plant ? `The load left unmet against ${x.name}` : `The figures against ${x.name}`));
  const shown = [...unmet.map((f) => ({ figure: f, fixed: true })),
    { figure: data.plant ? "peak_shaved_kW" : figures[0], fixed: false }];
  const charts = shown.map((s) => ({ ...s, c: chart(`curve-${s.figure}`, s.fixed ? `curve:${s.figure}` : "curve:figure") }));
  const redraw = () => {
    for (const s of charts) {
      const series = linesOf(data, rows, x, s.figure, mode);
      s.c.points = series.reduce((n, l) => n + l.data.length, 0);
      s.c.figure = s.figure;
      const unit = (data.columnUnits || {})[s.figure] || "";
      draw(s.c, {
        title: { text: `${s.figure} against ${x.name}`, left: "center" },
        tooltip: { trigger: "item", formatter: (p) => `case ${p.data[2]}: ${x.name} ${withUnit(p.data[0], x.unit)}, ${s.figure} ${withUnit(rounded(p.data[1]), unit)} (${p.seriesName})` },
        legend: { bottom: 0, type: "scroll" },
        grid: { top: 50, bottom: 80, left: 80, right: 30 },
        xAxis: { type: "value", name: withUnit(x.name, x.unit), nameLocation: "middle", nameGap: 28, scale: true },
        yAxis: { type: "value", name: s.figure },
        series,
      });
    }
  };
  const figureChooser = el("label", {}, "figure ", select(figures, shown[shown.length - 1].figure, (v) => {
    charts[charts.length - 1].figure = v;
    redraw();
  }));
  const modeChooser = el("label", {}, "lines ", select([
    { value: "every", label: "one for each combination of the other values" },
    { value: "best", label: data.plant ? "the design leaving the least unmet at each volume" : "one" },
  ], mode, (v) => { mode = v; redraw(); }));
  root.append(el("div", { class: "controls" }, modeChooser));
  for (const s of charts) {
    if (!s.fixed) root.append(el("div", { class: "controls" }, figureChooser));
    root.append(s.c.div);
  }
  redraw();
}

function sizing(root, data) {
  if (!data.sizing) return;
  root.append(el("h2", { id: "sizing" }, "Sizing"));
  const value = data.sizing.columns.find((c, i) => data.sizing.columns[i + 1] === "lower");
  root.append(el("p", { class: "note" },
    `For each combination of the other values, the smallest ${value || "value"} that meets the goal, ` +
    "found by bisection between lower (which does not) and upper (which does) in the runs counted; " +
    "monotone says whether the runs made rose as the search assumed."));
  const table = el("table", { id: "sizing-table" });
  table.append(el("tr", {}, ...data.sizing.columns.map((c) => el("th", {}, c))));
  for (const r of data.sizing.rows) {
    table.append(el("tr", {}, ...r.map((f) => el("td", { class: numberOf(f) === null ? "text" : "" }, f))));
  }
  root.append(table);
}

function best(root, data, rows, showCase) {
  const b = data.best;
  root.append(el("h2", {}, `The best designs by ${b.by}${b.ascending ? " (the least first)" : ""}`));
  if (b.where.length) root.append(el("p", { class: "held" }, `where ${b.where.join(" and ")}`));
  const w = words(data);
  const shown = ["case", ...data.axes.map((a) => a.name), b.by, "unmet_kWh", "unmet_hours", "peak_shaved_kW",
    "tank_kWh", w.sourceKWh, "cost", "case_id"].filter((v, i, all) => all.indexOf(v) === i && data.columns.includes(v));
  const table = el("table", { id: "best" });
  table.append(el("tr", {}, el("th", {}, "rank"), ...shown.map((n) => el("th", {}, n))));
  const byCase = new Map(rows.map((r) => [r.case, r]));
  b.cases.forEach((number, i) => {
    const r = byCase.get(String(number));
    table.append(el("tr", { onclick: () => showCase(r.case) }, el("td", {}, i + 1),
      ...shown.map((n) => el("td", { class: numberOf(r[n]) === null ? "text" : "" }, r[n]))));
  });
  root.append(table);
  if (!b.cases.length) root.append(el("p", { class: "note" }, "No clean row meets the conditions."));
  for (const line of b.leftOut) root.append(el("p", { class: "note" }, line));
}

// One case in a sentence, a row of the table clicked.
function caseText(root, data, rows) {
  const text = el("p", { id: "case-text", class: "note" }, "Click a row of the table to see its case in words.");
  root.append(text);
  const w = words(data);
  const meanings = Object.fromEntries(data.flags.map((f) => [f.key, f.meaning]));
  return (number) => {
    const r = rows.find((x) => x.case === String(number));
    if (!r) return;
    const parts = [`case ${r.case} (case_id ${r.case_id}): ${valuesOf(data, r)}`];
    const at = (name, unit) => (r[name] === "" || r[name] === undefined ? null : withUnit(rounded(numberOf(r[name])), unit));
    if (r.status !== "0") parts.push(`not run: ${r.reason}`);
    else if (data.plant) {
      parts.push(`the store delivered ${at("tank_kWh", "kWh")} of ${w.energy} and was charged with ${at("charged_kWh", "kWh")}`,
        `the ${w.source} gave ${at(w.sourceKWh, "kWh")}, at most ${at(w.peakSource, "kW")}`,
        `${at("unmet_kWh", "kWh")} unmet in ${at("unmet_hours", "h")}`,
        `${at("peak_shaved_kW", "kW")} shaved off the peak`);
    }
    if (r.flags) parts.push(r.flags.split(" ").map((f) => `${f}: ${meanings[f] || ""}`).join("; "));
    text.textContent = parts.join("; ") + ".";
    report.shownCase = r.case;
  };
}

function glossary(root, data) {
  root.append(el("h2", {}, "What the columns and flags mean"));
  const dl = el("dl", { id: "glossary" });
  for (const name of data.columns) {
    const meaning = data.columnMeanings[name];
    if (!meaning) continue;
    const unit = data.columnUnits[name];
    dl.append(el("dt", {}, name), el("dd", {}, unit ? `${meaning} (${unit})` : meaning));
  }
  for (const a of data.axes) dl.append(el("dt", {}, a.name), el("dd", {}, `varied: ${a.path} of the operation file${a.unit ? ` (${a.unit})` : ""}`));
  for (const f of data.flags) dl.append(el("dt", {}, `flag ${f.key}`), el("dd", {}, f.meaning));
  root.append(dl);
}

export function operationStudy(root, data, rows) {
  summary(root, data, rows);
  curves(root, data, rows);
  sizing(root, data);
  // The best designs and the table above the case's words they show.
  const [bestBox, tableBox] = [root.appendChild(el("div")), root.appendChild(el("div"))];
  const showCase = caseText(root, data, rows);
  best(bestBox, data, rows, showCase);
  casesTable(tableBox, data, rows, showCase);
  glossary(root, data);
  if (data.answer.case !== null) showCase(String(data.answer.case));
}
