"""Window tests of the export over the real interface: the note menu's export goes through the
host's save_file, whose dialog answers with the path the test chose (test builds only), and the
file written there is an archive Python's zipfile accepts."""

import base64
import hashlib
import os
import zipfile
from urllib.parse import unquote

from endings import REPORT, UI_BIN, WELCOME_TITLE
from harness import check

TINY_GIF = "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="

# Opens the welcome note, attaches a picture through its strip, then exports the note from its
# card's menu; reports the toast that follows.
EXPORT_WELCOME = """(async (report) => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const until = async (find) => { let el; while (!(el = find())) await frame(); return el; };
  const card = () => [...document.querySelectorAll(".card")].find((c) => c.textContent.includes(%(title)s));
  (await until(card)).click();
  const input = await until(() => document.querySelector(".strip input[type=file]"));
  const bytes = Uint8Array.from(atob(%(gif)s), (c) => c.charCodeAt(0));
  const files = new DataTransfer();
  files.items.add(new File([bytes], "tiny.gif", { type: "image/gif" }));
  input.files = files.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  await until(() => document.querySelector(".strip .strip-item img"));
  const r = card().getBoundingClientRect();
  card().dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.x + 10, clientY: r.y + 10 }));
  const item = await until(() => [...document.querySelectorAll("[role=menuitem]")].find((m) => m.textContent.includes("导出为 Markdown")));
  item.click();
  const toast = await until(() => [...document.querySelectorAll(".toast")].find((t) => /导出/.test(t.textContent)));
  await report("export-toast " + encodeURIComponent(toast.textContent));
})(%(report)s)""" % {"title": repr(WELCOME_TITLE), "gif": repr(TINY_GIF), "report": REPORT}


def case_export_reaches_save_dialog(s):
    """The save dialog is offered the note's zip by name with one filter, and the chosen file
    receives the archive: its note and its picture."""
    saved = os.path.join(s.dir, "chosen.zip")
    app = s.launch(program=UI_BIN, TB_TEST_SAVE_PATH=saved)
    app.wait_line(r"\[tb-test\] painted")
    mark = app.mark()
    s.eval(EXPORT_WELCOME)
    toast = unquote(app.wait_line(r"\[tb-test\] export-toast (\S+)", mark).group(1))
    check(toast == "已导出", f"toast: {toast!r}")
    dialogs = [l for l in app.lines if "save-dialog" in l]
    check(dialogs == [f"[tb-test] save-dialog {WELCOME_TITLE}.zip filter=zip"], f"dialogs: {dialogs}")
    with zipfile.ZipFile(saved) as z:
        check(z.testzip() is None, "the archive's members do not check")
        names = z.namelist()
        gif = hashlib.sha256(base64.b64decode(TINY_GIF)).hexdigest()
        check(names == [f"{WELCOME_TITLE}.md", f"attachments/{gif}.gif"], f"members: {names}")
        text = z.read(names[0]).decode("utf-8")
        check(text.startswith(f'---\ntitle: "{WELCOME_TITLE}"\n'), f"front matter: {text[:80]!r}")
        check(text.endswith(f"\n\n![](attachments/{gif}.gif)\n"), f"image line: {text[-120:]!r}")


CASES = {"export_reaches_save_dialog": case_export_reaches_save_dialog}
