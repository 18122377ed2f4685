import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { changeLanguage } from "../i18n";
import type { FakeBridge, Handler } from "./fakeBridge";
import { pass, settle, startFakeClock } from "../test/clock";
import { bootReply, mountApp } from "../test/mountApp";
import { AUTO_CHECK_DELAY_MS } from "./updates";

const NOT_CONFIGURED = "Updates are not configured in this build";

function start(hash: string, settings: Record<string, unknown>, check: Handler): FakeBridge {
  return mountApp(hash, {
    bootstrap: () => bootReply(undefined, { active_business_id: 1, ...settings }),
    set_app_setting: () => null,
    "plugin:updater|check": check,
  });
}

const fails = () => {
  throw NOT_CONFIGURED;
};

beforeEach(() => changeLanguage("en"));

describe("the automatic update check", () => {
  // The test's clock alone: the real seconds a slow machine takes to draw the page do not count.
  beforeEach(startFakeClock);

  it("is off unless the setting is exactly true", async () => {
    for (const settings of [{}, { auto_update_check: "true" }]) {
      const bridge = start("/", settings, () => null);
      await settle();
      expect(screen.getAllByTestId("business-switcher").length).toBeGreaterThan(0);
      await act(() => vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS * 2));
      expect(bridge.count("plugin:updater|check")).toBe(0);
    }
  });

  it("runs once 8 s after start and keeps a failure to itself", async () => {
    const bridge = start("/", { auto_update_check: true }, fails);
    await settle();
    expect(screen.getByTestId("business-switcher")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS - 100));
    expect(bridge.count("plugin:updater|check")).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(bridge.count("plugin:updater|check")).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByText(/Couldn't check for updates/)).toBeNull();
    expect(screen.queryByText(NOT_CONFIGURED, { exact: false })).toBeNull();
  });

  it("offers an update it finds", async () => {
    start("/", { auto_update_check: true }, () => ({ version: "1.2.0", notes: "", date: "" }));
    await settle();
    expect(screen.getByTestId("business-switcher")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS + 100));
    await pass(100);
    expect(screen.getByText("Tallyvane 1.2.0 is available")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Install & restart" })).toBeTruthy();
  });
});

describe("Check now", () => {
  it.each([
    [fails, `Couldn't check for updates: ${NOT_CONFIGURED}`],
    [() => null, "You're on the latest version."],
  ])("reports its outcome", async (check, text) => {
    start("/settings?tab=preferences", {}, check);
    fireEvent.click(await screen.findByRole("button", { name: "Check now" }));
    expect(await screen.findByText(text)).toBeTruthy();
  });
});
