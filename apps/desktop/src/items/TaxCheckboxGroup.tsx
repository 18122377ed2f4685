import type { TaxRate } from "../api/taxes";
import { Checkbox } from "../ui";
import { toggleTaxId } from "./itemModel";

export interface TaxCheckboxGroupProps {
  taxes: readonly Pick<TaxRate, "id" | "name">[];
  value: string[];
  onChange: (ids: string[]) => void;
}

/** One checkbox per rate; ids of rates not shown (archived ones) stay in the value untouched. */
export function TaxCheckboxGroup({ taxes, value, onChange }: TaxCheckboxGroupProps) {
  return (
    <div className="flex flex-wrap gap-x-5 gap-y-2">
      {taxes.map((rate) => {
        const id = String(rate.id);
        return (
          <Checkbox key={rate.id} checked={value.includes(id)} onChange={(on) => onChange(toggleTaxId(value, id, on))} label={rate.name} />
        );
      })}
    </div>
  );
}
