// Starts tallyvane-devbridge for tests (TALLYVANE_BRIDGE_TEST=1: the /test/ routes) on a fresh data
// folder, a free loopback port and a known key. Scripts send the key in X-Tallyvane-Key; a browser
// opens `openUrl`, the one-time address the bridge prints, which it exchanges for its cookie.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { copyFileSync, existsSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const repo = resolve(import.meta.dirname, "../../..");

function find(dir, name, depth = 6) {
  if (depth < 0 || !existsSync(dir)) return null;
  for (const entry of readdirSync(dir)) {
    const p = join(dir, entry);
    if (entry === name && statSync(p).isFile()) return p;
  }
  for (const entry of readdirSync(dir)) {
    const p = join(dir, entry);
    if (statSync(p).isDirectory()) {
      const hit = find(p, name, depth - 1);
      if (hit) return hit;
    }
  }
  return null;
}

export function devbridgePath() {
  return process.env.TALLYVANE_DEVBRIDGE || find(join(repo, "build"), "tallyvane-devbridge");
}

/** A port on the loopback address that nothing listens on now. */
export function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

// Bridges still running when the runner ends (a crash, Ctrl+C, a CI time-out) are ended with it.
const running = new Map();
process.on("exit", () => {
  for (const [child, dataDir] of running) {
    child.kill("SIGKILL");
    rmSync(dataDir, { recursive: true, force: true });
  }
});
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => process.exit(128 + { SIGHUP: 1, SIGINT: 2, SIGTERM: 15 }[signal]));
}

/** `env` adds to (or, with an undefined value, removes from) the bridge's environment; `database`:
 *  a database file the bridge starts on, copied into its fresh data folder. */
export async function startDevbridge(env = {}, { database } = {}) {
  const exe = devbridgePath();
  if (!exe) throw new Error("tallyvane-devbridge is not built (cmake --build build), or set TALLYVANE_DEVBRIDGE");
  const dataDir = mkdtempSync(join(tmpdir(), "tallyvane-e2e-"));
  try {
    if (database) copyFileSync(database, join(dataDir, "tallyvane.db"));
  } catch (e) {
    rmSync(dataDir, { recursive: true, force: true });
    throw e;
  }
  const port = await freePort();
  const key = randomBytes(16).toString("hex");
  const child = spawn(exe, [], {
    env: {
      ...process.env,
      ...env,
      TALLYVANE_DATA_DIR: dataDir,
      TALLYVANE_BRIDGE_PORT: String(port),
      TALLYVANE_BRIDGE_KEY: key,
      TALLYVANE_BRIDGE_TEST: "1",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  running.set(child, dataDir);
  child.once("exit", () => running.delete(child));
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const [url, openUrl] = await new Promise((ok, fail) => {
    let out = "";
    const timer = setTimeout(() => fail(new Error(`devbridge did not start within 15 s\n${stderr}`)), 15000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)\nopen (\S+)\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        ok([m[1], m[2]]);
      }
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      fail(new Error(`devbridge exited with ${code}\n${stderr}`));
    });
  }).catch((e) => {
    child.kill("SIGKILL");
    rmSync(dataDir, { recursive: true, force: true });
    throw e;
  });

  return {
    url,
    /** The one-time address that gives a browser its cookie; it works once. */
    openUrl,
    key,
    dataDir,
    /** Queues the answer of the next dialog a test expects (open file, confirm …). */
    async queueDialog(answer) {
      const r = await fetch(`${url}/test/dialog`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tallyvane-Key": key },
        body: JSON.stringify(answer),
      });
      if (!r.ok) throw new Error(`queueing a dialog answer failed: ${r.status}`);
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((ok) => {
          const t = setTimeout(() => {
            child.kill("SIGKILL");
            ok();
          }, 5000);
          child.once("exit", () => {
            clearTimeout(t);
            ok();
          });
        });
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
