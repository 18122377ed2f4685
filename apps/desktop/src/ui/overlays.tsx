import * as RadixDialog from "@radix-ui/react-dialog";
import * as RadixMenu from "@radix-ui/react-dropdown-menu";
import { X } from "lucide-react";
import { useRef, type FormEvent, type ReactNode } from "react";
import { useT } from "../i18n";
import { Button } from "./Button";
import { mergeClasses } from "./cn";

const dialogWidths = { sm: "max-w-[448px]", md: "max-w-[576px]", lg: "max-w-[768px]", xl: "max-w-[1024px]" };

export interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  size?: keyof typeof dialogWidths;
  className?: string;
  children?: ReactNode;
  /** Makes the body and footer one form: Enter in a field submits it (through the footer's
   *  submit button, so a disabled one submits nothing). */
  onSubmit?: () => void;
}

/**
 * The control that focus goes back to when a dialog closes: the element focused when it opened,
 * or, when that sat in a menu or popover that has closed since, the button that opened the menu.
 */
function openerOf(el: Element | null): HTMLElement | null {
  for (let node = el; node; node = node.parentElement) {
    if (node.id) {
      const owner = document.querySelector<HTMLElement>(`[aria-controls="${node.id.replace(/["\\]/g, "\\$&")}"]`);
      if (owner) return owner;
    }
  }
  return el instanceof HTMLElement && el !== document.body ? el : null;
}

export function Dialog({ open, onOpenChange, title, description, footer, size = "md", className, children, onSubmit }: DialogProps) {
  const t = useT();
  // Read while rendering the opening, before the dialog takes the focus.
  const opener = useRef<HTMLElement | null>(null);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) opener.current = openerOf(document.activeElement);
  wasOpen.current = open;
  const body = (
    <>
      <div className="min-h-0 flex-1 overflow-y-auto px-5 pb-4">{children}</div>
      {footer != null && <div className="flex justify-end gap-2 border-t border-app px-5 py-3">{footer}</div>}
    </>
  );
  return (
    <RadixDialog.Root open={open} onOpenChange={onOpenChange}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="fixed inset-0 z-50 bg-black/40 backdrop-blur-[1px]" />
        <RadixDialog.Content
          className={mergeClasses(
            "surface fixed top-1/2 left-1/2 z-50 flex max-h-[88vh] w-[calc(100vw-32px)] -translate-x-1/2 -translate-y-1/2 flex-col rounded-2xl border border-app shadow-xl outline-none",
            dialogWidths[size],
            className,
          )}
          onCloseAutoFocus={(e) => {
            const back = opener.current;
            if (back?.isConnected) {
              e.preventDefault();
              back.focus();
            }
          }}
        >
          <div className="flex items-start justify-between gap-3 px-5 pt-4 pb-3">
            <div className="min-w-0">
              <RadixDialog.Title className="text-[15px] font-semibold">{title}</RadixDialog.Title>
              {/* Without a description the title is read out as one. */}
              <RadixDialog.Description className={description != null ? "mt-1 text-[13px] text-muted" : "sr-only"}>
                {description ?? title}
              </RadixDialog.Description>
            </div>
            <RadixDialog.Close className="rounded-md p-1 text-muted hover:bg-surface-2" aria-label={t("common.close", "Close")}>
              <X className="size-4" />
            </RadixDialog.Close>
          </div>
          {onSubmit ? (
            <form
              className="flex min-h-0 flex-1 flex-col"
              onSubmit={(e: FormEvent) => {
                e.preventDefault();
                onSubmit();
              }}
            >
              {body}
            </form>
          ) : (
            body
          )}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  confirmLabel: ReactNode;
  cancelLabel?: ReactNode;
  danger?: boolean;
  loading?: boolean;
  onConfirm: () => void;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const t = useT();
  const { open, onOpenChange, title, description, confirmLabel, cancelLabel, danger, loading, onConfirm } = props;
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={title}
      size="sm"
      footer={
        <>
          <Button onClick={() => onOpenChange(false)}>{cancelLabel ?? t("common.cancel", "Cancel")}</Button>
          <Button variant={danger ? "danger" : "primary"} loading={loading} onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </>
      }
    >
      {description != null && <p className="text-[13px] text-muted">{description}</p>}
    </Dialog>
  );
}

export const Menu = RadixMenu.Root;
export const MenuTrigger = RadixMenu.Trigger;

export function MenuContent({ align = "end", className, children }: { align?: "start" | "center" | "end"; className?: string; children: ReactNode }) {
  return (
    <RadixMenu.Portal>
      <RadixMenu.Content
        align={align}
        sideOffset={4}
        className={mergeClasses("surface z-50 min-w-[190px] rounded-xl border border-app p-1 shadow-lg", className)}
      >
        {children}
      </RadixMenu.Content>
    </RadixMenu.Portal>
  );
}

export interface MenuItemProps {
  onSelect?: () => void;
  icon?: ReactNode;
  danger?: boolean;
  disabled?: boolean;
  className?: string;
  children: ReactNode;
}

export function MenuItem({ onSelect, icon, danger, disabled, className, children }: MenuItemProps) {
  return (
    <RadixMenu.Item
      onSelect={onSelect}
      disabled={disabled}
      className={mergeClasses(
        "flex cursor-default items-center gap-2 rounded-lg px-2 py-1.5 text-[13px] outline-none select-none data-[highlighted]:bg-surface-2 data-[disabled]:opacity-40",
        danger && "text-danger",
        className,
      )}
    >
      {icon != null && <span className={mergeClasses("flex size-3.5 items-center justify-center [&_svg]:size-3.5", !danger && "text-muted")}>{icon}</span>}
      {children}
    </RadixMenu.Item>
  );
}

export function MenuSeparator() {
  return <RadixMenu.Separator className="my-1 h-px bg-border" />;
}
