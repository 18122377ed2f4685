import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { changeLanguage } from "../i18n";
import { businessRow, installBridge, REFERENCE, type FakeBridge, type Handler } from "../test/fakeBridge";
import { createQueryClient } from "./query";
import { AppRoot } from "./routes";
import { AUTO_CHECK_DELAY_MS } from "./updates";

const NOT_CONFIGURED = "Updates are not configured in this build";

function start(settings: Record<string, unknown>, check: Handler): FakeBridge {
  const bridge = installBridge({
    bootstrap: () => ({
      app_settings: { active_business_id: 1, ...settings },
      businesses: [businessRow(1, "Alpha")],
      data_dir: "/tmp/data",
      platform: "linux",
      version: "1.0.1",
    }),
    reference_data: () => REFERENCE,
    set_app_setting: () => null,
    "plugin:updater|check": check,
  });
  render(
    <QueryClientProvider client={createQueryClient()}>
      <AppRoot />
    </QueryClientProvider>,
  );
  return bridge;
}

const fails = () => {
  throw NOT_CONFIGURED;
};

beforeEach(async () => {
  await changeLanguage("en");
  vi.useFakeTimers({ shouldAdvanceTime: true });
});
afterEach(() => vi.useRealTimers());

describe("the automatic update check", () => {
  it("is off unless the setting is exactly true", async () => {
    for (const settings of [{}, { auto_update_check: "true" }]) {
      window.location.hash = "/";
      const bridge = start(settings, () => null);
      await screen.findAllByTestId("business-switcher");
      await act(() => vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS * 2));
      expect(bridge.count("plugin:updater|check")).toBe(0);
    }
  });

  it("runs once 8 s after start and keeps a failure to itself", async () => {
    window.location.hash = "/";
    const bridge = start({ auto_update_check: true }, fails);
    await screen.findByTestId("business-switcher");
    await act(() => vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS - 100));
    expect(bridge.count("plugin:updater|check")).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(bridge.count("plugin:updater|check")).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.queryByText(/Couldn't check for updates/)).toBeNull();
    expect(screen.queryByText(NOT_CONFIGURED, { exact: false })).toBeNull();
  });

  it("offers an update it finds", async () => {
    window.location.hash = "/";
    start({ auto_update_check: true }, () => ({ version: "1.2.0", notes: "", date: "" }));
    await screen.findByTestId("business-switcher");
    await act(() => vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS + 100));
    expect(await screen.findByText("Tallyvane 1.2.0 is available")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Install & restart" })).toBeTruthy();
  });
});

describe("Check now", () => {
  it.each([
    [fails, `Couldn't check for updates: ${NOT_CONFIGURED}`],
    [() => null, "You're on the latest version."],
  ])("reports its outcome", async (check, text) => {
    window.location.hash = "/settings?tab=preferences";
    start({}, check);
    fireEvent.click(await screen.findByRole("button", { name: "Check now" }));
    expect(await screen.findByText(text)).toBeTruthy();
  });
});
