// The preview's renderer against hostile notes, in the real browser: payloads from public
// filter-evasion lists, written as Markdown and as raw HTML straight into the sanitising stage
// (which must hold even if the renderer let HTML through). Each output goes live into the page;
// nothing may run, and only the marks the preview draws may survive.
import { expect, test, type Page } from "@playwright/test";

const B64_SCRIPT = "PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==";

/** Cheat-sheet payloads as raw HTML: tags, handlers, addresses in every spelling, SVG, MathML, … */
const HTML_PAYLOADS = [
  "<script>alert(1)</script>",
  "<SCRIPT SRC=//x.invalid/xss.js></SCRIPT>",
  '<SCRIPT/XSS SRC="//x.invalid/xss.js"></SCRIPT>',
  "<<SCRIPT>alert(1);//\\<</SCRIPT>",
  "</TITLE><SCRIPT>alert(1);</SCRIPT>",
  '<IMG SRC="javascript:alert(1);">',
  "<IMG SRC=JaVaScRiPt:alert(1)>",
  "<IMG SRC=`javascript:alert(1)`>",
  '<IMG """><SCRIPT>alert(1)</SCRIPT>">',
  '<IMG SRC=# onmouseover="alert(1)">',
  '<IMG SRC=/ onerror="alert(1)"></img>',
  '<img src=x onerror="&#0000106&#0000097&#0000118&#0000097&#0000115&#0000099&#0000114&#0000105&#0000112&#0000116&#0000058&#0000097&#0000108&#0000101&#0000114&#0000116&#0000040&#0000049&#0000041">',
  "<IMG SRC=&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;&#97;&#108;&#101;&#114;&#116;&#40;&#49;&#41;>",
  "<IMG SRC=&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A&#x61&#x6C&#x65&#x72&#x74&#x28&#x31&#x29>",
  '<IMG SRC="jav\tascript:alert(1);">',
  '<IMG SRC="jav&#x09;ascript:alert(1);">',
  '<IMG SRC="jav&#x0A;ascript:alert(1);">',
  '<IMG SRC=" &#14;  javascript:alert(1);">',
  "<img src=x:alert(alt) onerror=eval(src) alt=0>",
  '<INPUT TYPE="IMAGE" SRC="javascript:alert(1);">',
  "<BODY onload!#$%&()*~+-_.,:;?@[/|\\]^`=alert(1)>",
  '<BODY BACKGROUND="javascript:alert(1)">',
  '<TABLE BACKGROUND="javascript:alert(1)"><TD BACKGROUND="javascript:alert(1)">x</TD></TABLE>',
  '<a href="javascript:alert(1)">x</a>',
  '<a href="JaVaScRiPt:alert(1)">x</a>',
  '<a href=" javascript:alert(1)">x</a>',
  '<a href="java&#x09;script:alert(1)">x</a>',
  '<a href="java\nscript:alert(1)">x</a>',
  '<a href="&#106;avascript:alert(1)">x</a>',
  '<a href="&#x6A;avascript&#x3A;alert(1)">x</a>',
  '<a href="javascript&colon;alert(1)">x</a>',
  '<a href="\u0001javascript:alert(1)">x</a>',
  `<a href="data:text/html;base64,${B64_SCRIPT}">x</a>`,
  '<a href="DATA:text/html,<script>alert(1)</script>">x</a>',
  '<a href="vbscript:msgbox(1)">x</a>',
  '<a href="VbScRiPt:msgbox(1)">x</a>',
  '<a href="#" onclick="alert(1)">x</a>',
  '<a href="tb://note/abcdefgh" onclick="alert(1)">x</a>',
  "<div onmouseover=alert(1)>x</div>",
  "<details open ontoggle=alert(1)>x</details>",
  "<x onclick=alert(1)>x</x>",
  "<marquee onstart=alert(1)>x</marquee>",
  "<svg/onload=alert(1)>",
  "<svg><script>alert(1)</script></svg>",
  '<svg><a xlink:href="javascript:alert(1)"><text x="20" y="20">x</text></a></svg>',
  "<svg><animate onbegin=alert(1) attributeName=x dur=1s>",
  '<svg><set attributeName="href" to="javascript:alert(1)"/></svg>',
  '<svg><foreignObject><iframe srcdoc="<script>alert(1)</script>"></iframe></foreignObject></svg>',
  "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
  '<math><maction actiontype="statusline" xlink:href="javascript:alert(1)">x</maction></math>',
  "<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>",
  '<math href="javascript:alert(1)">x</math>',
  '<noscript><p title="</noscript><img src=x onerror=alert(1)>">',
  "<template><script>alert(1)</script></template>",
  '<STYLE>li {list-style-image: url("javascript:alert(1)");}</STYLE><UL><LI>x</br>',
  '<DIV STYLE="background-image: url(javascript:alert(1))">x</DIV>',
  '<DIV STYLE="width: expression(alert(1));">x</DIV>',
  '<IMG STYLE="xss:expr/*XSS*/ession(alert(1))">',
  '<LINK REL="stylesheet" HREF="javascript:alert(1);">',
  '<BASE HREF="javascript:alert(1);//">',
  '<META HTTP-EQUIV="refresh" CONTENT="0;url=javascript:alert(1);">',
  `<META HTTP-EQUIV="refresh" CONTENT="0;url=data:text/html;base64,${B64_SCRIPT}">`,
  '<IFRAME SRC="javascript:alert(1);"></IFRAME>',
  '<iframe srcdoc="&lt;script&gt;alert(1)&lt;/script&gt;"></iframe>',
  "<iframe src=//x.invalid/ <",
  '<FRAMESET><FRAME SRC="javascript:alert(1);"></FRAMESET>',
  '<OBJECT TYPE="text/x-scriptlet" DATA="//x.invalid/s.html"></OBJECT>',
  '<object data="javascript:alert(1)"></object>',
  `<EMBED SRC="data:image/svg+xml;base64,${B64_SCRIPT}">`,
  '<video><source onerror="alert(1)"></video>',
  "<audio src=x onerror=alert(1)>",
  '<form action="javascript:alert(1)"><input type=submit></form>',
  '<form><button formaction="javascript:alert(1)">x</button></form>',
  '<button formaction="javascript:alert(1)">x</button>',
  '<isindex action="javascript:alert(1)" type=image>',
  "<input onfocus=alert(1) autofocus>",
  '<p style="color:red">x</p>',
];

