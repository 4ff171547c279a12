"""Window tests of the update dialog in the real interface: the program finds the release by
itself, the user clicks through the dialog with the pointer, and the download, the install and
the relaunch are the host's own. A tampered archive is refused with the error toast and the
installed program stays as it was."""

import hashlib
import json
import os
import shutil
from urllib.parse import unquote

from endings import REPORT, UI_BIN, stored_notes, type_into_new_note, xdotool
from harness import WAIT, Failure, check
from release import NOTES, VERSION, HeldServer, Release

# Long enough that the dialog can be seen at half way: 100 KB of 200 KB.
ARCHIVE_BYTES = 200 * 1024
HALF = ARCHIVE_BYTES // 2
ASK_TITLE = f"发现新版本 {VERSION}"
ASK_TEXT = "当前是 0.1.0。下载完成后会自动重启，没存下来的字会先保存好。"
FAILED_TOAST = "更新没有成功，请检查网络后重试"
TYPED = "written just before the update"

# Reports the centre of the first shown element that `find` returns, once nothing moves in.
CENTRE_OF = """(async (report) => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const find = %(find)s;
  const moving = () => document.getAnimations().some((a) => a.playState === "running" &&
    a.effect && a.effect.getComputedTiming().endTime !== Infinity);
  let el;
  while (!(el = find()) || el.disabled || moving()) await frame();
  const r = el.getBoundingClientRect();
  await report(`centre ${%(tag)s} ${Math.round(r.x + r.width / 2)} ${Math.round(r.y + r.height / 2)}`);
})(%(report)s)"""

# Writes down every change of what the top dialog and the toasts show, numbered, since reports
# may overtake each other on their way out.
RECORD = """(() => {
  const report = %s;
  let seq = 0;
  let last = "";
  const look = () => {
    const dialogs = document.querySelectorAll(".dialog");
    const d = dialogs[dialogs.length - 1];
    const bar = d && d.querySelector("[role=progressbar]");
    const state = JSON.stringify({
      title: d ? (d.querySelector(".dialog-head h2") || {}).textContent || "" : null,
      text: d ? d.querySelector(".dialog-body").textContent : null,
      pct: bar ? bar.getAttribute("aria-valuenow") : null,
      toasts: [...document.querySelectorAll(".toast-text")].map((t) => t.textContent),
    });
    if (state === last) return;
    last = state;
    void report(`seen ${seq++} ${encodeURIComponent(state)}`);
  };
  new MutationObserver(look).observe(document.body,
    { subtree: true, childList: true, characterData: true, attributes: true });
  look();
})()""" % REPORT


def by_text(selector, text):
    return ("() => [...document.querySelectorAll(%s)].find((e) => e.textContent.trim() === %s && "
            "e.getClientRects().length > 0)") % (json.dumps(selector), json.dumps(text))


def click(s, app, xid, selector, text):
    """Moves the pointer onto the element and clicks it, as a user would."""
    mark = app.mark()
    tag = f"{selector}|{text}"
    s.eval(CENTRE_OF % {"find": by_text(selector, text), "tag": json.dumps(tag), "report": REPORT})
    m = app.wait_line(r"\[tb-test\] centre (.*) (\d+) (\d+)$", mark)
    check(m.group(1) == tag, f"centre of {m.group(1)!r}, wanted {tag!r}")
    xdotool(s, "mousemove", "--window", xid, m.group(2), m.group(3))
    xdotool(s, "click", "1")


def seen(app):
    """What the recorder reported so far, in the order the page saw it."""
    with app.cond:
        found = {}
        for line in app.lines:
            if line.startswith("[tb-test] seen "):
                _, _, n, state = line.split(" ", 3)
                found[int(n)] = json.loads(unquote(state))
    return [found[n] for n in sorted(found)]


def wait_seen(app, want, what):
    """Waits until the recorder has reported a state for which `want` holds."""
    with app.cond:
        if not app.cond.wait_for(lambda: any(want(st) for st in seen(app)), WAIT):
            raise Failure(f"never saw {what}; saw:\n" + "\n".join(map(json.dumps, seen(app))))


def installed_copy(s):
    """The test program copied where an update may replace it; its path and its digest."""
    install = os.path.join(s.dir, "install")
    os.makedirs(install)
    program = os.path.join(install, "tamblor")
    shutil.copy2(UI_BIN, program)
    return program, hashlib.sha256(open(program, "rb").read()).hexdigest()


def wait_announced(s, app):
    """The automatic check runs shortly after start and announces the new version in a toast."""
    xid = s.window()
    s.wait_window_state(xid, mapped=True)
    s.eval(RECORD)
    wait_seen(app, lambda st: f"发现新版本 {VERSION}" in st["toasts"], "the new version announced")
    return xid


