import { fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { changeLanguage } from "../i18n";
import { installBridge, REFERENCE, type FakeBridge } from "../shell/fakeBridge";
import { pass, startFakeClock } from "../test/clock";
import { bootReply, renderApp } from "../test/mountApp";
import { PREVIEW_DELAY_MS } from "./useThemePreview";
import { applyTheme, formWorkingDesign, setLabel } from "./designModel";

const DEFAULTS = {
  theme: "classic",
  primary: "#1e40af",
  accent: "#0ea5e9",
  text_color: "#1f2937",
  font: "Inter",
  heading_font: "Inter",
  size: 10,
  paper: "a4",
  margin: "normal",
  logo_height: 16,
  tax_column: "auto",
  show_logo: true,
  show_unit: false,
  labels: { invoice: "", quote: "" },
};

const MODERN = { id: "modern", name: "Modern", description: "Full-width colour band header with striped rows.", primary: "#0f766e", accent: "#14b8a6", font: "Inter", heading_font: "Poppins" };
const CLASSIC = { id: "classic", name: "Classic", description: "Timeless layout with a coloured rule and tinted table header.", primary: "#1e40af", accent: "#0ea5e9", font: "Inter", heading_font: "Inter" };

describe("the working design", () => {
  it.each([
    ["no stored design", undefined, DEFAULTS],
    ["a null one", null, DEFAULTS],
    ["a stored text", "modern", DEFAULTS],
    // Shallow: the stored labels stand whole, and a member the screen does not know rides along.
    ["a stored design", { primary: "#000000", labels: { bill_to: "Client" }, watermark: "DRAFT" }, { ...DEFAULTS, primary: "#000000", labels: { bill_to: "Client" }, watermark: "DRAFT" }],
  ])("from %s", (_name, stored, want) => {
    expect(formWorkingDesign(DEFAULTS, stored)).toEqual(want);
  });

  it("takes a theme's colours and fonts and keeps every other edit", () => {
    const edited = { ...DEFAULTS, text_color: "#333333", size: 11, labels: { invoice: "Tax Invoice" } };
    expect(applyTheme(edited, MODERN)).toEqual({ ...edited, theme: "modern", primary: "#0f766e", accent: "#14b8a6", font: "Inter", heading_font: "Poppins" });
  });

  it("keeps an emptied label as an empty text and the other labels as they were", () => {
    const once = setLabel({ labels: { quote: "Offer" } }, "invoice", "Tax Invoice");
    expect(once.labels).toEqual({ quote: "Offer", invoice: "Tax Invoice" });
    expect(setLabel(once, "invoice", "").labels).toEqual({ quote: "Offer", invoice: "" });
    expect(setLabel({ labels: null }, "notes", "Remarks").labels).toEqual({ notes: "Remarks" });
  });
});

describe("the design tab", () => {
  let bridge: FakeBridge;
  let stored: unknown;
  let previewFor: (args: Record<string, unknown>) => unknown;

  const previews = () => bridge.calls.filter((c) => c.cmd === "preview_theme").map((c) => c.args);
  const image = () => screen.getByTestId("design-preview").querySelector("img")?.getAttribute("src");

  beforeEach(() => {
    changeLanguage("en");
    stored = undefined;
    previewFor = (args) => `data:image/png;base64,${(args.config as Record<string, unknown>).primary}`;
    bridge = installBridge({
      bootstrap: () => bootReply(),
      reference_data: () => ({ ...REFERENCE, fonts: ["Inter", "Poppins", "Lato"], theme_defaults: DEFAULTS, themes: [CLASSIC, MODERN] }),
      get_settings: () => (stored === undefined ? {} : { theme: stored }),
      preview_theme: (args) => previewFor(args),
      set_setting: ({ value }) => {
        stored = value;
        return null;
      },
    });
  });

  it("previews the defaults, then sends one preview for a quick series of edits and one for a new kind", async () => {
    renderApp("/settings?tab=design");
    const primary = (await screen.findAllByDisplayValue("#1e40af")).find((e) => e.getAttribute("type") !== "color")!;
    await waitFor(() => expect(image()).toBe("data:image/png;base64,#1e40af"));
    expect(previews()).toEqual([{ business_id: 1, config: DEFAULTS, kind: "invoice" }]);

    startFakeClock();
    // Each edit comes before the pause after the one before it is over.
    for (const v of ["#1", "#11", "#111", "#1111", "#111111"]) {
      fireEvent.change(primary, { target: { value: v } });
      await pass(PREVIEW_DELAY_MS - 50);
    }
    expect(previews()).toHaveLength(1);
    await pass(60);
    expect(image()).toBe("data:image/png;base64,#111111");
    await pass(1000);
    expect(previews()).toHaveLength(2);
    expect(previews()[1].config).toEqual({ ...DEFAULTS, primary: "#111111" });
    vi.useRealTimers();

    fireEvent.change(screen.getByRole("combobox", { name: "Preview" }), { target: { value: "statement" } });
    await waitFor(() => expect(previews()).toHaveLength(3));
    expect(previews()[2]).toEqual({ business_id: 1, config: { ...DEFAULTS, primary: "#111111" }, kind: "statement" });
  });

  // Each answer waits until the test releases it, so the order of arrival is the test's own.
  async function twoEditsInFlight() {
    renderApp("/settings?tab=design");
    await waitFor(() => expect(image()).toBe("data:image/png;base64,#1e40af"));
    const primary = screen.getAllByDisplayValue("#1e40af").find((e) => e.getAttribute("type") !== "color")!;
    const release: Record<string, () => void> = {};
    previewFor = (args) => {
      const colour = String((args.config as Record<string, unknown>).primary);
      return new Promise((resolve) => (release[colour] = () => resolve(`data:image/png;base64,${colour}`)));
    };
    fireEvent.change(primary, { target: { value: "#aaaaaa" } });
    await waitFor(() => expect(release["#aaaaaa"]).toBeDefined());
    fireEvent.change(primary, { target: { value: "#bbbbbb" } });
    await waitFor(() => expect(release["#bbbbbb"]).toBeDefined());
    return release;
  }
  const busy = () => screen.getByTestId("design-preview").getAttribute("aria-busy");

  it("shows only the newest preview when an older answer arrives last", async () => {
    const release = await twoEditsInFlight();
    startFakeClock();
    release["#bbbbbb"]();
    await pass(50);
    expect(image()).toBe("data:image/png;base64,#bbbbbb");
    expect(busy()).toBe("false");
    release["#aaaaaa"]();
    await pass(50);
    expect(image()).toBe("data:image/png;base64,#bbbbbb");
  });

  it("keeps previewing until the newest answer is in, even when an older one comes first", async () => {
    const release = await twoEditsInFlight();
    startFakeClock();
    release["#aaaaaa"]();
    await pass(50);
    expect(image()).toBe("data:image/png;base64,#1e40af");
    expect(busy()).toBe("true");
    release["#bbbbbb"]();
    await pass(50);
    expect(image()).toBe("data:image/png;base64,#bbbbbb");
    expect(busy()).toBe("false");
  });

  it("copies a theme card's colours and fonts, and saves the whole design with what it did not know", async () => {
    stored = { primary: "#222222", size: 13, labels: { quote: "Offer" }, watermark: "DRAFT" };
    renderApp("/settings?tab=design");
    fireEvent.click(await screen.findByRole("button", { name: /Modern/ }));
    expect(screen.getByRole("button", { name: /Modern/ }).getAttribute("aria-pressed")).toBe("true");
    const primary = screen.getAllByDisplayValue("#0f766e").find((e) => e.getAttribute("type") !== "color")!;
    fireEvent.change(primary, { target: { value: "#123456" } });
    fireEvent.change(screen.getByRole("textbox", { name: "invoice" }), { target: { value: "Tax Invoice" } });
    expect(screen.getByRole("button", { name: /Modern/ }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Settings saved");
    expect(stored).toEqual({
      ...DEFAULTS,
      theme: "modern",
      primary: "#123456",
      accent: "#14b8a6",
      heading_font: "Poppins",
      size: 13,
      labels: { quote: "Offer", invoice: "Tax Invoice" },
      watermark: "DRAFT",
    });
    // Nothing is read again after saving.
    expect(bridge.count("get_settings")).toBe(1);
  });

  it("shows the stored margin, previews and saves the one chosen under the member the renderer reads", async () => {
    stored = { margin: "wide" };
    renderApp("/settings?tab=design");
    const margins = (await screen.findByRole("option", { name: "Wide" })).closest("select")!;
    expect(margins.value).toBe("wide");
    fireEvent.change(margins, { target: { value: "narrow" } });
    await waitFor(() => expect(previews().at(-1)?.config).toEqual({ ...DEFAULTS, margin: "narrow" }));
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Settings saved");
    expect(stored).toEqual({ ...DEFAULTS, margin: "narrow" });
  });
});