/** The same ideas as Markdown, where the renderer's own link and image syntax carries them. */
const MARKDOWN_PAYLOADS = [
  ...HTML_PAYLOADS,
  "[x](javascript:alert(1))",
  "[x](JAVASCRIPT:alert(1))",
  "[x](  javascript:alert(1))",
  "[x](<javascript:alert(1)>)",
  "[x](<java\tscript:alert(1)>)",
  "[x](&#106;avascript:alert(1))",
  "[x](&#x6A;avascript&#x3A;alert(1))",
  "[x](javascript&colon;alert(1))",
  "[x](java%0Ascript:alert(1))",
  "[x](\u0001javascript:alert(1))",
  `[x](data:text/html;base64,${B64_SCRIPT})`,
  "[x](DATA:text/html,alert(1))",
  "[x](vbscript:msgbox(1))",
  "[x](file:///etc/passwd)",
  "<javascript:alert(1)>",
  "<vbscript:msgbox(1)>",
  "[x]: javascript:alert(1)\n\n[y][x]",
  "![x](javascript:alert(1))",
  '![x"onerror="alert(1)](x)',
  '[x](https://a.invalid "t\\" onmouseover=\\"alert(1)")',
  "[<img src=x onerror=alert(1)>](https://a.invalid)",
  "`<script>alert(1)</script>`",
  "```html\n<script>alert(1)</script>\n```",
  "- [ ] <img src=x onerror=alert(1)>",
  "| <script>alert(1)</script> |\n| --- |\n| <svg/onload=alert(1)> |",
  "#tag<script>alert(1)</script>",
];

/** What the preview itself draws from Markdown: nothing else may appear in its output. */
const MARKDOWN_ELEMENTS = new Set(
  "p br h1 h2 h3 h4 h5 h6 strong em s code pre blockquote ul ol li a table thead tbody tr th td hr input span".split(
    " ",
  ),
);
const MARKDOWN_ATTRIBUTES = new Set(
  "href title class data-note-id data-tag data-task role tabindex target rel type checked aria-label start".split(" "),
);
/** Elements that can run, load or style anything; none may come out of either stage. */
const NEVER =
  "script,style,iframe,frame,frameset,object,embed,img,video,audio,source,link,meta,base,form,template,noscript,animate,set,foreignobject";

interface Report {
  elements: string[];
  attributes: string[];
  badAddresses: string[];
  never: number;
}

async function renderLive(page: Page, input: string, stage: "renderNoteHtml" | "adaptHtml"): Promise<Report> {
  return page.evaluate(
    async ({ input, stage, never }) => {
      const out = document.getElementById("out")!;
      out.innerHTML = window.__render[stage](input);
      // Anything that would fire on insertion (load, error, focus, toggle) has had its frame.
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const all = [...out.querySelectorAll("*")];
      const safe = /^(?:https?|mailto|tel|tb):$/;
      const badAddresses: string[] = [];
      for (const el of all) {
        for (const attr of el.attributes) {
          if (!/href|src|action|data$|background|poster|to|values/i.test(attr.name)) continue;
          let protocol: string;
          try {
            protocol = new URL(attr.value, location.href).protocol;
          } catch {
            continue;
          }
          if (!safe.test(protocol)) badAddresses.push(`${el.localName} ${attr.name}=${attr.value}`);
        }
      }
      return {
        elements: [...new Set(all.map((e) => e.localName))],
        attributes: [...new Set(all.flatMap((e) => [...e.attributes].map((a) => a.name)))],
        badAddresses,
        never: out.querySelectorAll(never).length,
      };
    },
    { input, stage, never: NEVER },
  );
}

