// Note actions from the list: trash with undo, the filter, multi-selection and the to-do view.
import { expect, test, type Page } from "@playwright/test";
import { TODO_RESORT_PAUSE_MS } from "../../ui/workspace/todo-view";
import { cardTitles, noteContent, openWorkspace, seed } from "./workspace-helpers";

const notes = [
  { id: "n-plan", title: "Plan", content: "plan the garden #work", age: 1 },
  { id: "n-budget", title: "预算", content: "the plan for money #work", age: 2 },
  { id: "n-trip", title: "旅行", content: "去海边 #home", age: 3 },
  { id: "n-todo", title: "待办清单", content: "- [ ] 买牛奶\n- [x] 交房租\n\n```\n- [ ] 代码里的不算\n```", age: 4 },
];

test.beforeEach(async ({ page }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await openWorkspace(page, "#/all");
  await seed(page, notes);
});

test("trashing notes offers undo, which brings back exactly those notes", async ({ page }) => {
  await page.locator('[data-note-id="n-trip"]').click({ button: "right" });
  await page.getByRole("menuitem", { name: "移到回收站" }).click();
  await expect(page.getByRole("status")).toContainText("已把笔记移到回收站");
  await expect(page.locator('[data-note-id="n-trip"]')).toHaveCount(0);
  await page.getByRole("status").getByRole("button", { name: "撤销" }).click();
  await expect(page.locator('[data-note-id="n-trip"]')).toBeVisible();

  // Three at once, through the bulk bar.
  await page.locator('[data-note-id="n-plan"]').click({ button: "right" });
  await page.getByRole("menuitem", { name: "多选" }).click();
  await page.locator('[data-note-id="n-budget"]').click();
  await page.locator('[data-note-id="n-trip"]').click();
  const bar = page.getByRole("toolbar", { name: "批量操作" });
  await expect(bar.getByRole("button", { name: "已选 3" })).toBeVisible();
  await bar.getByRole("button", { name: "移到回收站" }).click();
  await expect(page.getByRole("status")).toContainText("已把3 篇笔记移到回收站");
  await expect(bar).toHaveCount(0);
  await expect(cardTitles(page)).toHaveText(["欢迎使用Tamblor", "待办清单"]);

  await page
    .locator(".sidebar")
    .getByRole("button", { name: /^回收站/ })
    .click();
  await expect(page.locator(".pane-subtitle")).toHaveText("3 项 · 30 天后自动清除");
  await expect(page.locator(".card-time").first()).toHaveText("30 天后永久删除");
  await page.getByRole("status").getByRole("button", { name: "撤销" }).click();
  await expect(page.getByText("回收站是空的")).toBeVisible();
});

test("the filter matches words and tags, highlights them and keeps selection to what is listed", async ({ page }) => {
  const filter = page.getByRole("searchbox", { name: "筛选当前列表" });
  await filter.fill("#work plan");
  await expect(cardTitles(page)).toHaveText(["Plan", "预算"]);
  await expect(page.locator(".pane-subtitle")).toHaveText("找到 2 篇");
  await expect(page.locator('[data-note-id="n-budget"] mark.hit').first()).toHaveText("plan");

  await filter.fill("没有这个词");
  await expect(page.getByText("没有找到「没有这个词」")).toBeVisible();
  await filter.press("Escape");
  await expect(filter).toHaveValue("");

  // Select all, then narrow the filter: ids no longer listed leave the selection.
  await page.locator('[data-note-id="n-plan"]').click({ button: "right" });
  await page.getByRole("menuitem", { name: "多选" }).click();
  const bar = page.getByRole("toolbar", { name: "批量操作" });
  await bar.getByRole("button", { name: "已选 1" }).click();
  await expect(bar.getByRole("button", { name: "已选 5" })).toBeVisible();
  await filter.fill("#home");
  await expect(bar.getByRole("button", { name: "已选 1" })).toBeVisible();
  await bar.getByRole("button", { name: "已选 1" }).click();
  await expect(bar.getByRole("button", { name: "已选 0" })).toBeVisible();
  await expect(bar.getByRole("button", { name: "移到回收站" })).toBeDisabled();
  await page.locator('[data-note-id="n-trip"]').press("Escape");
  await expect(bar).toHaveCount(0);
});

