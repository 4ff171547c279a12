"""Window tests over the real interface: keys typed on the keyboard into a new note, then the
program is ended one way or another, and the next start must find every typed character stored.
"""

import json
import os
import signal
from urllib.parse import unquote

from harness import SESSION_INHIBIT_LOGOUT, SessionManager, check

UI_BIN = os.environ.get("TB_UI_BIN", "")
WELCOME_TITLE = "欢迎使用Tamblor"
TYPING_DELAY_MS = "8"  # quicker than the page takes each key, so keys queue up on their way

REPORT = "(line) => window.__TB_HOST__.core.invoke('test_report', new TextEncoder().encode(line))"

# Reports once the workspace is drawn and its effects (the window's key handlers) have run.
WORKSPACE_READY = """(async (report) => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  while (!document.querySelector(".app")) await frame();
  await frame();
  await frame();
  await report("workspace-ready");
})(%s)""" % REPORT

# Reports once the keyboard focus is in a note's editor.
EDITOR_FOCUSED = """(async (report) => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  while (!document.activeElement || !document.activeElement.closest(".cm-content")) await frame();
  await report("editor-focused");
})(%s)""" % REPORT

# What the interface stored: every note's title and content, read from its database.
STORED_NOTES = """(async (report) => {
  const db = await new Promise((ok, fail) => {
    const open = indexedDB.open("tamblor");
    open.onsuccess = () => ok(open.result);
    open.onerror = () => fail(open.error);
  });
  const notes = await new Promise((ok, fail) => {
    const all = db.transaction("notes").objectStore("notes").getAll();
    all.onsuccess = () => ok(all.result);
    all.onerror = () => fail(all.error);
  });
  db.close();
  const texts = notes.map((n) => ({ title: n.title, content: n.content, deleted: n.deletedAt }));
  await report("stored " + encodeURIComponent(JSON.stringify(texts)));
})(%s)""" % REPORT


def xdotool(s, *args):
    s.run(["xdotool", *args], check=True)


def type_into_new_note(s, app, text):
    """Opens a new note with Ctrl+N and types text on the keyboard."""
    xid = s.window()
    s.wait_window_state(xid, mapped=True)
    mark = app.mark()
    s.eval(WORKSPACE_READY)
    app.wait_line(r"\[tb-test\] workspace-ready", mark)
    xdotool(s, "windowfocus", "--sync", xid)
    xdotool(s, "key", "ctrl+n")
    mark = app.mark()
    s.eval(EDITOR_FOCUSED)
    app.wait_line(r"\[tb-test\] editor-focused", mark)
    xdotool(s, "type", "--delay", TYPING_DELAY_MS, text)


def stored_notes(s):
    """Starts the program again in the same profile and reads what its interface stored."""
    s.wait_no_instance()
    again = s.launch(program=UI_BIN)
    again.wait_line(r"\[tb-test\] painted")
    mark = again.mark()
    s.eval(STORED_NOTES)
    notes = json.loads(unquote(again.wait_line(r"\[tb-test\] stored (\S+)", mark).group(1)))
    return [n for n in notes if n["title"] != WELCOME_TITLE]


def by_signal(number):
    def end(s, app, text):
        type_into_new_note(s, app, text)
        app.proc.send_signal(number)
    return end


def by_tray(s, app, text):
    tray = s.tray
    type_into_new_note(s, app, text)
    tray.click("退出")


def by_quit_key(s, app, text):
    type_into_new_note(s, app, text)
    xdotool(s, "key", "ctrl+q")


def by_session(*signals):
    def end(s, app, text):
        manager = s.session_manager
        manager.wait_registered()
        type_into_new_note(s, app, text)
        for name in signals:
            manager.send(name)
        if "QueryEndSession" in signals:
            check(app.wait_exit() == 0, "did not end with code 0")
            check(any(f & SESSION_INHIBIT_LOGOUT for f in manager.inhibits),
                  f"the logout was not held back while storing: {manager.inhibits}")
    return end


# Way of ending -> (what the test does, the text typed before it).
ENDINGS = {
    "tray_quit": (by_tray, "then the tray quit"),
    "quit_key": (by_quit_key, "then ctrl and q"),
    "sigterm": (by_signal(signal.SIGTERM), "then sigterm"),
    "sigint": (by_signal(signal.SIGINT), "then sigint"),
    "sighup": (by_signal(signal.SIGHUP), "then sighup"),
    # The desktop's session manager asks first and then ends the session at once.
    "session_query_then_end": (by_session("QueryEndSession", "EndSession"), "then logout"),
    # ...or ends it, or stops the program, without asking.
    "session_end": (by_session("EndSession"), "then the session ended"),
    "session_stop": (by_session("Stop"), "then the session stopped"),
}


def typed_keys_survive(s, way):
    end, text = ENDINGS[way]
    if way == "tray_quit":
        s.tray = s.start_tray_host()
    if way.startswith("session"):
        s.session_manager = SessionManager()
    app = s.launch(program=UI_BIN)
    app.wait_line(r"\[tb-test\] painted")
    end(s, app, text)
    code = app.wait_exit()
    check(code == 0, f"ended with code {code}")
    notes = stored_notes(s)
    check([n["content"] for n in notes] == [text] and notes[0]["deleted"] is None,
          f"typed {text!r}, stored {notes}")


CASES = {f"typed_keys_survive_{way}": (lambda w: lambda s: typed_keys_survive(s, w))(way)
         for way in ENDINGS}
