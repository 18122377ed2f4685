// The floor of a PDF render: the same compilation and export as the engine's helper, done directly
// with the Typst addon in this Node process, without the program, the pipe or the framing.
//   node pdf_floor.mjs <addon folder> <input folder> <iterations>
// The input folder holds what pdf_floor.hpp wrote for pdf_bench and output_bench: sources.json (paths), source-N.typ, font-N.ttf
// (the fonts as the engine hands them over), data.json and cfg.json. Prints the mean and median
// milliseconds of one compile + export + cache eviction as JSON (the helper's eviction: the last
// compilation's results are kept).
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

const [addon, dir, iterationsText] = process.argv.slice(2);
const { NodeCompiler } = createRequire(import.meta.url)(addon);
const root = '/proc/self/tallyvane-templates';
const sources = JSON.parse(fs.readFileSync(path.join(dir, 'sources.json'), 'utf8'));
const fonts = fs.readdirSync(dir).filter((f) => f.startsWith('font-')).sort().map((f) => fs.readFileSync(path.join(dir, f)));
const compiler = NodeCompiler.create({ workspace: root, fontArgs: [{ fontBlobs: fonts }] });
sources.forEach((p, i) => compiler.addSource(`${root}/${p}`, fs.readFileSync(path.join(dir, `source-${i}.typ`), 'utf8')));
const inputs = { data: fs.readFileSync(path.join(dir, 'data.json'), 'utf8'), cfg: fs.readFileSync(path.join(dir, 'cfg.json'), 'utf8') };

function once() {
  const result = compiler.compile({ mainFilePath: `${root}/main.typ`, inputs });
  const err = result.takeError();
  if (err) throw new Error(JSON.stringify(err.shortDiagnostics));
  const pdf = compiler.pdf(result.result, { pdfStandard: '1.7', pdfTags: true });
  compiler.evictCache(1);
  return pdf.length;
}

for (let i = 0; i < 3; i++) once();
const times = [];
for (let i = 0; i < Number(iterationsText); i++) {
  const start = process.hrtime.bigint();
  once();
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
const mean = times.reduce((a, b) => a + b, 0) / times.length;
console.log(JSON.stringify({ mean_ms: mean, median_ms: times[Math.floor(times.length / 2)] }));
