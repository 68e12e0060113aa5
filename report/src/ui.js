// What the study pages share: the page's record for its tests and readers
// (window.tssimReport: its charts by name, `ready` once drawn), elements,
// choosers, and ECharts' charts drawn as SVG.
import * as echarts from "echarts/core";

export const report = { charts: {} };
window.tssimReport = report;

export function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === "class") e.className = v;
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return e;
}

export function select(options, value, onChange) {
  const s = el("select", { onchange: () => onChange(s.value) });
  for (const o of options) {
    const opt = el("option", { value: o.value ?? o }, o.label ?? o);
    if ((o.value ?? o) === value) opt.selected = true;
    s.append(opt);
  }
  return s;
}

export function chart(id, name) {
  const div = el("div", { class: "chart", id });
  const c = { div, name, instance: null };
  report.charts[name] = c;
  return c;
}

export function draw(c, option) {
  if (!c.instance) c.instance = echarts.init(c.div, null, { renderer: "svg" });
  c.instance.setOption(option, true);
}

export const withUnit = (text, unit) => (unit ? `${text} ${unit}` : text);

// Every chart takes its box's width again: on a resize, and printed (the
// page's width), and the screen's after.
export function resizeCharts() {
  const resize = () => Object.values(report.charts).forEach((c) => c.instance && c.instance.resize());
  addEventListener("resize", resize);
  addEventListener("beforeprint", resize);
  addEventListener("afterprint", resize);
}

// A figure rounded to what a reader takes in: whole units from 100 up, one
// decimal from 10, else two; thousands separated.
export function rounded(v) {
  if (v === null || !Number.isFinite(v)) return "";
  const digits = Math.abs(v) >= 100 ? 0 : Math.abs(v) >= 10 ? 1 : 2;
  const r = Number(v.toFixed(digits));
  return (r === 0 ? 0 : r).toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
}
