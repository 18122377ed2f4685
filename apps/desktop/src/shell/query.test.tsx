import { focusManager, QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { pass, startFakeClock } from "../test/clock";
import { installBridge } from "./fakeBridge";
import { CommandError, invokeCommand } from "./bridge";
import { createQueryClient, FRESH_MS, useCommandQuery, useInvalidateAll } from "./query";

function Reader({ cmd, args, label }: { cmd: string; args?: Record<string, unknown>; label: string }) {
  const q = useCommandQuery<string>(cmd, args);
  return <div data-testid={label}>{q.isError ? `error: ${q.error.message}` : (q.data ?? "…")}</div>;
}

let invalidate: (() => Promise<void>) | null = null;
function Invalidator() {
  invalidate = useInvalidateAll();
  return null;
}

function setup(children: React.ReactNode) {
  const client = createQueryClient();
  const view = render(<QueryClientProvider client={client}>{children}</QueryClientProvider>);
  return { client, ...view };
}

afterEach(() => {
  vi.useRealTimers();
  focusManager.setFocused(undefined);
});

describe("invokeCommand", () => {
  it("resolves with the reply and passes {} when no arguments are given", async () => {
    const bridge = installBridge({ echo: (args) => args });
    await expect(invokeCommand("echo")).resolves.toEqual({});
    expect(bridge.calls).toEqual([{ cmd: "echo", args: {} }]);
  });

  it.each([
    ["a string reply", "Business name is required", "Business name is required"],
    ["an error object", new Error("boom"), "boom"],
    ["any other value", { code: 7 }, '{"code":7}'],
  ])("rejects with a CommandError carrying the text of %s", async (_what, reason, text) => {
    installBridge({
      fail: () => {
        throw reason;
      },
    });
    const err = (await invokeCommand("fail").catch((e: unknown) => e)) as CommandError;
    expect(err).toBeInstanceOf(CommandError);
    expect(err.message).toBe(text);
  });

  it("rejects with a CommandError when no host injected the bridge", async () => {
    await expect(invokeCommand("bootstrap")).rejects.toBeInstanceOf(CommandError);
  });
});

describe("the query cache", () => {
  it("shares one call between screens asking for the same command and equal arguments", async () => {
    let n = 0;
    const bridge = installBridge({ list: () => `reply ${++n}` });
    setup(
      <>
        <Reader cmd="list" args={{ business_id: 1, search: "a" }} label="one" />
        <Reader cmd="list" args={{ search: "a", business_id: 1 }} label="two" />
        <Reader cmd="list" args={{ business_id: 2, search: "a" }} label="three" />
      </>,
    );
    await waitFor(() => expect(screen.getByTestId("three").textContent).not.toBe("…"));
    expect(screen.getByTestId("one").textContent).toBe(screen.getByTestId("two").textContent);
    expect(bridge.count("list")).toBe(2);
  });

  it("treats no arguments and {} as one key", async () => {
    const bridge = installBridge({ bootstrap: () => "boot" });
    setup(
      <>
        <Reader cmd="bootstrap" label="one" />
        <Reader cmd="bootstrap" args={{}} label="two" />
      </>,
    );
    await waitFor(() => expect(screen.getByTestId("two").textContent).toBe("boot"));
    expect(bridge.count("bootstrap")).toBe(1);
  });

  it("serves a result for five seconds, then fetches again for a screen that mounts", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    let n = 0;
    const bridge = installBridge({ list: () => `reply ${++n}` });
    const { client, rerender } = setup(<Reader cmd="list" label="a" />);
    await waitFor(() => expect(screen.getByTestId("a").textContent).toBe("reply 1"));

    vi.setSystemTime(Date.now() + FRESH_MS - 100);
    rerender(
      <QueryClientProvider client={client}>
        <Reader cmd="list" label="a" />
        <Reader cmd="list" label="b" />
      </QueryClientProvider>,
    );
    expect(screen.getByTestId("b").textContent).toBe("reply 1");
    expect(bridge.count("list")).toBe(1);

    vi.setSystemTime(Date.now() + 200);
    rerender(
      <QueryClientProvider client={client}>
        <Reader cmd="list" label="a" />
        <Reader cmd="list" label="b" />
        <Reader cmd="list" label="c" />
      </QueryClientProvider>,
    );
    await waitFor(() => expect(screen.getByTestId("c").textContent).toBe("reply 2"));
    expect(bridge.count("list")).toBe(2);
  });

  it("reports a failure at once, without retrying", async () => {
    const bridge = installBridge({
      get_settings: () => {
        throw "database error: disk I/O error";
      },
    });
    startFakeClock();
    setup(<Reader cmd="get_settings" args={{ business_id: 1 }} label="a" />);
    await pass(10);
    expect(screen.getByTestId("a").textContent).toBe("error: database error: disk I/O error");
    await pass(60_000, 1000);
    expect(bridge.count("get_settings")).toBe(1);
  });

  it("does not fetch again when the window regains focus", async () => {
    startFakeClock();
    const bridge = installBridge({ list: () => "x" });
    setup(<Reader cmd="list" label="a" />);
    await pass(10);
    expect(screen.getByTestId("a").textContent).toBe("x");
    vi.setSystemTime(Date.now() + 60_000);
    act(() => {
      focusManager.setFocused(false);
      focusManager.setFocused(true);
    });
    await pass(1000);
    expect(bridge.count("list")).toBe(1);
  });

  it("fetches every query on screen again after invalidate-all, fresh or not", async () => {
    let n = 0;
    const bridge = installBridge({ list: () => `list ${++n}`, other: () => `other ${n}` });
    setup(
      <>
        <Reader cmd="list" label="a" />
        <Reader cmd="other" args={{ id: 1 }} label="b" />
        <Invalidator />
      </>,
    );
    await waitFor(() => expect(screen.getByTestId("b").textContent).toBe("other 1"));
    expect(screen.getByTestId("a").textContent).toBe("list 1");
    await act(() => invalidate!());
    await waitFor(() => expect(screen.getByTestId("a").textContent).toBe("list 2"));
    expect(bridge.count("list")).toBe(2);
    expect(bridge.count("other")).toBe(2);
  });
});
