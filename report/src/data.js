// The study's data, as tssim-sweep embeds it in two <script> elements, each
// base64 of gzip: "tssim-data" JSON, "tssim-pictures" the pictured cases'
// floats (little-endian, in blocks of the JSON's `pictureBlock` floats, the
// last one shorter, each block's bytes in four planes: the first byte of
// its every float, then the second, ...), which the JSON's `pictures`
// indexes as [case, steps, stride, positions, outlet points].
// base64 to bytes by a table, four characters at a time: atob and a
// callback per character take a second at 10^5 cases.
const SEXTETS = new Uint8Array(128);
[..."ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"].forEach((c, i) => {
  SEXTETS[c.charCodeAt(0)] = i;
});
function base64Bytes(text) {
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  const out = new Uint8Array((text.length / 4) * 3 - padding);
  let o = 0;
  for (let i = 0; i < text.length; i += 4) {
    const n = (SEXTETS[text.charCodeAt(i)] << 18) | (SEXTETS[text.charCodeAt(i + 1)] << 12) |
      (SEXTETS[text.charCodeAt(i + 2)] << 6) | SEXTETS[text.charCodeAt(i + 3)];
    out[o++] = n >> 16;
    if (o < out.length) out[o++] = (n >> 8) & 255;
    if (o < out.length) out[o++] = n & 255;
  }
  return out;
}

async function unpacked(id) {
  const bytes = base64Bytes(document.getElementById(id).textContent.trim());
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function floatsOf(planed, block) {
  const bits = new Uint32Array(planed.length / 4);
  for (let from = 0; from < bits.length; from += block) {
    const n = Math.min(block, bits.length - from);
    const p = planed.subarray(4 * from, 4 * (from + n));
    for (let i = 0; i < n; ++i) {
      bits[from + i] = (p[i] | (p[n + i] << 8) | (p[2 * n + i] << 16) | (p[3 * n + i] << 24)) >>> 0;
    }
  }
  return new Float32Array(bits.buffer);
}

export async function loadData() {
  const data = JSON.parse(new TextDecoder().decode(await unpacked("tssim-data")));
  const floats = floatsOf(await unpacked("tssim-pictures"), data.pictureBlock);
  const pictures = {};
  let at = 0;
  for (const [number, steps, stride, positions, points] of data.pictures) {
    const profiles = [];
    for (let k = 0; k < 6; ++k, at += positions) profiles.push(floats.subarray(at, at + positions));
    pictures[number] = { steps, stride, profiles, outlet: floats.subarray(at, at + points) };
    at += points;
  }
  data.pictures = pictures;
  return data;
}

// theta as ondo.out prints it ("%f"): the float's exact value rounded to six
// places, half to even. |v| 10^6 is exact in a double (a float has 24 bits,
// 10^6 twenty), and so is its distance from the integer below it.
export function printed(v) {
  if (!Number.isFinite(v)) return 0;
  const x = Math.abs(v) * 1e6;
  let q = Math.floor(x);
  const rest = x - q;
  if (rest > 0.5 || (rest === 0.5 && q % 2 === 1)) q += 1;
  return (v < 0 ? -q : q) / 1e6;
}

// A results.csv field as a number, or null when it is not one.
export function numberOf(text) {
  if (text === "" || text === undefined) return null;
  const v = Number(text);
  return Number.isFinite(v) ? v : null;
}
