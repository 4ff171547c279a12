// The Markdown renderer of the preview: GitHub-flavoured (tables, strikethrough, autolinks, task
// boxes), a single line break is a hard break, raw HTML comes out as text and images as labels.

import MarkdownIt from "markdown-it";

/** The label of an image written without alternative text. */
export const IMAGE_FALLBACK_LABEL = "图片";
/** "[ ]", "[x]" or "[X]" opening a list item, then white space or nothing. */
const TASK_MARK = /^\[([ xX])\](?=\s|$)/;

// `html` on, so raw HTML reaches the two rules below and is shown as written.
export const markdown = new MarkdownIt({ html: true, linkify: true, breaks: true });
const escape = markdown.utils.escapeHtml;

markdown.renderer.rules.html_block = (tokens, i) => escape(tokens[i].content);
markdown.renderer.rules.html_inline = (tokens, i) => escape(tokens[i].content);
markdown.renderer.rules.image = (tokens, i, options, env, self) => {
  const t = tokens[i];
  const alt = self.renderInlineAsText(t.children ?? [], options, env) || IMAGE_FALLBACK_LABEL;
  return `<span class="md-image" title="${escape(String(t.attrGet("src") ?? ""))}">${escape(alt)}</span>`;
};
markdown.renderer.rules.task_box = (tokens, i) =>
  `<input type="checkbox" class="task-box" disabled${tokens[i].meta?.done ? " checked" : ""}>`;

// A list item whose first paragraph starts with a box mark gets a box in place of the mark.
markdown.core.ruler.after("inline", "task_boxes", (state) => {
  const tokens = state.tokens;
  for (let i = 2; i < tokens.length; i++) {
    if (
      tokens[i].type !== "inline" ||
      tokens[i - 1].type !== "paragraph_open" ||
      tokens[i - 2].type !== "list_item_open"
    )
      continue;
    const first = tokens[i].children?.[0];
    const m = first?.type === "text" ? TASK_MARK.exec(first.content) : null;
    if (!first || !m) continue;
    const done = m[1] !== " ";
    first.content = first.content.slice(m[0].length).replace(/^\s+/, "");
    const box = new state.Token("task_box", "input", 0);
    box.meta = { done };
    tokens[i].children?.unshift(box);
    tokens[i - 2].attrJoin("class", done ? "task-item is-done" : "task-item");
  }
  return true;
});

// Column alignment arrives as a style attribute, which the sanitiser removes: a class keeps it.
markdown.core.ruler.push("cell_alignment", (state) => {
  for (const t of state.tokens) {
    if (t.type !== "th_open" && t.type !== "td_open") continue;
    const m = /^text-align:(left|center|right)$/.exec(String(t.attrGet("style") ?? ""));
    if (!m) continue;
    t.attrs = (t.attrs ?? []).filter(([name]) => name !== "style");
    t.attrJoin("class", `align-${m[1]}`);
  }
  return true;
});
