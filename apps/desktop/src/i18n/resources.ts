// Every language's tables at once, for the tests that hold them against each other; the page
// itself loads a language only when it is chosen (see index.ts).
import { namespaces, type Files, type Table } from "./tables";

const files = import.meta.glob<Table>("./locales/*/*.json", { eager: true, import: "default" });

/** language → namespace → key → text */
export function resourceTables(): Record<string, Table> {
  const byLanguage: Record<string, Files> = {};
  for (const [path, table] of Object.entries(files)) {
    const m = /^\.\/locales\/([a-z]+)\//.exec(path);
    if (m) (byLanguage[m[1]] ??= {})[path] = table;
  }
  return Object.fromEntries(Object.entries(byLanguage).map(([lng, f]) => [lng, namespaces(f)]));
}
