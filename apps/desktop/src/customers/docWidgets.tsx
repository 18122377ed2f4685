// The shared document widgets, re-exported for the customer, item and tax screens.
export {
  BackLink,
  CountrySelect,
  CurrencySelect,
  DocumentLanguageSelect,
  kindLabel,
  MissingRecord,
  MoneyInput,
  StatusBadge,
} from "../documents/widgets";
