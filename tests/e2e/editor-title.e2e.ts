// The title field's length limit: what does not fit is left out, and the user is told so.
import { expect, test } from "@playwright/test";
import { openWorkspace, seed } from "./workspace-helpers";

const MAX = 200;
const CUT = `标题最多 ${MAX} 个字，多出来的部分没有加上`;

test("a title pasted or typed past 200 characters is cut, and the user is told", async ({ page, context }) => {
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await page.setViewportSize({ width: 1400, height: 800 });
  await openWorkspace(page, "#/all");
  await seed(page, [{ id: "note-title", title: "", content: "正文", age: 1 }]);
  await page.goto("/#/all/n/note-title");
  const title = page.getByRole("textbox", { name: "标题" });
  const toasts = page.getByRole("status");

  // A paste that fits says nothing.
  await page.evaluate((t) => navigator.clipboard.writeText(t), "周".repeat(MAX - 5));
  await title.click();
  await title.press("Control+V");
  await expect(title).toHaveValue("周".repeat(MAX - 5));
  await expect(toasts).not.toContainText(CUT);

  // One that runs past the limit keeps what fits and says so; the stored title is the one shown.
  await page.evaluate((t) => navigator.clipboard.writeText(t), "报告草稿汇总");
  await title.press("Control+V");
  const kept = "周".repeat(MAX - 5) + "报告草稿汇";
  await expect(title).toHaveValue(kept);
  await expect(toasts).toContainText(CUT);
  await title.press("Control+S");
  await expect(page.locator(".list-region .card-title-text").first()).toHaveText(kept);
});
