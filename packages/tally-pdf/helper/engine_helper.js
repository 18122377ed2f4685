// The typesetting helper: one long-lived Node process that owns the Typst compiler for the whole
// program. The C++ engine starts it with `node --expose-gc -e <this script> -- <addon folder>` and
// speaks to it over file descriptor 3, a stream socket, one request at a time.
//
// Every message, both ways, is a list of parts: a u32 (little-endian) part count, then each part as
// a u32 length and its bytes. Part 0 is a JSON header; the others are raw bytes.
//   init     {"op":"init","root":R,"sources":[paths]} + the sources' texts + the font files
//            -> {"ok":true}
//   compile  {"op":"compile"} + data JSON + cfg JSON [+ logo bytes]
//            -> {"ok":true,"pages":N} + the PDF
//            -> {"ok":false,"stage":"compile"|"export","text":T}
// Any other failure is answered with {"ok":false,"stage":"helper","text":T}. The helper ends when
// the other side closes the socket.
//
// Memory: the addon's documents and compile results are Rust objects held by JavaScript wrappers,
// freed by finalizers that Node runs from its event loop, never inside a synchronous loop. So after
// every answer the helper collects its garbage (it runs with --expose-gc) and returns to the event
// loop, while the program is busy with the answer. Without this every compiled document stays in
// memory for the helper's whole life; a collection only now and then lets the heap spread.
'use strict';

const fs = require('fs');

const CHANNEL = 3;

function readExact(length) {
  const buf = Buffer.allocUnsafe(length);
  let at = 0;
  while (at < length) {
    let n;
    try {
      n = fs.readSync(CHANNEL, buf, at, length - at, null);
    } catch (e) {
      if (e.code === 'EINTR' || e.code === 'EAGAIN') continue;
      throw e;
    }
    if (n === 0) process.exit(0);  // the program closed its end: nothing more to do
    at += n;
  }
  return buf;
}

function readMessage() {
  const count = readExact(4).readUInt32LE(0);
  const parts = [];
  for (let i = 0; i < count; i++) parts.push(readExact(readExact(4).readUInt32LE(0)));
  return parts;
}

function writeAll(buf) {
  let at = 0;
  while (at < buf.length) {
    try {
      at += fs.writeSync(CHANNEL, buf, at, buf.length - at);
    } catch (e) {
      if (e.code === 'EINTR' || e.code === 'EAGAIN') continue;
      throw e;
    }
  }
}

function writeMessage(header, blobs = []) {
  const parts = [Buffer.from(JSON.stringify(header)), ...blobs];
  const head = Buffer.allocUnsafe(4);
  head.writeUInt32LE(parts.length, 0);
  writeAll(head);
  for (const part of parts) {
    const length = Buffer.allocUnsafe(4);
    length.writeUInt32LE(part.length, 0);
    writeAll(length);
    writeAll(part);
  }
}

const SEVERITY = { 1: 'error', 2: 'warning', 3: 'info', 4: 'hint' };

// The engine's failure: its kind and every diagnostic with its severity and message (hints and the
// call trace arrive as diagnostics of their own). The text reaches the user, so it names no
// template file or line.
function describeError(compiler, err) {
  let diagnostics = [];
  try {
    diagnostics = compiler.fetchDiagnostics(err);
  } catch {
    diagnostics = err.shortDiagnostics || [];
  }
  const lines = diagnostics.map((d) => `${SEVERITY[d.severity] || `severity ${d.severity}`}: ${d.message}`);
  return `${err.kind}: ${lines.length ? lines.join('; ') : 'no diagnostics'}`;
}

// Lets Node run what waits on its event loop: the finalizers that free the addon's objects.
const yieldToEventLoop = () => new Promise((resolve) => setImmediate(resolve));

// After an answer: frees what the last request left.
async function settle() {
  if (typeof global.gc === 'function') global.gc();
  await yieldToEventLoop();
}

async function main() {
  const addon = process.argv[1];
  let typst;
  let compiler;
  let root;
  for (;;) {
    await settle();
    const parts = readMessage();
    let header;
    try {
      header = JSON.parse(parts[0].toString('utf8'));
      if (header.op === 'init') {
        typst = typst || require(addon);
        root = header.root;
        const count = header.sources.length;
        compiler = typst.NodeCompiler.create({ workspace: root, fontArgs: [{ fontBlobs: parts.slice(1 + count) }] });
        header.sources.forEach((path, i) => compiler.addSource(`${root}/${path}`, parts[1 + i].toString('utf8')));
        writeMessage({ ok: true });
      } else if (header.op === 'compile') {
        writeMessage(...compile(compiler, root, parts));
      } else {
        writeMessage({ ok: false, stage: 'helper', text: `unknown request ${header.op}` });
      }
    } catch (e) {
      writeMessage({ ok: false, stage: 'helper', text: String((e && e.message) || e) });
    }
  }
}

function compile(compiler, root, parts) {
  if (!compiler) return [{ ok: false, stage: 'helper', text: 'the engine was not set up' }];
  const logoPath = `${root}/logo`;
  const inputs = { data: parts[1].toString('utf8'), cfg: parts[2].toString('utf8') };
  // Inputs are strings only, so the logo's bytes go in as a file that exists just for this compile.
  if (parts.length > 3) {
    compiler.mapShadow(logoPath, parts[3]);
    inputs.logo = '/logo';
  }
  try {
    let result;
    try {
      result = compiler.compile({ mainFilePath: `${root}/main.typ`, inputs });
    } catch (e) {
      return [{ ok: false, stage: 'compile', text: String((e && e.message) || e) }];
    }
    const err = result.takeError();
    if (err) return [{ ok: false, stage: 'compile', text: describeError(compiler, err) }];
    const doc = result.result;
    if (!doc) return [{ ok: false, stage: 'compile', text: 'the compilation gave no document' }];
    let pdf;
    try {
      pdf = compiler.pdf(doc, { pdfStandard: '1.7', pdfTags: true });
    } catch (e) {
      return [{ ok: false, stage: 'export', text: String((e && e.message) || e) }];
    }
    return [{ ok: true, pages: doc.numOfPages }, [pdf]];
  } finally {
    if (parts.length > 3) compiler.unmapShadow(logoPath);
    // The results this compilation used are kept and all older ones dropped: a preview of the same
    // document, or of one with a few lines changed, reuses most of the work, and what is kept stays
    // the size of one compilation's.
    compiler.evictCache(1);
  }
}

main().catch(() => process.exit(1));
