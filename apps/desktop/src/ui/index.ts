// The UI kit every screen is built from.
export { Button, buttonVariants, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { mergeClasses } from "./cn";
export { Checkbox, Switch } from "./controls";
export { DateInput, useLastAccepted, useYearError, YearRefusal, type DateInputProps } from "./dates";
export { Field, Input, Label, SearchInput, Select, Textarea, WrappingSelect } from "./fields";
export type { SearchInputProps, WrappingSelectProps } from "./fields";
export { useGrowingRows } from "./growing";
export { usePainted } from "./painted";
export { useWidth } from "./width";
export { MoneyInput, type MoneyInputProps } from "./MoneyInput";
export { Badge, Card, EmptyState, LoadingBlock, PageHeader, Spinner, StatCard, Table, Td, Th, Tr } from "./layout";
export { ConfirmDialog, Dialog, Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from "./overlays";
export { SaveBar, type SaveBarProps } from "./SaveBar";
export { Tabs } from "./Tabs";
export { VirtualTableBody } from "./VirtualTableBody";
export {
  amountColumn,
  COLUMN,
  Columns,
  COMPACT_CELLS,
  COMPACT_SLACK,
  dateColumn,
  fitColumn,
  fitListColumns,
  LOOK,
  NAME_LEAST,
  nameColumn,
  statusColumn,
  useColumnFit,
  type ColumnFit,
  type ColumnNeed,
  type TextLook,
} from "./columns";
