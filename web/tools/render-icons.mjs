// Renders the application icon (web/public/icons/icon.svg) to the PNG sizes the manifest and the
// touch icon need, in Debian's Chromium. Run by hand after changing the icon:
//   node web/tools/render-icons.mjs
import { chromium } from "@playwright/test";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const dir = fileURLToPath(new URL("../public/icons/", import.meta.url));
const svg = readFileSync(`${dir}icon.svg`, "utf8");
const sizes = [
  ["icon-192.png", 192],
  ["icon-512.png", 512],
  ["apple-touch-icon.png", 180],
];

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage();
  for (const [name, size] of sizes) {
    await page.setViewportSize({ width: size, height: size });
    await page.setContent(
      `<style>html,body{margin:0;background:transparent}svg{display:block;width:${size}px;height:${size}px}</style>${svg}`,
    );
    await page.locator("svg").screenshot({ path: `${dir}${name}`, omitBackground: true });
  }
} finally {
  await browser.close();
}
