import { describe, expect, it } from "vitest";
import type { Note } from "../store/records";
import { extractTasks, tasksOf, toggleTaskLine } from "./index";

describe("extractTasks", () => {
  it.each([
    ["open task", "- [ ] 买牛奶", [{ line: 0, done: false, text: "买牛奶" }]],
    ["plus bullet, done", "+ [x] 交房租", [{ line: 0, done: true, text: "交房租" }]],
    ["numbered, capital X", "3) [X] 复习", [{ line: 0, done: true, text: "复习" }]],
    ["empty text", "- [ ]", []],
    ["no space after marker", "-[ ] a", []],
    ["no space after bracket", "- [ ]a", []],
    ["blank text", "- [ ]    ", []],
    ["indented in a nested list", "- a\n  - [ ]  b  ", [{ line: 1, done: false, text: "b" }]],
    ["inside a fenced block", "```\n- [ ] a\n```\n- [x] b", [{ line: 3, done: true, text: "b" }]],
    ["ideographic-space indent", "\u3000- [ ] a", [{ line: 0, done: false, text: "a" }]],
    ["tab-indented fence", "\t~~~\n- [ ] a\n\t~~~", []],
    ["crlf line ends", "- [ ] a\r\n- [x] b\r\n", [{ line: 0, done: false, text: "a" }, { line: 1, done: true, text: "b" }]],
  ])("%s", (_name, content, tasks) => {
    expect(extractTasks(content)).toEqual(tasks);
  });
});

describe("toggleTaskLine", () => {
  it.each([
    ["ticks an open task", "x\n  * [ ] a", { line: 1, done: false, text: "a" }, "x\n  * [x] a"],
    ["unticks a capital X", "- [X] a", { line: 0, done: true, text: "a" }, "- [ ] a"],
    ["keeps a numbered marker and crlf", "12. [ ]\ta\r\nb", { line: 0, done: false, text: "a" }, "12. [x]\ta\r\nb"],
    ["line edited since", "- [ ] b", { line: 0, done: false, text: "a" }, null],
    ["line moved away", "- [ ] a", { line: 3, done: false, text: "a" }, null],
    ["line no longer a task", "a", { line: 0, done: false, text: "a" }, null],
  ])("%s", (_name, content, task, result) => {
    expect(toggleTaskLine(content, task)).toBe(result);
  });
});

describe("tasksOf", () => {
  it("computes once per note record", () => {
    const note = { content: "- [ ] a" } as Note;
    expect(tasksOf(note)).toBe(tasksOf(note));
    expect(tasksOf({ ...note })).not.toBe(tasksOf(note));
  });
});
