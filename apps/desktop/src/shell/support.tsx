// The support contact: deployment values of the build, overridable through Vite's environment.
import { Mail } from "lucide-react";
import { openUrl } from "../api/app";
import { useT } from "../i18n";
import { Button, Card } from "../ui";
import { invokeCommand } from "./bridge";

const env = import.meta.env;
export const SUPPORT_EMAIL: string = env.VITE_SUPPORT_EMAIL || "support@tallyvane.app";
export const SUPPORT_CHAT_NUMBER: string = env.VITE_SUPPORT_CHAT_NUMBER || "15550100123";
export const SUPPORT_CHAT_DISPLAY: string = env.VITE_SUPPORT_CHAT_DISPLAY || "+1 555 010 0123";

export function chatUrl(message: string): string {
  return `https://wa.me/${SUPPORT_CHAT_NUMBER}?text=${encodeURIComponent(message)}`;
}

export function mailUrl(): string {
  return `mailto:${SUPPORT_EMAIL}?subject=Tallyvane%20support`;
}

// A failure is left to the page's global handler on purpose.
export function useSupportLinks() {
  const t = useT();
  return {
    chat: () => invokeCommand(openUrl.name, { url: chatUrl(t("support.message", "Hi! I have a question about Tallyvane.")) }),
    email: () => invokeCommand(openUrl.name, { url: mailUrl() }),
  };
}

export function ChatIcon({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 24 24" className={className} fill="currentColor" aria-hidden>
      <path d="M12 2a10 10 0 0 0-8.6 15.1L2 22l5-1.3A10 10 0 1 0 12 2Zm0 18.2a8.2 8.2 0 0 1-4.2-1.2l-.3-.2-3 .8.8-2.9-.2-.3A8.2 8.2 0 1 1 12 20.2Zm4.5-6.1c-.2-.1-1.5-.7-1.7-.8-.2-.1-.4-.1-.6.1l-.8 1c-.1.2-.3.2-.5.1a6.7 6.7 0 0 1-3.3-2.9c-.3-.4.3-.4.7-1.3.1-.2 0-.3 0-.4l-.8-1.8c-.2-.5-.4-.4-.6-.4h-.5a1 1 0 0 0-.7.3 3 3 0 0 0-.9 2.2 5.2 5.2 0 0 0 1.1 2.8 11.9 11.9 0 0 0 4.6 4c1.7.7 2.4.8 3.2.7.5-.1 1.5-.6 1.8-1.2.2-.6.2-1.1.1-1.2l-.1-.2Z" />
    </svg>
  );
}

export function SupportChatButton() {
  const t = useT();
  const { chat } = useSupportLinks();
  const label = t("support.whatsapp", "Chat on WhatsApp");
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={() => void chat()}
      className="fixed right-5 bottom-5 z-40 flex size-11 items-center justify-center rounded-full bg-[#25D366] text-white shadow-lg transition hover:-translate-y-0.5 hover:bg-[#1ebe5a]"
    >
      <ChatIcon className="size-6" />
    </button>
  );
}

export function SupportCard() {
  const t = useT();
  const { chat, email } = useSupportLinks();
  return (
    <Card title={t("support.title", "Help & support")}>
      <p className="text-[13px] text-muted">
        {t("support.desc", "Questions, bugs or feature requests? Get in touch — we usually reply within a day.")}
      </p>
      <div className="mt-3 flex flex-wrap gap-2">
        <Button className="border-0 bg-[#25D366] text-white hover:bg-[#1ebe5a]" onClick={() => void chat()}>
          <ChatIcon className="size-4" />
          {t("support.whatsapp", "Chat on WhatsApp")} · {SUPPORT_CHAT_DISPLAY}
        </Button>
        <Button onClick={() => void email()}>
          <Mail className="size-4" />
          {SUPPORT_EMAIL}
        </Button>
      </div>
    </Card>
  );
}