test("the to-do view ticks a task in its note", async ({ page }) => {
  await page.locator(".sidebar").getByRole("button", { name: /^待办/ }).click();
  await expect(page.locator(".pane-subtitle")).toHaveText("3 项未完成 · 1 项已完成");
  await expect(page.getByText("代码里的不算")).toHaveCount(0);
  const row = page.locator(".todo-row", { hasText: "买牛奶" });
  await row.getByRole("checkbox", { name: "标为已完成" }).click();
  await expect(page.locator(".pane-subtitle")).toHaveText("2 项未完成 · 2 项已完成");
  // The ticked row stays where it was while the user works here; done tasks are hidden again
  // once the view is left.
  await expect(page.locator(".todo-row.is-done", { hasText: "买牛奶" })).toBeVisible();
  await page
    .locator(".sidebar")
    .getByRole("button", { name: /^全部笔记/ })
    .click();
  await page.locator(".sidebar").getByRole("button", { name: /^待办/ }).click();
  await expect(page.locator(".todo-row", { hasText: "买牛奶" })).toHaveCount(0);
  await page.getByRole("button", { name: "显示已完成" }).click();
  await expect(page.locator(".todo-row.is-done", { hasText: "买牛奶" })).toBeVisible();
  await expect.poll(() => noteContent(page, "n-todo")).toContain("- [x] 买牛奶\n- [x] 交房租");
  await page.locator(".todo-note", { hasText: "待办清单" }).click();
  await expect(page).toHaveURL(/#\/todo\/n\/n-todo$/);
});

test.describe("the to-do view keeps its rows under the pointer", () => {
  const more = [
    { id: "n-jia", title: "甲", content: "- [ ] 甲一\n- [ ] 甲二", age: 5 },
    { id: "n-yi", title: "乙", content: "- [ ] 乙一", age: 6 },
    { id: "n-bing", title: "丙", content: "- [ ] 丙一\n- [ ] 丙二", age: 7 },
  ];
  const groupTitles = (page: Page) => page.locator(".todo-note-title");
  const before = ["欢迎使用Tamblor", "待办清单", "甲", "乙", "丙"];

  test("two clicks on one spot tick and untick one task; the list sorts again once left", async ({ page }) => {
    await seed(page, [...notes, ...more]);
    await page.goto("/#/todo");
    await expect(groupTitles(page)).toHaveText(before);
    const box = await page.locator(".todo-row", { hasText: "乙一" }).getByRole("checkbox").boundingBox();
    if (!box) throw new Error("no box");
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await expect.poll(() => noteContent(page, "n-yi")).toBe("- [x] 乙一");
    await expect(groupTitles(page)).toHaveText(before);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await expect.poll(() => noteContent(page, "n-yi")).toBe("- [ ] 乙一");
    expect(await noteContent(page, "n-bing")).toBe("- [ ] 丙一\n- [ ] 丙二");

    // A tick offers its undo, which puts the box back.
    await page.locator(".todo-row", { hasText: "甲一" }).getByRole("checkbox", { name: "标为已完成" }).click();
    await expect.poll(() => noteContent(page, "n-jia")).toBe("- [x] 甲一\n- [ ] 甲二");
    await page.getByRole("status").getByRole("button", { name: "撤销" }).click();
    await expect.poll(() => noteContent(page, "n-jia")).toBe("- [ ] 甲一\n- [ ] 甲二");
    await expect(page.locator(".todo-row", { hasText: "甲一" }).getByRole("checkbox")).toHaveAttribute(
      "aria-checked",
      "false",
    );
    await expect(groupTitles(page)).toHaveText(before);

    await page
      .locator(".sidebar")
      .getByRole("button", { name: /^全部笔记/ })
      .click();
    await page.locator(".sidebar").getByRole("button", { name: /^待办/ }).click();
    await expect(groupTitles(page)).toHaveText(["甲", "乙", "欢迎使用Tamblor", "待办清单", "丙"]);
  });

  test("after a pause away from the view it sorts again", async ({ page }) => {
    await page.clock.install();
    await seed(page, [...notes, ...more]);
    await page.goto("/#/todo");
    await page.locator(".todo-row", { hasText: "丙一" }).getByRole("checkbox").click();
    await expect.poll(() => noteContent(page, "n-bing")).toBe("- [x] 丙一\n- [ ] 丙二");
    await page.locator(".sidebar").hover();
    await page.clock.runFor(TODO_RESORT_PAUSE_MS - 100);
    await expect(groupTitles(page)).toHaveText(before);
    await page.clock.runFor(100);
    await expect(groupTitles(page)).toHaveText(["丙", "欢迎使用Tamblor", "待办清单", "甲", "乙"]);
  });
});

test("a long press selects the note, and the lifting click does not also open it", async ({ page }) => {
  await page.goto("/#/tag/work");
  await expect(page).toHaveURL(/#\/tag\/work\/n\/n-plan$/); // the newest opens by itself
  const card = page.locator('[data-note-id="n-budget"]');
  const url = page.url();
  await card.dispatchEvent("pointerdown", { pointerType: "touch", clientX: 100, clientY: 200, isPrimary: true });
  await page.waitForTimeout(650);
  await card.dispatchEvent("pointerup", { pointerType: "touch", clientX: 100, clientY: 200, isPrimary: true });
  await card.dispatchEvent("click");
  const bar = page.getByRole("toolbar", { name: "批量操作" });
  await expect(bar.getByRole("button", { name: "已选 1" })).toBeVisible();
  await expect(card).toHaveClass(/is-checked/);
  expect(page.url()).toBe(url);
  // A short touch is an ordinary click again.
  await card.dispatchEvent("click");
  await expect(bar.getByRole("button", { name: "已选 0" })).toBeVisible();
});

test("a list chosen before the first screen settles keeps its own newest note", async ({ page }) => {
  // With the page's timers held, most of the first screen's effects wait, so the frame has not
  // yet followed the route when the user moves to a tag; the all-notes list still on screen must
  // not open its own newest note over the tag.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.reload();
  await expect(page.locator('[data-note-id="n-plan"]')).toBeVisible();
  await page.goto("/#/tag/work");
  await page.clock.resume();
  await expect(page).toHaveURL(/#\/tag\/work\/n\/n-plan$/);
  await expect(page.locator(".pane-title")).toHaveText("#work");
});
