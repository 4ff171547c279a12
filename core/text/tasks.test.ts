import { describe, expect, it } from "vitest";
import type { Note } from "../model/records";
import { countOpenTasks, extractTasks, tasksOf, toggleTaskLine } from "./index";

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
    [
      "crlf line ends",
      "- [ ] a\r\n- [x] b\r\n",
      [
        { line: 0, done: false, text: "a" },
        { line: 1, done: true, text: "b" },
      ],
    ],
  ])("%s", (_name, content, tasks) => {
    expect(extractTasks(content)).toEqual(tasks);
  });
});

// The scan jumps from box to box and finds fence lines by searching, so these pin down what it
// could get wrong: where a line starts and ends, which lines fence, and what lies between boxes.
describe("extractTasks and countOpenTasks, box by box", () => {
  const open = (line: number, text: string) => ({ line, done: false, text });
  const done = (line: number, text: string) => ({ line, done: true, text });
  it.each([
    ["box after text", "a - [ ] b\n说 [ ] c", []],
    ["marker on the line before", "-\n [ ] a\n1.\n[ ] b", []],
    ["digits after text", "x1. [ ] a", []],
    ["doubled marker", "-- [ ] a", []],
    ["second box on a task line", "- [x] [ ] a\n- [ ] [x] b", [done(0, "[ ] a"), open(1, "[x] b")]],
    ["last line without line feed", "a\n\n- [x] 最后", [done(2, "最后")]],
    ["only a carriage return after the box", "- [ ]\r\n- [ ] b\r", [open(1, "b")]],
    ["ideographic space after the box", "- [ ]\u3000a", [open(0, "a")]],
    ["line separator is no line break", "- [ ] a\u2028- [ ] b", [open(0, "a\u2028- [ ] b")]],
    ["fence never closed", "- [ ] a\n```\n- [ ] b", [open(0, "a")]],
    ["fence on the last line", "- [ ] a\n```", [open(0, "a")]],
    ["backquotes after text open nothing", "a ```\n- [ ] b", [open(1, "b")]],
    ["backquotes in a task's text open nothing", "- [ ] use ```x```\n- [ ] b", [open(0, "use ```x```"), open(1, "b")]],
    ["two tildes then backquotes is no fence", "~~```\n- [ ] a", [open(1, "a")]],
    ["four backquotes toggle once", "````\n- [ ] a\n````\n- [ ] b", [open(3, "b")]],
    ["tildes closed by backquotes", "~~~\n- [ ] a\n```\n- [ ] b", [open(3, "b")]],
    ["fence indented by a carriage return", "\r```\n- [ ] a", []],
    [
      "in and out of fences",
      "```\n```\n- [ ] a\n  ~~~ x\n- [x] b\n[ ]\n~~~\n3. [X] c\n```\n- [ ] d",
      [open(2, "a"), done(7, "c")],
    ],
    ["boxes far apart", `- [ ] a\n${"正文 [链接](x)\n".repeat(50)}- [ ] b`, [open(0, "a"), open(51, "b")]],
  ])("%s", (_name, content, tasks) => {
    expect(extractTasks(content)).toEqual(tasks);
    expect(countOpenTasks(content)).toBe(tasks.filter((t) => !t.done).length);
    // Every task found can be ticked: the scan agrees with the line pattern.
    for (const task of tasks) expect(toggleTaskLine(content, task)).not.toBeNull();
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
