// Only the shell talks to the host. Every other folder reaches the back end through the command
// layer's hooks, so refreshing, toasts and error handling stay in one place.
import { describe, expect, it } from "vitest";

// Keys are paths relative to this folder: "./bridge.ts", "../documents/DocumentView.tsx".
const sources = import.meta.glob<string>("../**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true });

// The test helpers stand in for the host, so they may install the bridge.
const outsideShell = Object.entries(sources).filter(([path]) => !path.startsWith("./") && !path.startsWith("../test/") && path !== "../test-setup.ts");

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
});
