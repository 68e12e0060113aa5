// The table of every case: every results.csv column, sorted by any column
// (a click on its heading; again for the other way), filtered by flag and
// by the varied values; flagged rows marked, their flags told on hover.
// A page of rows at a time: a study of a million cases shows its first
// rows at once, and the download holds every row filtered and sorted.
import { numberOf } from "./data.js";

const kPageRows = 500;

export function casesTable(root, data, rows, showCase) {
  const h2 = document.createElement("h2");
  h2.textContent = "Every case";
  const key = document.createElement("p");
  key.className = "note";
  key.id = "table-key";
  key.textContent = "Red rows carry flags (hover a row for what they mean), grey rows were refused, " +
    "the bold row is the best design; a click on a heading sorts, on a row shows its case.";
  root.append(h2, key);
  const meanings = Object.fromEntries(data.flags.map((f) => [f.key, f.meaning]));
  const bestCase = data.best.cases.length ? String(data.best.cases[0]) : null;
  const filters = { flag: "" };
  const controls = document.createElement("div");
  controls.className = "controls";
  const addFilter = (name, label, options) => {
    const l = document.createElement("label");
    l.append(`${label} `);
    const s = document.createElement("select");
    s.id = `filter-${name}`;
    for (const [value, text] of options) {
      const o = document.createElement("option");
      o.value = value;
      o.textContent = text;
      s.append(o);
    }
    s.addEventListener("change", () => {
      filters[name] = s.value;
      fill();
    });
    l.append(s);
    controls.append(l);
  };
  addFilter("flag", "rows", [["", "all"], ["clean", "clean (no flag)"], ["flagged", "flagged"],
    ...data.flags.map((f) => [f.key, f.key])]);
  for (const a of data.axes) {
    filters[a.name] = "";
    addFilter(a.name, a.name, [["", "all"], ...a.values.map((v, i) => [String(i), v])]);
  }
  // The table as it is filtered and sorted, as a CSV file.
  const download = document.createElement("button");
  download.id = "download";
  download.textContent = "download these rows (CSV)";
  download.addEventListener("click", () => {
    const quote = (f) => (/[",\r\n]/.test(f) ? `"${f.replace(/"/g, '""')}"` : f);
    const lines = [data.columns, ...current.map((x) => x.fields)].map((fs) => fs.map(quote).join(","));
    const blob = new Blob([lines.join("\r\n") + "\r\n"], { type: "text/csv" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = "results-filtered.csv";
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  });
  controls.append(download);
  const pager = document.createElement("span");
  pager.id = "pager";
  const previous = document.createElement("button");
  previous.textContent = "◀ previous";
  const next = document.createElement("button");
  next.textContent = "next ▶";
  const where = document.createElement("span");
  where.id = "pager-rows";
  previous.addEventListener("click", () => { page -= 1; render(); });
  next.addEventListener("click", () => { page += 1; render(); });
  pager.append(previous, where, next);
  controls.append(pager);
  root.append(controls);
  // The columns shown: the case, what the study varies, the model, the
  // figures and the flags first, so that no figure hides behind a scroll;
  // the values every case holds stand in the base table above and are not
  // repeated. The download keeps every column of results.csv.
  const fixed = new Set(data.base.filter((b) => b.fixed).map((b) => b.name));
  const lead = ["case", ...data.axes.filter((a) => !a.isModel).map((a) => a.name),
    ...data.base.filter((b) => !b.fixed).map((b) => b.name), "model", "Qs", "Etas", "Eta1",
    "usable_energy_kWh", "time_to_limit_h", "flags"]
    .filter((n, i, all) => all.indexOf(n) === i && data.columns.includes(n));
  const order = [...lead, ...data.columns.filter((n) => !lead.includes(n) && !fixed.has(n))]
    .map((n) => data.columns.indexOf(n));
  const wrap = document.createElement("div");
  wrap.id = "cases-wrap";
  const table = document.createElement("table");
  table.id = "cases";
  const head = document.createElement("thead");
  const headRow = document.createElement("tr");
  let sortBy = null;
  let descending = false;
  order.forEach((i) => {
    const name = data.columns[i];
    const th = document.createElement("th");
    th.textContent = name;
    th.dataset.column = name;
    th.addEventListener("click", () => {
      descending = sortBy === i ? !descending : numberOf(rows[0]?.[name]) !== null || name === "Etas";
      sortBy = i;
      fill();
    });
    headRow.append(th);
  });
  head.append(headRow);
  const body = document.createElement("tbody");
  table.append(head, body);
  wrap.append(table);
  root.append(wrap);

  const keep = (r) => {
    const flags = r.flags ? r.flags.split(" ") : [];
    if (filters.flag === "clean" && (flags.length || r.status !== "0")) return false;
    if (filters.flag === "flagged" && !flags.length) return false;
    if (filters.flag && !["clean", "flagged"].includes(filters.flag) && !flags.includes(filters.flag)) return false;
    return data.axes.every((a) => filters[a.name] === "" || r.level[a.name] === Number(filters[a.name]));
  };
  let current = [];
  let page = 0;
  // One listener for every row: a row's case is in its data.
  body.addEventListener("click", (e) => {
    const tr = e.target.closest("tr");
    if (!tr) return;
    body.querySelectorAll("tr.selected").forEach((x) => x.classList.remove("selected"));
    tr.classList.add("selected");
    showCase(tr.dataset.case);
  });
  function fill() {
    let shown = data.rows.map((fields, k) => ({ fields, r: rows[k] })).filter((x) => keep(x.r));
    if (sortBy !== null) {
      // Each row's key once, not in every comparison.
      const numeric = shown.every((x) => x.fields[sortBy] === "" || numberOf(x.fields[sortBy]) !== null);
      for (const x of shown) {
        const f = x.fields[sortBy];
        x.key = f === "" ? null : numeric ? numberOf(f) : f;
        x.number = numberOf(x.r.case);
      }
      shown.sort((a, b) => {
        const p = a.key, q = b.key;
        // Empty cells last whichever way.
        if (p === null || q === null) return (p === null) - (q === null);
        const c = numeric ? p - q : p.localeCompare(q);
        return (descending ? -c : c) || a.number - b.number;
      });
    }
    current = shown;
    page = 0;
    render();
  }
  function render() {
    const pages = Math.max(1, Math.ceil(current.length / kPageRows));
    page = Math.min(Math.max(page, 0), pages - 1);
    const first = page * kPageRows;
    const slice = current.slice(first, first + kPageRows);
    where.textContent = current.length === 0 ? " no rows "
      : ` rows ${first + 1}–${first + slice.length} of ${current.length} `;
    previous.disabled = page === 0;
    next.disabled = page >= pages - 1;
    pager.hidden = pages === 1;
    const fragment = document.createDocumentFragment();
    for (const { fields, r } of slice) {
      const tr = document.createElement("tr");
      tr.dataset.case = r.case;
      if (r.status !== "0") tr.className = "refused";
      else if (r.flags) tr.className = "flagged";
      else if (r.case === bestCase) tr.className = "best";
      if (r.flags) tr.title = r.flags.split(" ").map((f) => `${f}: ${meanings[f] || ""}`).join("\n");
      else if (r.status !== "0") tr.title = `refused: ${r.reason}`;
      for (const i of order) {
        const f = fields[i];
        const td = document.createElement("td");
        td.textContent = f;
        if (numberOf(f) === null) td.className = "text";
        tr.append(td);
      }
      fragment.append(tr);
    }
    body.replaceChildren(fragment);
  }
  fill();
}
