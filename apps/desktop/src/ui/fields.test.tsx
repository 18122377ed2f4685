import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { Checkbox } from "./controls";
import { DateInput } from "./dates";
import { Field, Input, Select, WrappingSelect } from "./fields";

describe("a field's label", () => {
  it("names its control, whether the control brings an id or not", () => {
    render(
      <>
        <Field label="Name">
          <Input />
        </Field>
        <Field label="Frequency" required>
          <Select id="frequency">
            <option>Daily</option>
          </Select>
        </Field>
      </>,
    );
    const name = screen.getByRole("textbox", { name: "Name" });
    expect((screen.getByText("Name") as HTMLLabelElement).control).toBe(name);
    // The asterisk is part of the name: the field is required.
    expect(screen.getByRole("combobox", { name: "Frequency*" }).id).toBe("frequency");
  });

  it("names the control it is pointed at when the field holds several", () => {
    render(
      <Field label="Due date" htmlFor="due">
        <div>
          <Input id="due" type="date" />
          <Select aria-label="Terms">
            <option>Terms</option>
          </Select>
        </div>
      </Field>,
    );
    expect(screen.getByLabelText("Due date").id).toBe("due");
    expect(screen.getByRole("combobox", { name: "Terms" })).toBeTruthy();
  });

  it("names a group of checkboxes that keep their own labels", () => {
    render(
      <Field label="Default taxes" group>
        <Checkbox checked={false} onChange={() => {}} label="VAT" />
      </Field>,
    );
    expect(screen.getByRole("group", { name: "Default taxes" })).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "VAT" })).toBeTruthy();
  });
});

describe("the date field", () => {
  it.each([
    ["2026-03-01", false],
    ["", false],
    ["0999-12-31", true],
    ["12026-03-01", true],
  ])("marks %j invalid: %s", (value, refused) => {
    render(<DateInput aria-label="Date" value={value} onChange={() => {}} />);
    const field = screen.getByLabelText("Date") as HTMLInputElement;
    expect(field.type).toBe("date");
    expect(field.getAttribute("aria-invalid")).toBe(refused ? "true" : null);
  });
});

describe("a select that wraps its choice", () => {
  it("shows the chosen option whole in its box, and is the labelled select the user picks from", () => {
    function TaxColumn() {
      const [value, setValue] = useState("auto");
      return (
        <Field label="Tax column">
          <WrappingSelect
            value={value}
            onChange={(e) => setValue(e.target.value)}
            options={[
              ["auto", "Wenn Positionen unterschiedliche Steuern haben"],
              ["never", "Nie"],
            ]}
          />
        </Field>
      );
    }
    const { container } = render(<TaxColumn />);
    const select = screen.getByRole("combobox", { name: "Tax column" }) as HTMLSelectElement;
    const box = container.querySelector("[data-select-value]")!;
    expect(box.textContent).toBe("Wenn Positionen unterschiedliche Steuern haben");
    // The box is drawn for the eye only; the select keeps the name, the options and the keys.
    expect(box.getAttribute("aria-hidden")).toBe("true");
    expect([...select.options].map((o) => o.text)).toEqual(["Wenn Positionen unterschiedliche Steuern haben", "Nie"]);
    fireEvent.change(select, { target: { value: "never" } });
    expect(select.value).toBe("never");
    expect(box.textContent).toBe("Nie");
  });
});