def titles(states):
    out = []
    for st in states:
        if st["title"] is not None and (not out or out[-1] != st["title"]):
            out.append(st["title"])
    return out


def case_update_dialog_installs_and_relaunches(s):
    """Announced by the automatic check; the dialog asks, shows the download's progress while the
    archive comes in, installs, and the program starts again as the new version. The note typed
    just before is stored."""
    release = Release(s, padding=ARCHIVE_BYTES)
    server = HeldServer(release, hold_at=HALF)
    try:
        program, _ = installed_copy(s)
        app = s.launch(program=program, **release.program_env())
        app.wait_line(r"\[tb-test\] painted")
        # Plain letters: xdotool types other characters by remapping a key on the fly, and the
        # window may see the first of them before it has learnt the new mapping.
        type_into_new_note(s, app, TYPED)
        xid = wait_announced(s, app)
        click(s, app, xid, ".toast-action", "查看")
        wait_seen(app, lambda st: st["title"] == ASK_TITLE, "the ask state")
        ask = next(st for st in seen(app) if st["title"] == ASK_TITLE)
        check(ASK_TEXT in ask["text"] and NOTES in ask["text"], f"ask state: {ask}")
        s.screenshot("update-dialog-ask")
        click(s, app, xid, ".dialog-foot button", "立即更新")
        wait_seen(app, lambda st: st["title"] == "正在下载更新" and st["pct"] == "50"
                  and "100 KB / 200 KB" in st["text"], "the download at half way")
        s.screenshot("update-dialog-download")
        server.let_go()
        code = app.wait_exit()
        check(code == 0, f"the relaunched program ended with {code}")
        states = seen(app)
        check(titles(states) == [ASK_TITLE, "正在下载更新", "正在安装"], f"states: {titles(states)}")
        shown = [int(st["pct"]) for st in states if st["pct"] is not None]
        check(shown == sorted(shown) and shown[-1] <= 100, f"progress went {shown}")
        check(open(release.marker).read().startswith("relaunched "), "the new program did not run")
        check(open(program, "rb").read() == open(release.archive, "rb").read(),
              "the program was not replaced")
        notes = stored_notes(s)
        check([n["content"] for n in notes] == [TYPED], f"stored {notes}")
    finally:
        server.close()


def flip_padding_byte(data):
    """One byte of the archive changed where the shell never reads, length kept."""
    at = len(data) - 2
    return data[:at] + b"," + data[at + 1:]


def case_update_dialog_tampered_archive_refused(s):
    """Checked by hand from the about tab; the download completes but fails its signature: the
    dialog asks again, the error toast shows, the program keeps running and is unchanged."""
    release = Release(s, padding=ARCHIVE_BYTES, tamper=flip_padding_byte)
    server = HeldServer(release)
    try:
        program, before = installed_copy(s)
        app = s.launch(program=program, **release.program_env())
        app.wait_line(r"\[tb-test\] painted")
        xid = wait_announced(s, app)
        xdotool(s, "windowfocus", "--sync", xid)
        xdotool(s, "key", "ctrl+comma")
        click(s, app, xid, "[role=tab]", "快捷键与关于")
        click(s, app, xid, "button", "检查更新")
        wait_seen(app, lambda st: st["title"] == ASK_TITLE, "the ask state")
        check("版本 0.1.0 · 桌面版" in "".join(str(st["text"]) for st in seen(app)),
              "the about tab did not say 桌面版")
        click(s, app, xid, ".dialog-foot button", "立即更新")
        wait_seen(app, lambda st: FAILED_TOAST in st["toasts"] and st["title"] == ASK_TITLE,
                  "the error toast over the ask state")
        s.screenshot("update-dialog-refused")
        check("正在下载更新" in titles(seen(app)), f"no download shown: {titles(seen(app))}")
        check(any("更新失败" in l and "签名无效" in l for l in app.lines),
              "the refusal was not logged with its reason")
        check(hashlib.sha256(open(program, "rb").read()).hexdigest() == before,
              "the installed program changed")
        check(os.listdir(os.path.dirname(program)) == ["tamblor"],
              f"left over: {os.listdir(os.path.dirname(program))}")
        check(app.proc.poll() is None, "the program ended after a refused update")
        check(not os.path.exists(release.marker), "something was relaunched")
    finally:
        server.close()


CASES = {
    "update_dialog_installs_and_relaunches": case_update_dialog_installs_and_relaunches,
    "update_dialog_tampered_archive_refused": case_update_dialog_tampered_archive_refused,
}
