import { useTranslation } from "react-i18next";
import { setAppSetting } from "../api/settings";
import { LANGUAGES, useT } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation } from "../shell/mutation";
import { SupportCard } from "../shell/support";
import { checkForUpdates } from "../shell/updates";
import { Button, Card, Field, Select, Switch } from "../ui";

export function PreferencesTab() {
  const t = useT();
  const { i18n } = useTranslation();
  const { boot } = useApp();
  const settings = boot.app_settings;
  const store = useCommandMutation(setAppSetting, { refresh: "context" });
  const write = (key: string, value: unknown) => store.mutate({ key, value });

  const language = typeof settings.ui_language === "string" && settings.ui_language !== "" ? settings.ui_language : i18n.language;
  const appearance = typeof settings.appearance === "string" && settings.appearance !== "" ? settings.appearance : "system";

  return (
    <div className="flex flex-col gap-4">
      <Card title={t("prefs.appearance", "Appearance & language")}>
        <div className="grid grid-cols-2 gap-4">
          <Field label={t("onboarding.language", "App language")} hint={t("prefs.language_hint", "PDF language is set per customer.")}>
            <Select id="prefs-language" value={language} onChange={(e) => write("ui_language", e.target.value)}>
              {LANGUAGES.map((l) => (
                <option key={l.code} value={l.code}>
                  {l.name}
                </option>
              ))}
            </Select>
          </Field>
          <Field label={t("prefs.theme", "Theme")}>
            <Select id="prefs-theme" value={appearance} onChange={(e) => write("appearance", e.target.value)}>
              <option value="system">{t("prefs.system", "Match system")}</option>
              <option value="light">{t("prefs.light", "Light")}</option>
              <option value="dark">{t("prefs.dark", "Dark")}</option>
            </Select>
          </Field>
        </div>
      </Card>
      <Card title={t("prefs.updates", "Updates")}>
        <Switch
          checked={settings.auto_update_check === true}
          onCheckedChange={(on) => write("auto_update_check", on)}
          label={t("prefs.auto_update", "Check for updates automatically")}
          description={t(
            "prefs.auto_update_desc",
            "Off by default. When on, Tallyvane looks for a new version on its release site each time it starts. No data about you is sent.",
          )}
        />
        <div className="mt-3 flex items-center justify-between border-t border-app pt-3">
          <span className="text-[13px] text-muted">{t("prefs.version", "Version {{v}}", { v: boot.version })}</span>
          <Button size="sm" onClick={() => void checkForUpdates(true)}>
            {t("prefs.check_now", "Check now")}
          </Button>
        </div>
      </Card>
      <SupportCard />
      <Card title={t("prefs.privacy", "Privacy")}>
        <p className="text-[13px] text-muted">
          {t(
            "prefs.privacy_desc",
            "Tallyvane stores everything on this computer. It connects to the internet only to send email through your own mail server and, if you turn it on, to check for updates.",
          )}
        </p>
      </Card>
    </div>
  );
}
