// The shared document widgets, re-exported for the customer, item and tax screens.
export { BackLink, DocumentLanguageSelect, kindLabel, MissingRecord, StatusBadge, useStatusLabels } from "../documents/widgets";
