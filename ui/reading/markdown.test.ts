import { describe, expect, it } from "vitest";
import { markdown } from "./markdown";
import { previewTaskLines } from "./preview-tasks";

// The renderer's rules, before sanitising: what each kind of Markdown becomes.
const RENDERED: readonly (readonly [string, string, string])[] = [
  ["a single line break is a hard break", "一\n二", "<p>一<br>\n二</p>"],
  ["inline raw HTML is text", "<b>x</b>", "<p>&lt;b&gt;x&lt;/b&gt;</p>"],
  ["block raw HTML is text", '<div class="a">\nx\n</div>', "&lt;div class=&quot;a&quot;&gt;\nx\n&lt;/div&gt;"],
  ["an HTML comment is text", "<!-- x -->", "&lt;!-- x --&gt;"],
  [
    "an image is a label with its address",
    "![cat](attachments/abc.jpg)",
    '<p><span class="md-image" title="attachments/abc.jpg">cat</span></p>',
  ],
  ["an image without words says 图片", "![](x.jpg)", '<p><span class="md-image" title="x.jpg">图片</span></p>'],
  [
    "an image's words and address are escaped",
    '![<i>&"](a"b.jpg)',
    '<p><span class="md-image" title="a%22b.jpg">&lt;i&gt;&amp;&quot;</span></p>',
  ],
  ["strikethrough", "~~旧~~", "<p><s>旧</s></p>"],
  [
    "a bare address is a link",
    "见 https://a.invalid/x",
    '<p>见 <a href="https://a.invalid/x">https://a.invalid/x</a></p>',
  ],
  ["a table keeps its alignment as a class", "| a | b |\n| :-: | --: |\n| 1 | 2 |", '<th class="align-center">a</th>'],
  [
    "an open and a done box",
    "- [ ] a\n- [x] b",
    '<li class="task-item"><input type="checkbox" class="task-box" disabled>a</li>\n<li class="task-item is-done"><input type="checkbox" class="task-box" disabled checked>b</li>',
  ],
  ["an empty task is a box", "- [ ]", '<li class="task-item"><input type="checkbox" class="task-box" disabled></li>'],
  ["a box needs white space after it", "- [ ]a", "<li>[ ]a</li>"],
  ["a box only at the start of an item", "- a [ ] b", "<li>a [ ] b</li>"],
  ["a box mark outside a list is text", "[ ] a", "<p>[ ] a</p>"],
  ["a fenced task is code", "```\n- [ ] x\n```", "<pre><code>- [ ] x\n</code></pre>"],
  [
    "a nested task is a box",
    "- a\n  - [X] b",
    '<li class="task-item is-done"><input type="checkbox" class="task-box" disabled checked>b</li>',
  ],
];

describe("the preview's Markdown renderer", () => {
  it.each(RENDERED)("%s", (_what, input, html) => {
    expect(markdown.render(input)).toContain(html);
  });
});

describe("previewTaskLines", () => {
  const CASES: readonly (readonly [string, string, number, number[] | null])[] = [
    ["three tasks", "- [ ] a\n* [x] b\n1. [X] c", 3, [0, 1, 2]],
    ["no space after the box still counts, and an empty text", "- [ ]a\n+ [ ]", 2, [0, 1]],
    ["fenced tasks are skipped", "- [ ] a\n```\n- [ ] x\n```\n~~~\n- [ ] y\n~~~\n- [ ] b", 2, [0, 7]],
    ["indented and ordered with a parenthesis", "  - [ ] a\n3) [x] b", 2, [0, 1]],
    ["not a task: no list mark, no space after the mark", "[ ] a\n-[ ] b\n- [y] c", 0, []],
    ["more lines than boxes: an indented code block hides a box", "- [ ] a\n\n    - [ ] code", 1, null],
    ["fewer lines than boxes", "- [ ] a", 2, null],
  ];
  it.each(CASES)("%s", (_what, text, boxes, lines) => {
    expect(previewTaskLines(text, boxes)).toEqual(lines);
  });
});
