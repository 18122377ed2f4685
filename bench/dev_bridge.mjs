// A dev bridge (tallyvane-devbridge) on a fresh data folder of its own, driven over its HTTP
// routes as the page drives the program: commands, and the test routes that answer a dialog. The
// bench scripts that compare builds start one per build. Every bridge still running, and its data
// folder, is removed when the process ends.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

export class Bridge {
  static async start(exe, label) {
    const dataDir = mkdtempSync(join(tmpdir(), `tallyvane-bench-${label}-`));
    const key = randomBytes(16).toString("hex");
    const child = spawn(exe, [], {
      env: { ...process.env, TALLYVANE_DATA_DIR: dataDir, TALLYVANE_BRIDGE_PORT: "0", TALLYVANE_BRIDGE_KEY: key, TALLYVANE_BRIDGE_TEST: "1" },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr = (stderr + d).slice(-4000)));
    child.stderrTail = () => stderr;
    const url = await new Promise((ok, fail) => {
      let out = "";
      const timer = setTimeout(() => fail(new Error(`${label} bridge did not start within 30 s\n${stderr}`)), 30000);
      child.stdout.on("data", (d) => {
        out += d;
        const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)\n/.exec(out);
        if (m) clearTimeout(timer), ok(m[1]);
      });
      child.once("exit", (code) => (clearTimeout(timer), fail(new Error(`${label} bridge exited with ${code}\n${stderr}`))));
    });
    child.stdout.resume();
    return new Bridge(child, url, key, dataDir, label);
  }

  stderr() {
    return this.child.stderrTail();
  }

  constructor(child, url, key, dataDir, label) {
    Object.assign(this, { child, url, key, dataDir, label });
    Bridge.running.add(this);
  }

  // A connection of its own for each request: the bridge closes idle kept-alive connections, and
  // a request sent on one just as it closes fails with "other side closed".
  post(path, body) {
    const data = Buffer.from(JSON.stringify(body ?? {}));
    return new Promise((ok, fail) => {
      const req = request(
        `${this.url}${path}`,
        { method: "POST", agent: false, headers: { "Content-Type": "application/json", "Content-Length": data.length, "X-Tallyvane-Key": this.key } },
        (res) => {
          const chunks = [];
          res.on("data", (c) => chunks.push(c));
          res.on("error", fail);
          res.on("end", () => {
            const text = Buffer.concat(chunks).toString("utf8");
            if (res.statusCode !== 200) fail(new Error(`${this.label}: POST ${path} answered ${res.statusCode}: ${text.slice(0, 300)}`));
            else ok(JSON.parse(text));
          });
        },
      );
      req.on("error", (e) => {
        const ended = this.child.exitCode !== null || this.child.signalCode !== null;
        fail(new Error(`${this.label}: POST ${path}: ${e.message}; ${ended ? `the bridge ended (${this.child.exitCode ?? this.child.signalCode})` : "the bridge still runs"}\n${this.stderr()}`));
      });
      req.end(data);
    });
  }

  async invoke(command, args) {
    const reply = await this.post(`/invoke/${command}`, args);
    if (!reply || reply.ok !== true) throw new Error(`${this.label}: ${command} failed: ${JSON.stringify(reply?.error ?? reply).slice(0, 400)}`);
    return reply.value;
  }

  /** A path the user "chose" in a dialog, as the page's dialogs hand it to the commands. */
  async choose(kind, path, args) {
    await this.post("/test/dialog", { kind, value: path });
    const chosen = await this.invoke(`plugin:dialog|${kind}`, args);
    const got = Array.isArray(chosen) ? chosen[0] : chosen;
    if (got !== path) throw new Error(`${this.label}: the ${kind} dialog answered ${JSON.stringify(chosen)}`);
    return got;
  }

  async stop() {
    if (this.stopped) return;
    this.stopped = true;
    Bridge.running.delete(this);
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const exited = new Promise((ok) => this.child.once("exit", ok));
      this.child.kill("SIGTERM");
      const timer = setTimeout(() => this.child.kill("SIGKILL"), 10000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}
Bridge.running = new Set();
process.on("exit", () => {
  for (const b of Bridge.running) {
    b.child.kill("SIGKILL");
    rmSync(b.dataDir, { recursive: true, force: true });
  }
});
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.once(signal, () => process.exit(130));
