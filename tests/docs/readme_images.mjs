// Every picture the README names exists and is a 1440 x 900 PNG.
// usage: node readme_images.mjs README.md
import fs from "node:fs";
import path from "node:path";

const readme = path.resolve(process.argv[2] ?? "README.md");
const text = fs.readFileSync(readme, "utf8");
const named = [
  ...Array.from(text.matchAll(/!\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g), (match) => match[1]),
  ...Array.from(text.matchAll(/<img\b[^>]*\bsrc="([^"]+)"/g), (match) => match[1]),
];
const pngSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function problem(image) {
  const file = path.resolve(path.dirname(readme), image);
  if (!fs.existsSync(file)) {
    return "missing";
  }
  const bytes = fs.readFileSync(file);
  if (bytes.length < 24 || !bytes.subarray(0, 8).equals(pngSignature) || bytes.toString("latin1", 12, 16) !== "IHDR") {
    return "not a PNG";
  }
  const width = bytes.readUInt32BE(16);
  const height = bytes.readUInt32BE(20);
  return width === 1440 && height === 900 ? null : `${width} x ${height}`;
}

let failed = 0;
for (const image of named) {
  const found = problem(image);
  console.log(found ? `not ok - ${image}: ${found}` : `ok - ${image}`);
  failed += found ? 1 : 0;
}
if (named.length === 0) {
  console.log("not ok - the README names no picture");
  failed = 1;
}
console.log(`${Math.max(0, named.length - failed)} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
