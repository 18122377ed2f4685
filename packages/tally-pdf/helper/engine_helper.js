// The typesetting helper: one long-lived Node process that owns the Typst compiler for the whole
// program. The C++ engine starts it with `node --expose-gc -e <this script> -- <addon folder>` and
// speaks to it over file descriptor 3, a stream socket, one request at a time.
//
// Every message, both ways, is a list of parts: a u32 (little-endian) part count, then each part as
// a u32 length and its bytes. Part 0 is a JSON header; the others are raw bytes. Every request is
// answered twice: first {"taken":true} as soon as it has been read whole, before any work on it,
// then its answer:
//   init     {"op":"init","root":R,"sources":[paths]} + the sources' texts + the font files
//            -> {"ok":true}
//   compile  {"op":"compile"} + data JSON + cfg JSON [+ logo bytes]
//            -> {"ok":true,"pages":N} + the PDF
//            -> {"ok":false,"stage":"compile"|"export","text":T}
// Any other failure is answered with {"ok":false,"stage":"helper","text":T}. The helper ends when
// the other side closes the socket.
//
// Memory: the addon's documents and compile results are Rust objects held by JavaScript wrappers,
// freed by finalizers that Node runs from its event loop once a collection has found the wrappers
// dead. The wrappers are small and the Rust objects are not counted in the JavaScript heap: about
// 1 MiB of them per one-page compilation waits for V8's own collections, which leave some 45 MiB
// waiting. So the helper collects itself (it runs with --expose-gc), right after an answer while
// the program is busy with it:
//   - a young-generation collection once the JavaScript heap has grown by YOUNG_GROWTH since the
//     last collection, which a compilation's inputs and answer alone take it past: the wrappers die
//     young, and such a collection costs a fraction of a millisecond, where a full one after every
//     answer cost about 4 ms of every render;
//   - a full collection once the resident memory has grown by FULL_GROWTH since the last full one
//     (what the young-generation collections leave: wrappers that lived long enough to be
//     promoted), and when no request has come for IDLE_MS.
// Requests are read on Node's pool of threads, so the event loop runs the finalizers and the idle
// collection between them and an idle helper still answers at once.
'use strict';

const fs = require('fs');
const v8 = require('v8');

const CHANNEL = 3;
const YOUNG_GROWTH = 16 * 1024;
const FULL_GROWTH = 4 * 1024 * 1024;
const IDLE_MS = 500;

const TAKEN = Buffer.from(JSON.stringify({ taken: true }));

// The bytes received and not yet read, as the chunks they arrived in.
const incoming = { chunks: [], length: 0 };

function take(length) {
  if (length === 0) return Buffer.alloc(0);
  const first = incoming.chunks[0];
  let out;
  if (first.length >= length) {
    out = first.subarray(0, length);
    if (first.length === length) incoming.chunks.shift();
    else incoming.chunks[0] = first.subarray(length);
  } else {
    out = Buffer.allocUnsafe(length);
    let at = 0;
    while (at < length) {
      const head = incoming.chunks[0];
      const n = Math.min(head.length, length - at);
      head.copy(out, at, 0, n);
      at += n;
      if (n === head.length) incoming.chunks.shift();
      else incoming.chunks[0] = head.subarray(n);
    }
  }
  incoming.length -= length;
  return out;
}

// The message being read: its part count, the parts read so far and the length of the next one.
let reading = null;

// The next whole message, or null until more bytes arrive.
function nextMessage() {
  if (!reading) {
    if (incoming.length < 4) return null;
    reading = { count: take(4).readUInt32LE(0), parts: [], length: -1 };
  }
  while (reading.parts.length < reading.count) {
    if (reading.length < 0) {
      if (incoming.length < 4) return null;
      reading.length = take(4).readUInt32LE(0);
    }
    if (incoming.length < reading.length) return null;
    reading.parts.push(take(reading.length));
    reading.length = -1;
  }
  const { parts } = reading;
  reading = null;
  return parts;
}

function u32(value) {
  const word = Buffer.allocUnsafe(4);
  word.writeUInt32LE(value, 0);
  return word;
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
  const parts = [Buffer.isBuffer(header) ? header : Buffer.from(JSON.stringify(header)), ...blobs];
  writeAll(u32(parts.length));
  for (const part of parts) {
    writeAll(u32(part.length));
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

// What was measured after the last collections: the JavaScript heap's size after the last one of
// either kind, and the resident memory after the last full one, once its finalizers have run.
const collected = { heap: 0, rss: 0 };
let idleTimer = null;

const heapUsed = () => v8.getHeapStatistics().used_heap_size;

function collectYoung() {
  global.gc({ type: 'minor' });
  collected.heap = heapUsed();
}

function collectFull() {
  // Asked for without options: a collection asked for as { type: 'major' } left the helper some
  // 6 MiB larger.
  global.gc();
  collected.heap = heapUsed();
  setImmediate(() => {
    collected.rss = process.memoryUsage.rss();
  });
}

function afterAnswer() {
  if (typeof global.gc !== 'function') return;
  if (process.memoryUsage.rss() > collected.rss + FULL_GROWTH) collectFull();
  else if (heapUsed() > collected.heap + YOUNG_GROWTH) collectYoung();
  idleTimer = setTimeout(() => {
    idleTimer = null;
    collectFull();
  }, IDLE_MS);
}

const engine = { typst: null, compiler: null, root: null };

function handle(parts) {
  let header;
  try {
    header = JSON.parse(parts[0].toString('utf8'));
    if (header.op === 'init') {
      engine.typst = engine.typst || require(process.argv[1]);
      engine.root = header.root;
      const count = header.sources.length;
      engine.compiler = engine.typst.NodeCompiler.create({ workspace: engine.root, fontArgs: [{ fontBlobs: parts.slice(1 + count) }] });
      header.sources.forEach((path, i) => engine.compiler.addSource(`${engine.root}/${path}`, parts[1 + i].toString('utf8')));
      writeMessage({ ok: true });
    } else if (header.op === 'compile') {
      writeMessage(...compile(engine.compiler, engine.root, parts));
    } else {
      writeMessage({ ok: false, stage: 'helper', text: `unknown request ${header.op}` });
    }
  } catch (e) {
    writeMessage({ ok: false, stage: 'helper', text: String((e && e.message) || e) });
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

// Reads on Node's pool of threads, so that the event loop stays free between requests for the
// finalizers and the idle collection, and is answered at once when a request comes.
const readBuffer = Buffer.allocUnsafe(64 * 1024);

function readMore() {
  fs.read(CHANNEL, readBuffer, 0, readBuffer.length, null, (err, n) => {
    if (err) {
      if (err.code === 'EINTR' || err.code === 'EAGAIN') return readMore();
      process.exit(1);
    }
    if (n === 0) process.exit(0);  // the program closed its end: nothing more to do
    incoming.chunks.push(Buffer.from(readBuffer.subarray(0, n)));  // a copy: the buffer is read into again
    incoming.length += n;
    for (let parts = nextMessage(); parts; parts = nextMessage()) {
      if (idleTimer) {
        clearTimeout(idleTimer);
        idleTimer = null;
      }
      writeMessage(TAKEN);
      handle(parts);
      afterAnswer();
    }
    readMore();
  });
}

readMore();
