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
// dead. The wrappers are small and the Rust objects are not counted in the JavaScript heap, so V8
// alone would almost never collect them, and every compiled document would stay in memory. So the
// helper collects (it runs with --expose-gc) when its resident memory has grown by COLLECT_GROWTH
// since the last collection, right after an answer while the program is busy with it, or when no
// request has come for IDLE_MS. A forced collection costs about 5 ms, too much to pay on every
// answer. Requests are read from the event loop, so the finalizers run between them and an idle
// helper still answers at once.
'use strict';

const net = require('net');

const CHANNEL = 3;
const COLLECT_GROWTH = 16 * 1024 * 1024;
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

// One message in one write. The socket writes at once what the system takes and keeps the rest
// for the event loop, so the acknowledgement is out before the compilation starts.
function writeMessage(channel, header, blobs = []) {
  const parts = [Buffer.isBuffer(header) ? header : Buffer.from(JSON.stringify(header)), ...blobs];
  channel.cork();
  channel.write(u32(parts.length));
  for (const part of parts) {
    channel.write(u32(part.length));
    if (part.length) channel.write(part);
  }
  channel.uncork();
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

// Collecting: the finalizers run from the event loop after the collection, so the memory they free
// is measured in the next turn.
let collectedAt = 0;  // resident memory after the last collection
let idleTimer = null;

function collect() {
  idleTimer = null;
  if (typeof global.gc !== 'function') return;
  global.gc();
  setImmediate(() => {
    collectedAt = process.memoryUsage.rss();
  });
}

function afterAnswer() {
  if (process.memoryUsage.rss() > collectedAt + COLLECT_GROWTH) {
    collect();
  } else {
    idleTimer = setTimeout(collect, IDLE_MS);
  }
}

const engine = { typst: null, compiler: null, root: null };

function handle(channel, parts) {
  let header;
  try {
    header = JSON.parse(parts[0].toString('utf8'));
    if (header.op === 'init') {
      engine.typst = engine.typst || require(process.argv[1]);
      engine.root = header.root;
      const count = header.sources.length;
      engine.compiler = engine.typst.NodeCompiler.create({ workspace: engine.root, fontArgs: [{ fontBlobs: parts.slice(1 + count) }] });
      header.sources.forEach((path, i) => engine.compiler.addSource(`${engine.root}/${path}`, parts[1 + i].toString('utf8')));
      writeMessage(channel, { ok: true });
    } else if (header.op === 'compile') {
      writeMessage(channel, ...compile(engine.compiler, engine.root, parts));
    } else {
      writeMessage(channel, { ok: false, stage: 'helper', text: `unknown request ${header.op}` });
    }
  } catch (e) {
    writeMessage(channel, { ok: false, stage: 'helper', text: String((e && e.message) || e) });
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

const channel = new net.Socket({ fd: CHANNEL, readable: true, writable: true });
channel.on('data', (chunk) => {
  incoming.chunks.push(chunk);
  incoming.length += chunk.length;
  for (let parts = nextMessage(); parts; parts = nextMessage()) {
    if (idleTimer) {
      clearTimeout(idleTimer);
      idleTimer = null;
    }
    writeMessage(channel, TAKEN);
    handle(channel, parts);
    afterAnswer();
  }
});
// The program closed its end: nothing more to do.
channel.on('end', () => process.exit(0));
channel.on('error', () => process.exit(1));
