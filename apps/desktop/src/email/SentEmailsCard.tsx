// The newest sent (and failed) e-mails of the business, below the SMTP settings. Nothing at all
// is shown until there is a first one, or when the log cannot be read.
import { emailLog } from "../api/email";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { formatTimestamp } from "../shell/format";
import { useCommandQuery } from "../shell/query";
import { Badge, Card, Table, Td, Tr } from "../ui";

/** The card lists this many; the back end keeps more. */
export const SHOWN_LOG_ROWS = 30;

export function SentEmailsCard() {
  const t = useT();
  const { businessId } = useApp();
  const log = useCommandQuery(emailLog, { business_id: businessId });
  const rows = log.data ?? [];
  if (rows.length === 0) return null;

  return (
    <Card title={t("smtp.log", "Sent emails")} padded={false} data-testid="sent-emails">
      <Table className="table-fixed [&_tr:last-child_td]:border-b-0">
        <colgroup>
          <col className="w-[160px]" />
          <col className="w-[26%]" />
          <col />
          <col className="w-[150px]" />
        </colgroup>
        <tbody>
          {rows.slice(0, SHOWN_LOG_ROWS).map((row) => {
            const failure = row.error || "failed";
            return (
              <Tr key={row.id}>
                <Td className="whitespace-nowrap text-muted">{formatTimestamp(row.sent_at)}</Td>
                <Td className="truncate" title={row.to_addr}>
                  {row.to_addr}
                </Td>
                <Td className="truncate text-muted" title={row.subject}>
                  {row.subject}
                </Td>
                <Td align="right">
                  {row.status === "sent" ? (
                    <Badge color="green">{t("smtp.sent", "Sent")}</Badge>
                  ) : (
                    <Badge color="red" className="max-w-full" title={failure}>
                      <span className="truncate">{failure}</span>
                    </Badge>
                  )}
                </Td>
              </Tr>
            );
          })}
        </tbody>
      </Table>
    </Card>
  );
}
