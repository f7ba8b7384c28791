// Writes the C++ table of the built page files, each brotli-compressed:
//   node scripts/embed-assets.mjs <dist folder> <output .cpp>
import { brotliCompressSync, constants } from "node:zlib";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join, relative, sep } from "node:path";

const [dist, output] = process.argv.slice(2);
if (!dist || !output) {
  console.error("usage: embed-assets.mjs <dist folder> <output .cpp>");
  process.exit(2);
}

function files(folder) {
  return readdirSync(folder)
    .sort()
    .flatMap((name) => {
      const path = join(folder, name);
      return statSync(path).isDirectory() ? files(path) : [path];
    });
}

function literal(bytes) {
  const lines = [];
  for (let start = 0; start < bytes.length; start += 64) {
    let line = "";
    for (const byte of bytes.subarray(start, start + 64)) line += "\\x" + byte.toString(16).padStart(2, "0");
    lines.push(`    "${line}"`);
  }
  return lines.length ? lines.join("\n") : '    ""';
}

const entries = files(dist).map((path, index) => {
  const compressed = brotliCompressSync(readFileSync(path), {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
  });
  return { path: "/" + relative(dist, path).split(sep).join("/"), name: `asset_${index}`, compressed };
});

let out = "// Generated from the page build by frontend/scripts/embed-assets.mjs.\n";
out += '#include "kerbwise/page_assets.hpp"\n\n#include <array>\n#include <cstdint>\n\nnamespace kerbwise {\n\nnamespace {\n\n';
for (const entry of entries) out += `constexpr unsigned char ${entry.name}[] =\n${literal(entry.compressed)};\n\n`;
out += `const std::array<desktop::PageAsset, ${entries.length}> table{{\n`;
for (const entry of entries)
  out += `    {"${entry.path}", {${entry.name}, sizeof(${entry.name}) - 1}},\n`;
out += "}};\n\n} // namespace\n\ndesktop::PageAssetTable page_assets() { return desktop::PageAssetTable(table); }\n\n} // namespace kerbwise\n";
writeFileSync(output, out);
