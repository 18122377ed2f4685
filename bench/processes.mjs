// What the page benchmarks read of a browser's processes from /proc: which are its page
// processes, and their memory.
import { readFileSync, readdirSync } from "node:fs";

/** Resident memory of a process and its peak in MB, and the pages it has touched the first time
 * since it started (minor faults). Resident memory is the process's own (anonymous) pages and the
 * pages of mapped files: the engine's libraries, its ICU data and fonts, which every page process
 * has whatever it shows. */
export function memoryOf(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0);
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const faults = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[7]);
  return { pid, rssMb: kb("VmRSS") / 1024, peakMb: kb("VmHWM") / 1024, anonMb: kb("RssAnon") / 1024, fileMb: kb("RssFile") / 1024, faults };
}

/** The processes below `ancestor` (at most ten generations down) for which `wanted(pid, name)`
 * holds, `name` being the process's short name. */
export function descendants(ancestor, wanted) {
  const parent = new Map();
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const pid = Number(entry);
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parent.set(pid, Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
      if (wanted(pid, stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")))) found.push(pid);
    } catch {
      // gone meanwhile
    }
  }
  const under = (pid) => {
    for (let p = parent.get(pid) ?? 0, hops = 0; p > 1 && hops < 10; p = parent.get(p) ?? 0, hops++) if (p === ancestor) return true;
    return false;
  };
  return found.filter(under);
}

/** The process of `pids` with the most resident memory, as memoryOf reads it; null for none. */
export function largest(pids) {
  return pids.map(memoryOf).reduce((a, b) => (b.rssMb > (a?.rssMb ?? -1) ? b : a), null);
}
