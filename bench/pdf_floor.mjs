// The floor of a PDF render: the same compilation and export as the engine's helper, done directly
// with the Typst addon in this Node process, without the program, the pipe's framing or the copy
// of the PDF back.
//   node --expose-gc pdf_floor.mjs <addon folder> <input folder>
// The input folder holds what pdf_floor.hpp wrote for pdf_bench and output_bench: sources.json (paths), source-N.typ, font-N.ttf
// (the fonts as the engine hands them over), data.json and cfg.json. Each line read on standard
// input asks for one compile + export + cache eviction (the helper's eviction: the last
// compilation's results are kept); the answer is a line with its milliseconds, or "error " and
// the reason. Requests are read as the helper reads its own, and after each answer the helper's
// own collection runs, so the event loop runs between two compiles with the last compilation's
// objects found dead: that is where the addon's finalizers free them. Compiles back to back in one
// task never let them run, and each came out slower than the helper's.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

const [addon, dir] = process.argv.slice(2);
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

for await (const _ of readline.createInterface({ input: process.stdin })) {
  let answer;
  try {
    const start = process.hrtime.bigint();
    once();
    answer = String(Number(process.hrtime.bigint() - start) / 1e6);
  } catch (e) {
    answer = `error ${String((e && e.message) || e).replace(/\s+/g, ' ')}`;
  }
  process.stdout.write(`${answer}\n`);
  // The helper's collection after an answer (engine_helper.js: a compilation's inputs and answer
  // alone grow the heap past its threshold), which frees the wrappers of the addon's objects.
  global.gc({ type: 'minor' });
}
