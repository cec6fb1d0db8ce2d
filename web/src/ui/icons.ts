// The page's icons: each name is one filled path on a 640 x 640 view box, drawn in the current
// text colour. The drawings are built here from strokes on a 24-unit grid (stroke 2 units).
import { html, type Markup } from "../markup";

type Point = readonly [number, number];

const unit = 640 / 24;
const stroke = 2;

// Whole units of the 640 grid are fine enough at any drawn size.
const n = (value: number) => {
  const scaled = Math.round(value * unit);
  return Object.is(scaled, -0) ? "0" : String(scaled);
};
const at = ([x, y]: Point) => `${n(x)} ${n(y)}`;

// Every solid part runs clockwise and every hole counter-clockwise, so with the non-zero rule
// overlapping strokes join and holes cut only their own shape.
function disc(cx: number, cy: number, r: number): string {
  return `M${n(cx - r)} ${n(cy)}A${n(r)} ${n(r)} 0 1 1 ${n(cx + r)} ${n(cy)}A${n(r)} ${n(r)} 0 1 1 ${n(cx - r)} ${n(cy)}Z`;
}

function hole(cx: number, cy: number, rx: number, ry = rx): string {
  return `M${n(cx - rx)} ${n(cy)}A${n(rx)} ${n(ry)} 0 1 0 ${n(cx + rx)} ${n(cy)}A${n(rx)} ${n(ry)} 0 1 0 ${n(cx - rx)} ${n(cy)}Z`;
}

function ellipse(cx: number, cy: number, rx: number, ry: number): string {
  return `M${n(cx - rx)} ${n(cy)}A${n(rx)} ${n(ry)} 0 1 1 ${n(cx + rx)} ${n(cy)}A${n(rx)} ${n(ry)} 0 1 1 ${n(cx - rx)} ${n(cy)}Z`;
}

function ring(cx: number, cy: number, r: number, width = stroke): string {
  return disc(cx, cy, r + width / 2) + hole(cx, cy, r - width / 2);
}

function ellipseRing(cx: number, cy: number, rx: number, ry: number, width = stroke): string {
  return ellipse(cx, cy, rx + width / 2, ry + width / 2) + hole(cx, cy, rx - width / 2, ry - width / 2);
}

function polygon(points: readonly Point[]): string {
  let area = 0;
  points.forEach(([x1, y1], index) => {
    const [x2, y2] = points[(index + 1) % points.length];
    area += x1 * y2 - x2 * y1;
  });
  const ordered = area >= 0 ? points : [...points].reverse();
  return `M${ordered.map(at).join("L")}Z`;
}

// A straight stroke with square-cut ends.
function bar(x1: number, y1: number, x2: number, y2: number, width = stroke): string {
  const length = Math.hypot(x2 - x1, y2 - y1);
  const half = width / 2;
  const px = (-(y2 - y1) / length) * half;
  const py = ((x2 - x1) / length) * half;
  const body = polygon([
    [x1 + px, y1 + py],
    [x2 + px, y2 + py],
    [x2 - px, y2 - py],
    [x1 - px, y1 - py],
  ]);
  return body;
}

// A straight stroke with round ends.
function segment(x1: number, y1: number, x2: number, y2: number, width = stroke): string {
  return bar(x1, y1, x2, y2, width) + disc(x1, y1, width / 2) + disc(x2, y2, width / 2);
}

// A stroke through the points with round joins; closed back to the first point when asked.
function line(points: readonly Point[], closed = false): string {
  const all = closed ? [...points, points[0]] : points;
  let out = "";
  for (let index = 1; index < all.length; index += 1) {
    out += bar(all[index - 1][0], all[index - 1][1], all[index][0], all[index][1]);
  }
  for (const [x, y] of points) {
    out += disc(x, y, stroke / 2);
  }
  return out;
}

const polar = (cx: number, cy: number, r: number, degrees: number): Point => [
  cx + r * Math.cos((degrees * Math.PI) / 180),
  cy + r * Math.sin((degrees * Math.PI) / 180),
];

// An arc stroke from one angle to a larger one (degrees, clockwise on screen, 0 pointing right).
function arc(cx: number, cy: number, r: number, from: number, to: number): string {
  const outer = r + stroke / 2;
  const inner = r - stroke / 2;
  const large = to - from > 180 ? 1 : 0;
  const start = polar(cx, cy, r, from);
  const end = polar(cx, cy, r, to);
  return (
    `M${at(polar(cx, cy, outer, from))}A${n(outer)} ${n(outer)} 0 ${large} 1 ${at(polar(cx, cy, outer, to))}` +
    `L${at(polar(cx, cy, inner, to))}A${n(inner)} ${n(inner)} 0 ${large} 0 ${at(polar(cx, cy, inner, from))}Z` +
    disc(start[0], start[1], stroke / 2) +
    disc(end[0], end[1], stroke / 2)
  );
}

