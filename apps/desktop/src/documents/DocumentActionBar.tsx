// The document page's header buttons and its menu, as the document's kind and status allow them.
import {
  ArrowRightLeft,
  Ban,
  BellRing,
  Copy,
  Download,
  Ellipsis,
  Mail,
  Pencil,
  Printer,
  ReceiptText,
  Send,
  ThumbsDown,
  ThumbsUp,
  Trash2,
  Undo2,
  Wallet,
} from "lucide-react";
import type { ReactNode } from "react";
import { useT } from "../i18n";
import { navigate } from "../shell/router";
import { Button, Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from "../ui";
import { headerActions, menuActions } from "./actions";
import { asKind } from "./listModel";
import type { DocumentModel } from "./types";
import type { DocumentActions } from "./useDocumentActions";

export interface DocumentActionBarProps {
  doc: DocumentModel;
  actions: DocumentActions;
  onEmail: () => void;
  onReminder: () => void;
  onRecordPayment: () => void;
  onApplyCredit: () => void;
  /** Void and delete ask first; the page holds the question. */
  onConfirm: (what: "void" | "delete") => void;
}

export function DocumentActionBar({ doc, actions, onEmail, onReminder, onRecordPayment, onApplyCredit, onConfirm }: DocumentActionBarProps) {
  const t = useT();
  const kind = asKind(doc.kind);
  const shown = new Set<string>([...headerActions(doc), ...menuActions(doc)]);
  const menu = menuActions(doc);
  const danger = menu.filter((a) => a === "void" || a === "delete");
  const plain = menu.filter((a) => a !== "void" && a !== "delete");

  const menuItems: Record<string, ReactNode> = {
    mark_sent: (
      <MenuItem key="mark_sent" icon={<Send />} onSelect={() => actions.setStatus("sent", t("documents.marked_sent", "Marked as sent"))}>
        {kind === "credit_note" ? t("documents.finalise", "Finalise") : t("documents.mark_sent", "Mark as sent")}
      </MenuItem>
    ),
    send_reminder: (
      <MenuItem key="send_reminder" icon={<BellRing />} onSelect={onReminder}>
        {t("documents.send_reminder", "Send payment reminder")}
      </MenuItem>
    ),
    mark_accepted: (
      <MenuItem key="mark_accepted" icon={<ThumbsUp />} onSelect={() => actions.setStatus("accepted", t("quotes.accepted", "Quote marked accepted"))}>
        {t("quotes.mark_accepted", "Mark accepted")}
      </MenuItem>
    ),
    mark_declined: (
      <MenuItem key="mark_declined" icon={<ThumbsDown />} onSelect={() => actions.setStatus("declined", t("quotes.declined", "Quote marked declined"))}>
        {t("quotes.mark_declined", "Mark declined")}
      </MenuItem>
    ),
    create_credit_note: (
      <MenuItem
        key="create_credit_note"
        icon={<ReceiptText />}
        onSelect={actions.createCreditNote}
      >
        {t("credit_notes.create", "Create credit note")}
      </MenuItem>
    ),
    to_draft: (
      <MenuItem key="to_draft" icon={<Undo2 />} onSelect={() => actions.setStatus("draft", t("documents.reverted", "Moved back to draft"))}>
        {t("documents.to_draft", "Revert to draft")}
      </MenuItem>
    ),
    duplicate: (
      <MenuItem
        key="duplicate"
        icon={<Copy />}
        onSelect={actions.duplicate}
      >
        {t("documents.duplicate", "Duplicate")}
      </MenuItem>
    ),
    void: (
      <MenuItem key="void" danger icon={<Ban />} onSelect={() => onConfirm("void")}>
        {t("documents.void", "Void")}
      </MenuItem>
    ),
    delete: (
      <MenuItem key="delete" danger icon={<Trash2 />} onSelect={() => onConfirm("delete")}>
        {t("common.delete", "Delete")}
      </MenuItem>
    ),
  };

  return (
    <>
      {shown.has("edit") && (
        <Button onClick={() => navigate(`/documents/${doc.id}/edit`)}>
          <Pencil className="size-4" aria-hidden />
          {t("common.edit", "Edit")}
        </Button>
      )}
      <Button onClick={actions.savePdf}>
        <Download className="size-4" aria-hidden />
        PDF
      </Button>
      <Button title={t("documents.print_hint", "Opens the PDF in your viewer for printing")} onClick={actions.print}>
        <Printer className="size-4" aria-hidden />
        {t("documents.print", "Print")}
      </Button>
      {shown.has("email") && (
        <Button onClick={onEmail}>
          <Mail className="size-4" aria-hidden />
          {t("email.button", "Email")}
        </Button>
      )}
      {shown.has("record_payment") && (
        <Button
          variant="primary"
          onClick={onRecordPayment}
        >
          <Wallet className="size-4" aria-hidden />
          {t("payments.record", "Record payment")}
        </Button>
      )}
      {shown.has("convert") && (
        <Button
          variant="primary"
          loading={actions.busy}
          onClick={actions.convert}
        >
          <ArrowRightLeft className="size-4" aria-hidden />
          {t("quotes.convert", "Convert to invoice")}
        </Button>
      )}
      {shown.has("apply_credit") && (
        <Button variant="primary" onClick={onApplyCredit}>
          <ReceiptText className="size-4" aria-hidden />
          {t("credit_notes.apply_short", "Apply credit")}
        </Button>
      )}
      <Menu>
        <MenuTrigger asChild>
          <Button size="icon" aria-label={t("common.more_actions", "More actions")} title={t("common.more_actions", "More actions")} data-testid="document-menu">
            <Ellipsis className="size-4" />
          </Button>
        </MenuTrigger>
        <MenuContent>
          {plain.map((a) => menuItems[a])}
          {danger.length > 0 && <MenuSeparator />}
          {danger.map((a) => menuItems[a])}
        </MenuContent>
      </Menu>
    </>
  );
}
