import { QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster } from "sonner";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n";
import { installBridge, REFERENCE, type FakeBridge } from "./fakeBridge";
import { bootReply } from "../test/mountApp";
import { AppProvider } from "./app";
import { CANCELLED, useCommandMutation, type ChangeOptions, type CommandMutation } from "./mutation";
import { createQueryClient, useCommandQuery } from "./query";

beforeEach(() => changeLanguage("en"));

/** A screen showing one query ("list") and a button that runs the change under test. */
function Screen({ useChange }: { useChange: () => CommandMutation<void, unknown> }) {
  const list = useCommandQuery<string>("list");
  const change = useChange();
  return (
    <>
      <span data-testid="list">{list.data ?? "…"}</span>
      <button type="button" disabled={change.isPending} onClick={() => change.mutate()}>
        go
      </button>
    </>
  );
}

let events: string[];

function start(useChange: () => CommandMutation<void, unknown>, save: () => unknown = () => 7): FakeBridge {
  events = [];
  let n = 0;
  const bridge = installBridge({
    bootstrap: () => bootReply(),
    reference_data: () => REFERENCE,
    list: () => {
      events.push("list");
      return `list ${++n}`;
    },
    save: () => {
      events.push("save");
      return save();
    },
  });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <AppProvider fallback={null}>
        <Screen useChange={useChange} />
      </AppProvider>
      <Toaster />
    </QueryClientProvider>,
  );
  return bridge;
}

const saving = (options: ChangeOptions<void, unknown>) => () => useCommandMutation((invoke) => invoke("save", { id: 1 }), options);

async function press() {
  await screen.findByText("list 1");
  fireEvent.click(screen.getByRole("button", { name: "go" }));
}

describe("the mutation hook", () => {
  it("runs the change, reads every query on screen again, then shows the success and follows up", async () => {
    let followed: unknown = null;
    let answer = () => {};
    const bridge = start(
      saving({
        success: (result) => `Saved ${String(result)}`,
        onSuccess: (result) => {
          followed = result;
          events.push("then");
        },
      }),
      () => new Promise((resolve) => (answer = () => resolve(7))),
    );
    await press();
    await waitFor(() => expect(screen.getByRole("button", { name: "go" })).toHaveProperty("disabled", true));
    answer();
    await screen.findByText("Saved 7");
    expect(events).toEqual(["list", "save", "list", "then"]);
    expect(screen.getByTestId("list").textContent).toBe("list 2");
    expect(followed).toBe(7);
    expect(bridge.calls.find((c) => c.cmd === "save")!.args).toEqual({ id: 1 });
    await waitFor(() => expect(screen.getByRole("button", { name: "go" })).toHaveProperty("disabled", false));
  });

  it.each([
    ["queries", 2, 1],
    ["context", 1, 2],
    ["none", 1, 1],
  ] as const)("after a success refreshes %s: list read %i times, bootstrap %i times", async (refresh, lists, boots) => {
    const bridge = start(saving({ refresh, success: `Done (${refresh})` }));
    await press();
    await screen.findByText(`Done (${refresh})`);
    expect([bridge.count("list"), bridge.count("bootstrap")]).toEqual([lists, boots]);
  });

  it("shows a failure's text in the error toast, refreshes nothing and skips the follow-up", async () => {
    const seen: string[] = [];
    const bridge = start(
      saving({ success: "Saved", onSuccess: () => seen.push("success"), onError: (e) => seen.push(`error ${e.message}`) }),
      () => {
        throw "Customer name is required";
      },
    );
    await press();
    await screen.findByText("Customer name is required");
    expect(seen).toEqual(["error Customer name is required"]);
    expect(screen.queryByText("Saved")).toBeNull();
    expect([bridge.count("list"), bridge.count("bootstrap")]).toEqual([1, 1]);
    await waitFor(() => expect(screen.getByRole("button", { name: "go" })).toHaveProperty("disabled", false));
  });

  it("does nothing more when the user cancelled midway", async () => {
    const seen: string[] = [];
    const bridge = start(() => useCommandMutation(async () => CANCELLED, { success: "Saved", onSuccess: () => seen.push("success") }));
    await press();
    await waitFor(() => expect(screen.getByRole("button", { name: "go" })).toHaveProperty("disabled", false));
    expect(seen).toEqual([]);
    expect(screen.queryByText("Saved")).toBeNull();
    expect([bridge.count("list"), bridge.count("bootstrap")]).toEqual([1, 1]);
  });
});