function roundedRect(x: number, y: number, w: number, h: number, r: number): string {
  const a = `A${n(r)} ${n(r)} 0 0 1`;
  return (
    `M${n(x + r)} ${n(y)}H${n(x + w - r)}${a} ${n(x + w)} ${n(y + r)}V${n(y + h - r)}${a} ${n(x + w - r)} ${n(y + h)}` +
    `H${n(x + r)}${a} ${n(x)} ${n(y + h - r)}V${n(y + r)}${a} ${n(x + r)} ${n(y)}Z`
  );
}

function roundedHole(x: number, y: number, w: number, h: number, r: number): string {
  const a = `A${n(r)} ${n(r)} 0 0 0`;
  return (
    `M${n(x + r)} ${n(y)}${a} ${n(x)} ${n(y + r)}V${n(y + h - r)}${a} ${n(x + r)} ${n(y + h)}H${n(x + w - r)}` +
    `${a} ${n(x + w)} ${n(y + h - r)}V${n(y + r)}${a} ${n(x + w - r)} ${n(y)}Z`
  );
}

// The outline of a rounded rectangle whose stroke is centred on the given edges.
function frame(x: number, y: number, w: number, h: number, r = 2): string {
  const half = stroke / 2;
  return roundedRect(x - half, y - half, w + stroke, h + stroke, r + half) + roundedHole(x + half, y + half, w - stroke, h - stroke, Math.max(r - half, 0.01));
}

// Where two circles meet: the meeting point on the given side of the line between centres.
function meet(a: Point, ra: number, b: Point, rb: number, upper: boolean): Point {
  const d = Math.hypot(b[0] - a[0], b[1] - a[1]);
  const along = (d * d + ra * ra - rb * rb) / (2 * d);
  const across = Math.sqrt(Math.max(ra * ra - along * along, 0));
  const ux = (b[0] - a[0]) / d;
  const uy = (b[1] - a[1]) / d;
  const mx = a[0] + ux * along;
  const my = a[1] + uy * along;
  const first: Point = [mx - uy * across, my + ux * across];
  const second: Point = [mx + uy * across, my - ux * across];
  return (first[1] < second[1]) === upper ? first : second;
}

const angleOf = (centre: Point, point: Point) => {
  const degrees = (Math.atan2(point[1] - centre[1], point[0] - centre[0]) * 180) / Math.PI;
  return degrees < 0 ? degrees + 360 : degrees;
};

function cloud(top: number): string {
  const left: Point = [6.5, top + 7];
  const middle: Point = [12, top + 4.5];
  const right: Point = [17.5, top + 7];
  const rLeft = 3.5;
  const rMiddle = 5;
  const rRight = 3.5;
  const leftMeet = meet(left, rLeft, middle, rMiddle, true);
  const rightMeet = meet(middle, rMiddle, right, rRight, true);
  const bottom = top + 10.5;
  return (
    arc(left[0], left[1], rLeft, 90, angleOf(left, leftMeet)) +
    arc(middle[0], middle[1], rMiddle, angleOf(middle, leftMeet), angleOf(middle, rightMeet)) +
    arc(right[0], right[1], rRight, angleOf(right, rightMeet), 450) +
    segment(left[0], bottom, right[0], bottom)
  );
}

const fileOutline = (): string =>
  line(
    [
      [14, 2],
      [6, 2],
      [4, 4],
      [4, 20],
      [6, 22],
      [18, 22],
      [20, 20],
      [20, 8],
    ],
    true,
  ) +
  line([
    [14, 2],
    [14, 8],
    [20, 8],
  ]);

const gear = (): string => {
  let out = ring(12, 12, 6.5) + ring(12, 12, 2.5);
  for (let tooth = 0; tooth < 8; tooth += 1) {
    const [x1, y1] = polar(12, 12, 7.5, tooth * 45);
    const [x2, y2] = polar(12, 12, 9.5, tooth * 45);
    out += segment(x1, y1, x2, y2, 3);
  }
  return out;
};