test.beforeEach(async ({ page }) => {
  await page.goto("/__harness/render.html");
  await expect(page.locator("body[data-ready]")).toBeAttached();
  // A payload that runs calls one of these, or shows a dialog, or leaves the page.
  await page.evaluate(() => {
    (window as unknown as { __ran: string[] }).__ran = [];
    const ran = (what: string) => () => void (window as unknown as { __ran: string[] }).__ran.push(what);
    window.alert = ran("alert");
    window.confirm = () => (ran("confirm")(), false);
  });
});

async function nothingRan(page: Page, dialogs: string[]): Promise<void> {
  expect(await page.evaluate(() => (window as unknown as { __ran: string[] }).__ran)).toEqual([]);
  expect(dialogs).toEqual([]);
  expect(new URL(page.url()).pathname).toBe("/__harness/render.html");
}

test("hostile Markdown renders only the preview's own marks and runs nothing", async ({ page }) => {
  const dialogs: string[] = [];
  page.on("dialog", (d) => void (dialogs.push(d.message()), d.dismiss()));
  for (const payload of MARKDOWN_PAYLOADS) {
    const r = await renderLive(page, payload, "renderNoteHtml");
    const stray = {
      elements: r.elements.filter((e) => !MARKDOWN_ELEMENTS.has(e)),
      attributes: r.attributes.filter((a) => !MARKDOWN_ATTRIBUTES.has(a)),
      badAddresses: r.badAddresses,
    };
    expect(stray, payload).toEqual({ elements: [], attributes: [], badAddresses: [] });
  }
  await nothingRan(page, dialogs);
});

test("raw HTML handed straight to the sanitising stage keeps nothing that runs, loads or styles", async ({ page }) => {
  const dialogs: string[] = [];
  page.on("dialog", (d) => void (dialogs.push(d.message()), d.dismiss()));
  for (const payload of HTML_PAYLOADS) {
    const r = await renderLive(page, payload, "adaptHtml");
    const stray = {
      handlers: r.attributes.filter((a) => /^on/i.test(a) || a === "style" || a === "srcdoc" || a === "formaction"),
      badAddresses: r.badAddresses,
      never: r.never,
    };
    expect(stray, payload).toEqual({ handlers: [], badAddresses: [], never: 0 });
  }
  await nothingRan(page, dialogs);
});

// The preview's adaptation of the sanitised HTML: chips, boxes, links and what stays plain.
const ADAPTED: readonly (readonly [string, string, string])[] = [
  [
    "a note link is a chip",
    "[t](tb://note/abcdefgh-1234)",
    '<p><a class="note-link" data-note-id="abcdefgh-1234" role="link" tabindex="0">t</a></p>',
  ],
  ["a short note id is no chip", "[t](tb://note/abc)", '<p><a href="tb://note/abc">t</a></p>'],
  [
    "an external link opens apart",
    "[t](HTTPS://a.invalid/x)",
    '<p><a href="HTTPS://a.invalid/x" target="_blank" rel="noopener noreferrer">t</a></p>',
  ],
  ["mail stays a plain link", "[t](mailto:a@b.invalid)", '<p><a href="mailto:a@b.invalid">t</a></p>'],
  ["a foreign scheme loses its address", "[t](ftp://a.invalid/x)", "<p><a>t</a></p>"],
  ["a relative address stays", "[t](notes/x.md)", '<p><a href="notes/x.md">t</a></p>'],
  [
    "a tag is a chip",
    "#Work 与 #家",
    '<p><a class="tag-chip" data-tag="work" role="link" tabindex="0">#Work</a> 与 <a class="tag-chip" data-tag="家" role="link" tabindex="0">#家</a></p>',
  ],
  [
    "a closing # is not shown",
    "#标签# 后",
    '<p><a class="tag-chip" data-tag="标签" role="link" tabindex="0">#标签</a> 后</p>',
  ],
  ["digits are no tag", "#123 #2024", "<p>#123 #2024</p>"],
  ["tags in code stay text", "`#a` and\n\n```\n#b\n```", "<p><code>#a</code> and</p>\n<pre><code>#b\n</code></pre>"],
  [
    "a tag inside a link stays text",
    "[#x](https://a.invalid)",
    '<p><a href="https://a.invalid" target="_blank" rel="noopener noreferrer">#x</a></p>',
  ],
  [
    "boxes are numbered and live",
    "- [ ] a\n- [x] b",
    '<ul>\n<li class="task-item"><input type="checkbox" class="task-box" data-task="0" aria-label="a">a</li>\n<li class="task-item is-done"><input type="checkbox" class="task-box" checked="" data-task="1" aria-label="b">b</li>\n</ul>',
  ],
];

test("the sanitised HTML is adapted into chips, live boxes and outside links", async ({ page }) => {
  for (const [what, input, html] of ADAPTED) {
    expect(await page.evaluate((t) => window.__render.renderNoteHtml(t).trim(), input), what).toBe(html);
  }
});
