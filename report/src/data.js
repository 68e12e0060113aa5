// The study's data, as tssim-sweep embeds it: JSON, gzip-compressed, in
// base64, in <script id="tssim-data">.
export async function loadData() {
  const text = document.getElementById("tssim-data").textContent.trim();
  const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
  return JSON.parse(await new Response(stream).text());
}

// A results.csv field as a number, or null when it is not one.
export function numberOf(text) {
  if (text === "" || text === undefined) return null;
  const v = Number(text);
  return Number.isFinite(v) ? v : null;
}
