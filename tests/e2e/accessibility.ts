// One accessibility check for every screen the browser suite opens: axe-core over the whole
// page, failing on any serious or critical violation, with what and where in the message.
import AxeBuilder from "@axe-core/playwright";
import { expect, type Page } from "@playwright/test";

const BLOCKING = new Set(["serious", "critical"]);

/** The themes and widths a screen is scanned in: light and dark, wide and narrow. */
export const LOOKS = [
  ["light", 1400],
  ["dark", 1400],
  ["light", 420],
  ["dark", 420],
] as const;
const NODES_SHOWN = 5;

/** Waits for the page's finite animations: a dialog fading in would read as low contrast. */
async function settled(page: Page): Promise<void> {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
}

export async function expectAccessible(page: Page, label: string): Promise<void> {
  await settled(page);
  const { violations } = await new AxeBuilder({ page }).analyze();
  const blocking = violations
    .filter((v) => BLOCKING.has(v.impact ?? ""))
    .map((v) => {
      const nodes = v.nodes
        .slice(0, NODES_SHOWN)
        .map((n) => `    ${n.target.join(" ")}: ${n.failureSummary?.split("\n").slice(1).join(" ")}`);
      const more = v.nodes.length > NODES_SHOWN ? [`    … ${v.nodes.length - NODES_SHOWN} more`] : [];
      return [`${v.impact} ${v.id}: ${v.help}`, ...nodes, ...more].join("\n");
    });
  expect(blocking, `accessibility of ${label}`).toEqual([]);
}