const drawings: Record<string, () => string> = {
  "layout-dashboard": () => frame(3, 3, 7, 9, 1) + frame(14, 3, 7, 5, 1) + frame(14, 12, 7, 9, 1) + frame(3, 16, 7, 5, 1),
  "minimize-2": () =>
    line([[4, 14], [10, 14], [10, 20]]) + line([[20, 10], [14, 10], [14, 4]]) + segment(14, 10, 21, 3) + segment(3, 21, 10, 14),
  "git-merge": () => ring(18, 18, 3) + ring(6, 6, 3) + segment(6, 9, 6, 21) + arc(15, 9, 9, 90, 180),
  split: () =>
    segment(12, 22, 12, 13) +
    line([[4, 5], [12, 13], [20, 5]]) +
    line([[4, 10], [4, 4], [10, 4]]) +
    line([[14, 4], [20, 4], [20, 10]]),
  lock: () => frame(4, 11, 16, 10, 2) + arc(12, 8, 4, 180, 360) + segment(8, 8, 8, 11) + segment(16, 8, 16, 11) + segment(12, 15, 12, 17),
  "lock-open": () => frame(4, 11, 16, 10, 2) + arc(12, 6, 4, 180, 360) + segment(8, 6, 8, 11) + segment(16, 6, 16, 7) + segment(12, 15, 12, 17),
  "audio-waveform": () =>
    [
      [3, 1],
      [6, 4],
      [9, 7],
      [12, 9],
      [15, 6],
      [18, 3],
      [21, 1],
    ]
      .map(([x, h]) => segment(x, 12 - h, x, 12 + h))
      .join(""),
  "sliders-horizontal": () =>
    segment(3, 6, 21, 6) +
    segment(3, 12, 21, 12) +
    segment(3, 18, 21, 18) +
    segment(14, 3.5, 14, 8.5) +
    segment(8, 9.5, 8, 14.5) +
    segment(16, 15.5, 16, 20.5),
  "refresh-cw": () =>
    arc(12, 12, 8, 200, 345) + line([[20, 4.5], [20, 9.5], [15, 9.5]]) + arc(12, 12, 8, 20, 165) + line([[4, 19.5], [4, 14.5], [9, 14.5]]),
  video: () => frame(2, 6, 14, 12, 2) + line([[16, 10.5], [22, 7], [22, 17], [16, 13.5]], true),
  scissors: () => ring(6, 6, 3) + ring(6, 18, 3) + segment(8.2, 15.8, 20, 4) + segment(8.2, 8.2, 20, 20),
  download: () => segment(12, 3, 12, 15) + line([[7, 10], [12, 15], [17, 10]]) + line([[3, 15], [3, 20], [21, 20], [21, 15]]),
  settings: gear,
  check: () => line([[4, 12.5], [9.5, 18], [20, 6]]),
  "chevron-down": () => line([[6, 9], [12, 15], [18, 9]]),
  "chevron-right": () => line([[9, 6], [15, 12], [9, 18]]),
  "cloud-download": () => cloud(3) + segment(12, 11, 12, 21.5) + line([[9, 18.5], [12, 21.5], [15, 18.5]]),
  "trending-up": () => line([[2, 18], [9, 11], [13, 15], [22, 6]]) + line([[16, 6], [22, 6], [22, 12]]),
  film: () =>
    frame(3, 3, 18, 18, 2) +
    segment(7.5, 3, 7.5, 21) +
    segment(16.5, 3, 16.5, 21) +
    segment(7.5, 12, 16.5, 12) +
    segment(3, 7.5, 7.5, 7.5) +
    segment(3, 16.5, 7.5, 16.5) +
    segment(16.5, 7.5, 21, 7.5) +
    segment(16.5, 16.5, 21, 16.5),
  zap: () => line([[13, 2], [4, 14], [12, 14], [11, 22], [20, 10], [12, 10]], true),
  play: () => line([[7, 4], [19, 12], [7, 20]], true),
  "arrow-right": () => segment(5, 12, 19, 12) + line([[13, 6], [19, 12], [13, 18]]),
  file: fileOutline,
  "folder-open": () =>
    line([[3, 19], [3, 5], [9, 5], [11, 7], [18, 7], [18, 10]]) + line([[3, 19], [6, 11], [22, 11], [19, 19]], true),
  "circle-alert": () => ring(12, 12, 10) + segment(12, 7, 12, 13) + disc(12, 16.8, 1.3),
  clock: () => ring(12, 12, 10) + line([[12, 6], [12, 12], [16, 14]]),
  x: () => segment(6, 6, 18, 18) + segment(18, 6, 6, 18),
  clapperboard: () =>
    frame(3, 11, 18, 10, 1.5) +
    line([[3, 11], [2.4, 7.6], [19.4, 3.6], [20.2, 7]], true) +
    segment(7.6, 6.5, 9.6, 9.6) +
    segment(13, 5.2, 15, 8.3),
  "file-lines": () => fileOutline() + segment(8, 13, 16, 13) + segment(8, 17, 16, 17) + segment(8, 9, 10, 9),
  "file-pdf": () => fileOutline() + roundedRect(6.5, 12.5, 11, 6, 1),
  music: () => ring(6, 18, 3) + ring(18, 16, 3) + segment(9, 18, 9, 5) + segment(21, 16, 21, 3) + segment(9, 5, 21, 3),
  search: () => ring(11, 11, 7) + segment(16, 16, 21, 21),
  "circle-info": () => ring(12, 12, 10) + segment(12, 11, 12, 16.5) + disc(12, 7.4, 1.3),
  "arrow-up": () => segment(12, 19, 12, 5) + line([[6, 11], [12, 5], [18, 11]]),
  "arrow-down": () => segment(12, 5, 12, 19) + line([[6, 13], [12, 19], [18, 13]]),
  "arrow-up-to-line": () => segment(5, 3, 19, 3) + segment(12, 21, 12, 8) + line([[6, 14], [12, 8], [18, 14]]),
  "arrow-down-to-line": () => segment(5, 21, 19, 21) + segment(12, 3, 12, 16) + line([[6, 10], [12, 16], [18, 10]]),
  "trash-can": () =>
    segment(3, 6, 21, 6) +
    line([[9, 6], [9, 3], [15, 3], [15, 6]]) +
    line([[5, 6], [6, 21], [18, 21], [19, 6]]) +
    segment(10, 10, 10, 17) +
    segment(14, 10, 14, 17),
  "grip-vertical": () =>
    [5, 12, 19].map((y) => disc(9, y, 1.6) + disc(15, y, 1.6)).join(""),
  "hourglass-half": () =>
    segment(5, 2, 19, 2) +
    segment(5, 22, 19, 22) +
    line([[6.5, 2], [6.5, 6.5], [11, 12], [6.5, 17.5], [6.5, 22]]) +
    line([[17.5, 2], [17.5, 6.5], [13, 12], [17.5, 17.5], [17.5, 22]]) +
    polygon([[9, 20.5], [15, 20.5], [12, 16.5]]) +
    polygon([[9.5, 7], [14.5, 7], [12, 10]]),
  "split-all-pages": () => frame(2, 4, 8.5, 16, 1.5) + frame(13.5, 4, 8.5, 16, 1.5),
  "split-page-list": () =>
    [6, 12, 18].map((y) => disc(4.5, y, 1.5) + segment(9, y, 20, y)).join(""),
  "split-page-groups": () =>
    frame(2, 8, 8, 13, 1) + frame(14, 8, 8, 13, 1) + segment(4, 4.5, 8, 4.5) + segment(16, 4.5, 20, 4.5),
  image: () => frame(3, 3, 18, 18, 2) + disc(9, 9, 2) + line([[21, 15], [16, 10], [5, 21]]),
  hashtag: () => segment(4, 9, 20, 9) + segment(4, 15, 20, 15) + segment(10, 3, 8, 21) + segment(16, 3, 14, 21),
  microphone: () => frame(9, 2, 6, 12, 3) + arc(12, 11, 7, 0, 180) + segment(12, 18, 12, 22),
  globe: () => ring(12, 12, 10) + segment(2, 12, 22, 12) + ellipseRing(12, 12, 4.5, 10),
  palette: () =>
    ring(12, 12, 10) + disc(8, 8, 1.6) + disc(13, 6.5, 1.6) + disc(16.5, 10, 1.6) + disc(7, 13, 1.6) + disc(14, 16, 2),
  key: () => ring(7.5, 15.5, 4.5) + segment(10.7, 12.3, 21, 2) + segment(18, 5, 21, 8) + segment(15, 8, 17.5, 10.5),
  toolbox: () =>
    frame(2, 7, 20, 13, 2) + line([[8, 7], [8, 4], [16, 4], [16, 7]]) + segment(2, 13, 22, 13) + segment(12, 11.5, 12, 14.5),
  "shield-check": () =>
    line([[12, 2], [20, 5], [20, 12], [17, 17], [12, 21.5], [7, 17], [4, 12], [4, 5]], true) +
    line([[8.5, 12], [11, 14.5], [16, 9.5]]),
  "book-heart": () =>
    frame(4, 2, 16, 20, 2) +
    segment(4, 17, 20, 17) +
    disc(10, 8, 2.2) +
    disc(14, 8, 2.2) +
    polygon([[7.9, 8.8], [16.1, 8.8], [12, 13.5]]),
};

// The generated table: name to path data.
export const iconPaths: Readonly<Record<string, string>> = Object.fromEntries(
  Object.entries(drawings).map(([name, draw]) => [name, draw()]),
);

// Decorative: the control around it carries the name.
export function renderIcon(name: string, size = 18, className = ""): Markup {
  const path = iconPaths[name] ?? iconPaths["layout-dashboard"];
  const classes = className === "" ? "app-icon" : `app-icon ${className}`;
  return html`<svg class="${classes}" viewBox="0 0 640 640" width="${size}" height="${size}" fill="currentColor" aria-hidden="true" focusable="false"><path d="${path}"/></svg>`;
}
