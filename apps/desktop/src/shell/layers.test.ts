// Only the shell talks to the host. Every other folder reaches the back end through the command
// layer's hooks, so refreshing, toasts and error handling stay in one place.
import { describe, expect, it } from "vitest";

// Keys are paths relative to this folder: "./bridge.ts", "../documents/DocumentView.tsx".
const sources = import.meta.glob<string>("../**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true });

// The test helpers stand in for the host, so they may install the bridge.
const outsideShell = Object.entries(sources).filter(([path]) => !path.startsWith("./") && !path.startsWith("../test/") && path !== "../test-setup.ts");

// A command named in place (`useCommandQuery("list_taxes"`, `invoke<T>("save_tax"`,
// `useListWindows("list_payments"`) instead of through src/api/. A host plugin ("plugin:dialog|open")
// is no command.
const NAMED_COMMAND =
  /\b(?:useCommandQuery|useCommandMutation|useCommandFetch|useListWindows|invoke|invokeCommand|fetchCommand)\s*(?:<[^()]*>)?\(\s*["'`](?!plugin:)/;
const API_COMMAND = /\b(?:read|change)Command<[\s\S]*?>\(\s*"([a-z_]+)"\)/g;

const BRIDGE_IMPORT = /["'][^"']*\bshell\/bridge(?:\.ts)?["']/;
const HOST_OBJECT = /__TALLYVANE__/;

describe("the page's layers", () => {
  it("reads every source file outside the shell", () => {
    const paths = outsideShell.map(([path]) => path);
    expect(paths).toContain("../documents/DocumentView.tsx");
    expect(paths).toContain("../main.tsx");
    expect(paths.length).toBeGreaterThan(50);
  });

  it("lets nothing outside the shell import the bridge or touch the host's object", () => {
    const offenders = outsideShell.filter(([, text]) => BRIDGE_IMPORT.test(text) || HOST_OBJECT.test(text)).map(([path]) => path);
    expect(offenders).toEqual([]);
  });

  it("has the screens and the shell name commands only through src/api/, where each command is written once", () => {
    // The bridge is where a command's name meets the host.
    const named = Object.entries(sources).filter(
      ([path]) => !path.startsWith("../api/") && path !== "./bridge.ts" && !path.startsWith("../test/") && !/\.test\.tsx?$/.test(path),
    );
    expect(named.map(([path]) => path)).toContain("./app.tsx");
    expect(named.filter(([, text]) => NAMED_COMMAND.test(text)).map(([path]) => path)).toEqual([]);

    const names = outsideShell.filter(([path]) => path.startsWith("../api/")).flatMap(([, text]) => [...text.matchAll(API_COMMAND)].map((m) => m[1]));
    expect(names).toContain("list_taxes");
    expect(names.filter((name, i) => names.indexOf(name) !== i)).toEqual([]);
  });
});
