import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage, translate } from "../i18n";
import { AppProvider } from "../shell/app";
import { createQueryClient } from "../shell/query";
import { RouterProvider } from "../shell/router";
import { installBridge, REFERENCE } from "../shell/fakeBridge";
import { bootReply } from "../test/mountApp";
import { kindLabel, StatusBadge } from "./widgets";
import { CountrySelect } from "../shell/selects";

beforeEach(async () => {
  await changeLanguage("en");
  installBridge({
    bootstrap: () => bootReply(undefined, {}),
    reference_data: () => REFERENCE,
  });
});

function withApp(node: ReactNode) {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <RouterProvider>
        <AppProvider fallback={null}>{node}</AppProvider>
      </RouterProvider>
    </QueryClientProvider>,
  );
}

const optionTexts = async () => (await screen.findAllByRole("option")).map((o) => [(o as HTMLOptionElement).value, o.textContent]);

describe("CountrySelect", () => {
  it("shows a value that is no preset first, the presets by name, and Other last", async () => {
    withApp(<CountrySelect value="XX" onChange={() => {}} />);
    expect(await optionTexts()).toEqual([
      ["XX", "XX"],
      ["ES", "Spain"],
      ["US", "United States"],
      ["OTHER", "Other"],
    ]);
  });

  it("adds no extra option for OTHER", async () => {
    withApp(<CountrySelect value="OTHER" onChange={() => {}} />);
    expect((await optionTexts()).map(([v]) => v)).toEqual(["ES", "US", "OTHER"]);
  });

  it("chooses the empty option for an empty value", async () => {
    withApp(<CountrySelect value="" allowEmpty onChange={() => {}} />);
    await screen.findAllByRole("option");
    expect((screen.getByRole("combobox") as HTMLSelectElement).value).toBe("");
    expect(screen.getAllByRole("option")[0].textContent).toBe("—");
  });
});

describe("status and kind labels", () => {
  it("translate, and fall back to the status text", async () => {
    await changeLanguage("de");
    render(
      <>
        <StatusBadge status="partial" />
        <StatusBadge status="someday" />
      </>,
    );
    expect(screen.getByText("Teilbezahlt").className).toContain("fffbeb");
    expect(screen.getByText("someday").className).toContain("f1f5f9");
    expect(kindLabel(translate, "credit_note")).toBe("Gutschrift");
    expect(kindLabel(translate, "whatever")).toBe("Rechnung");
  });
});
