"""Window tests of the desktop host. Run one case: `dbus-run-session -- python3 cases.py NAME`."""

import hashlib
import json
import os
import shutil
import sys
import time
import signal

from endings import CASES as ENDING_CASES
from transfer import CASES as TRANSFER_CASES
from harness import BIN, Failure, Session, check
from release import Release
from update_dialog import CASES as UPDATE_DIALOG_CASES

CHECKS_EXPECTED = {
    "inline": "inline-ok",               # the inline start-up script runs under its build hash
    "idb": "ok",
    "localStorage": "ok",
    "secure": "true",
    "eval": "blocked",                   # the policy allows no eval
    "missing": "404",
    "css": "text/css;%20charset=utf-8",
    "csp": "sent",
    "external-js": "不支持的链接",
    "external-file": "不支持的链接",
    "unknown": "未知的命令",
    "save": "true",
    "save-raw": "true",
    "save-spaces": "true",
    "updater": "object",
    "open": "null",
}


def parse_checks(line):
    results = {}
    for part in line.split(" ")[2:]:
        key, _, value = part.partition("=")
        results[key] = value
    return results


def case_assets_and_bridge(s):
    """The page, its styles and scripts come from the embedded table; IndexedDB and local storage
    work; the bridge's commands give their documented answers."""
    saved = os.path.join(s.dir, "saved.bin")
    opened = install_fake_browser(s)
    app = s.launch(TB_TEST_SAVE_PATH=saved)
    line = app.wait_line(r"\[tb-test\] checks ").string
    # Spaces inside the line are escaped by the page, so split on the report's own separators.
    got = parse_checks(line.replace("text/css; charset=utf-8", "text/css;%20charset=utf-8"))
    for key, want in CHECKS_EXPECTED.items():
        check(got.get(key) == want, f"{key}: got {got.get(key)!r}, want {want!r}\n{line}")
    dialogs = [l for l in app.lines if "save-dialog" in l]
    check(dialogs == ["[tb-test] save-dialog 我的笔记 2024.zip filter=zip",
                      "[tb-test] save-dialog 笔记.md filter=md",
                      "[tb-test] save-dialog 笔记.md filter=md"], f"dialogs: {dialogs}")
    with open(saved, "rb") as f:
        check(f.read() == b"\x02", "the last save did not replace the file")
    deadline = time.monotonic() + 30
    while not os.path.exists(opened) and time.monotonic() < deadline:
        time.sleep(0.1)
    check(open(opened).read().strip() == "HTTPS://Example.ORG/Path?q=1&b=%E4%B8%AD",
          "open_external did not pass the address unchanged")
    s.window()
    s.screenshot("assets-and-bridge")


def install_fake_browser(s):
    """Makes a small script the default handler for https addresses in the test's home."""
    marker = os.path.join(s.dir, "opened-url")
    apps = os.path.join(s.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps)
    with open(os.path.join(apps, "tb-fake-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                f"Exec=sh -c 'printf %%s \"$1\" > {marker}' sh %u\n"
                "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n")
    os.makedirs(s.env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(s.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=tb-fake-browser.desktop\n")
    return marker


def case_release_program_starts(s):
    """The program as shipped (the real interface compiled in, no test controls, no debug
    information) opens its window, ends through the quit protocol on a termination signal and
    remembers its window."""
    program = os.environ["TB_RELEASE_BIN"]
    sections = s.run(["readelf", "-S", "-W", program], check=True).stdout
    check(".debug_info" not in sections and ".gnu_debuglink" in sections,
          "the program is not stripped with its debug information kept beside it")
    app = s.launch(program=os.environ["TB_RELEASE_BIN"])
    xid = s.window()
    s.wait_window_state(xid, mapped=True)
    time.sleep(1.0)  # let the page start, so that the quit script meets a live page
    s.screenshot("release-program")
    # The updater's network stack is loaded only when it goes to the network.
    with open(f"/proc/{app.proc.pid}/maps") as f:
        loaded = [line.split()[-1] for line in f if "libcurl" in line]
    check(not loaded, f"loaded before any update check: {sorted(set(loaded))}")
    app.proc.send_signal(signal.SIGTERM)
    check(app.wait_exit() == 0, "did not end with code 0")
    path = os.path.join(s.env["XDG_CONFIG_HOME"], "app.tamblor.Tamblor", ".window-state.json")
    check(json.load(open(path))["main"]["width"] == 1180, "no window state written")


def case_save_dialog(s):
    """The real save dialog proposes the decoded name in the user's folder: closing it answers
    false and writes nothing; accepting it writes the bytes and answers true."""
    app = s.launch(page="/index.html?mode=dialog")
    app.wait_line(r"\[tb-test\] ready")
    s.close_window(s.window("保存文件"))
    app.wait_line(r"\[tb-test\] saved false")
    check(not os.path.exists(os.path.join(s.dir, "导出 2024.zip")), "a cancelled save wrote")
    s.wait_no_instance_after(app)
    again = s.launch(page="/index.html?mode=dialog")
    again.wait_line(r"\[tb-test\] ready")
    dialog = s.window("保存文件")
    s.wait_window_state(dialog, mapped=True)
    s.screenshot("save-dialog")
    # A key typed before the dialog is ready for it is lost; type it again until it answers.
    for attempt in range(10):
        s.run([os.environ["TB_XWIN"], "enter", dialog])  # fails once the dialog is gone
        try:
            again.wait_line(r"\[tb-test\] saved true", timeout=3)
            break
        except Failure:
            check(attempt < 9, "the dialog never accepted the name")
    with open(os.path.join(s.dir, "导出 2024.zip"), "rb") as f:
        check(f.read() == b"\x07", "the saved file does not hold the bytes")


def case_second_start(s):
    """A second start shows and focuses the hidden first window and leaves one process."""
    first = s.launch(page="/index.html?mode=state")
    first.wait_line(r"\[tb-test\] ready ")
    xid = s.window()
    s.wait_window_state(xid, mapped=True)
    s.close_window(xid)
    first.wait_line(r"\[tb-test\] hidden")
    s.wait_window_state(xid, mapped=False)
    second = s.launch(page="/index.html?mode=state")
    check(second.wait_exit() == 0, "the second start did not end cleanly")
    check(not any("started" in l for l in second.lines), "the second start opened a window")
    first.wait_line(r"\[tb-test\] second-start")
    s.wait_window_state(xid, mapped=True, focused=True)
    check(first.proc.poll() is None, "the first instance ended")


def case_close_and_tray_show(s):
    """Closing hides the window; the tray's show brings back the same page with its state."""
    tray = s.start_tray_host()
    app = s.launch(page="/index.html?mode=state")
    token = app.wait_line(r"\[tb-test\] ready (\w+)").group(1)
    check(set(tray.menu_labels()) == {"打开Tamblor", "退出"}, f"menu: {tray.menu_labels()}")
    check(tray.item_property("Title") == "Tamblor", "tray title")
    icon = tray.item_property("IconName")
    with open(icon, "rb") as f:
        png = f.read(24)
    check(png[:8] == b"\x89PNG\r\n\x1a\n" and png[16:24] == (44).to_bytes(4, "big") * 2,
          f"tray image {icon} is not a 44 x 44 PNG")
    xid = s.window()
    s.close_window(xid)
    app.wait_line(r"\[tb-test\] hidden")
    s.wait_window_state(xid, mapped=False)
    mark = app.mark()
    tray.click("打开Tamblor")
    app.wait_line(r"\[tb-test\] shown", mark)
    s.wait_window_state(xid, mapped=True)
    app.wait_line(rf"\[tb-test\] visibility visible {token} 未保存 {token}", mark)
    check(not any("ready" in l for l in app.lines[mark:]), "the page was loaded again")
    check(s.window() == xid, "a different window came back")
    # The icon's own click (the middle button on indicator panels) shows the window too.
    s.close_window(xid)
    s.wait_window_state(xid, mapped=False)
    tray.secondary_activate()
    s.wait_window_state(xid, mapped=True)


def quit_stores_unsaved_text(s, hidden):
    tray = s.start_tray_host()
    app = s.launch(page="/index.html?mode=flush")
    m = app.wait_line(r"\[tb-test\] ready (\w+) stored=(\S+)")
    token = m.group(1)
    check(m.group(2) == "(none)", "the database was not empty at the first start")
    if hidden:
        # A page in the tray is throttled by the web view; it must still get to store its text.
        s.close_window(s.window())
        app.wait_line(r"\[tb-test\] hidden")
    tray.click("退出")
    app.wait_line(r"\[tb-test\] quit-script")
    check(app.wait_exit() == 0, "quit did not end with code 0")
    check("[tb-test] exit-by command" in app.lines, "the page's quit_now did not end the program")
    s.wait_no_instance()
    again = s.launch(page="/index.html?mode=flush")
    stored = again.wait_line(r"\[tb-test\] ready \w+ stored=(\S+)").group(1)
    from urllib.parse import unquote
    check(unquote(stored) == f"没存下来的字 {token}", f"stored {unquote(stored)!r}")
    # The geometry was remembered for the next start.
    path = os.path.join(s.env["XDG_CONFIG_HOME"], "app.tamblor.Tamblor", ".window-state.json")
    state = json.load(open(path))["main"]
    check(state["width"] == 1180 and state["height"] == 780, f"window state {state}")


def case_quit_stores_unsaved_text(s):
    """Quitting from the tray lets the page store its unsaved text before the process ends."""
    quit_stores_unsaved_text(s, hidden=False)


def case_quit_from_tray_while_hidden(s):
    quit_stores_unsaved_text(s, hidden=True)


def case_frozen_page_still_quits(s):
    """A page that never answers the quit script is ended by the fallback."""
    tray = s.start_tray_host()
    app = s.launch(page="/index.html?mode=frozen")
    app.wait_line(r"\[tb-test\] ready")
    tray.click("退出")
    app.wait_line(r"\[tb-test\] quit-script")
    check(app.wait_exit() == 0, "the fallback did not end with code 0")
    check("[tb-test] exit-by fallback" in app.lines, f"not ended by the fallback: {app.lines}")
    # The page's process, stuck in its loop, must not outlive the program.
    check(app.children, "no web process was seen")
    deadline = time.monotonic() + 30
    while app.living_children() and time.monotonic() < deadline:
        time.sleep(0.2)
    check(not app.living_children(), f"left running: {app.living_children()}")


def case_session_end_runs_the_quit_protocol(s):
    """A termination signal (session logout) also goes through the quit script; a page without
    the flush hook answers at once through quit_now."""
    app = s.launch(page="/index.html?mode=state")
    app.wait_line(r"\[tb-test\] ready")
    app.proc.send_signal(signal.SIGTERM)
    app.wait_line(r"\[tb-test\] quit-script")
    check(app.wait_exit() == 0, "did not end with code 0")
    check("[tb-test] exit-by command" in app.lines and
          "[tb-test] exit-by fallback" not in app.lines, f"exit path: {app.lines}")


# Screen 1400 × 900; the window's initial inner size is 1180 × 780.
CENTRED = (110, 60, 1180, 780)
WINDOW_STATES = [
    ('{"main":{"x":100,"y":40,"width":900,"height":600}}', (100, 40, 900, 600)),
    ('{"main":{"x":5000,"y":5000,"width":900,"height":600}}', CENTRED),   # off every screen
    ('{"main":{"x":10,"y":10,"width":100,"height":100}}', (10, 10, 380, 520)),  # minimum size
    ('{"main": damaged', CENTRED),
    ('{"other":{"x":1,"y":1,"width":900,"height":600}}', CENTRED),
]


def case_window_state_restored(s):
    """The saved geometry is restored when it fits on a screen; anything else starts centred.
    The state is written again when the program ends."""
    path = os.path.join(s.env["XDG_CONFIG_HOME"], "app.tamblor.Tamblor", ".window-state.json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    for text, want in WINDOW_STATES:
        with open(path, "w") as f:
            f.write(text)
        app = s.launch(page="/index.html?mode=state")
        app.wait_line(r"\[tb-test\] ready")
        xid = s.window()
        got = s.window_geometry(xid)
        check(got == want, f"{text}: geometry {got}, want {want}")
        app.proc.send_signal(signal.SIGTERM)
        check(app.wait_exit() == 0, "did not end with code 0")
        s.wait_no_instance()
        saved = json.load(open(path))["main"]
        check((saved["x"], saved["y"], saved["width"], saved["height"]) == want,
              f"{text}: saved {saved}, want {want}")


def update_case(s, legacy=False, tamper=False, unreachable=False, trust_ca=True):
    release = Release(s, legacy=legacy, unreachable=unreachable,
                      tamper=(lambda data: data + b"echo tampered\n") if tamper else None)
    server = release.serve_without_length()
    try:
        install = os.path.join(s.dir, "install")
        os.makedirs(install)
        program = os.path.join(install, "tamblor")
        shutil.copy2(BIN, program)
        before = hashlib.sha256(open(program, "rb").read()).hexdigest()
        app = s.launch(page="/index.html?mode=update", program=program,
                       **release.program_env(trust_ca))
        if not trust_ca:
            # The throwaway CA is trusted only when the test build is told about it.
            app.wait_line(r"\[tb-test\] error 下载失败：")
            return
        app.wait_line(r"\[tb-test\] update offer 0\.2\.0 notes=%E4%BF%AE")
        if tamper or unreachable:
            reason = "更新包的签名无效，已拒绝安装" if tamper else "下载失败："
            app.wait_line(rf"\[tb-test\] update failed {reason}")
            after = hashlib.sha256(open(program, "rb").read()).hexdigest()
            check(after == before, "the installed program changed")
            check(sorted(os.listdir(install)) == ["tamblor"], f"left over: {os.listdir(install)}")
            check(app.proc.poll() is None, "the program ended after a refused update")
            check(not os.path.exists(release.marker), "something was relaunched")
        else:
            app.wait_line(rf"\[tb-test\] update installed events=Started,len=null,Progress,"
                          rf"Finished bytes={release.size()}")
            check(app.wait_exit() == 0, "the relaunched program failed")
            check(open(release.marker).read().startswith("relaunched "), "the new program did not run")
            check(open(program).read() == open(release.archive).read(), "the program was not replaced")
            check(os.access(program, os.X_OK), "the new program is not executable")
    finally:
        server.kill()
        server.wait()


def case_update_installs_and_relaunches(s):
    update_case(s)


def case_update_legacy_signature(s):
    update_case(s, legacy=True)


def case_update_tampered_refused(s):
    update_case(s, tamper=True)


def case_update_failed_download_refused(s):
    update_case(s, unreachable=True)


def case_update_untrusted_server_refused(s):
    update_case(s, trust_ca=False)


def main():
    name = sys.argv[1]
    case = (globals().get("case_" + name) or ENDING_CASES.get(name) or TRANSFER_CASES.get(name)
            or UPDATE_DIALOG_CASES.get(name))
    if case is None:
        print(f"no case {name}")
        return 2
    s = Session()
    try:
        case(s)
    except Failure as failure:
        print(f"FAIL {name}: {failure}")
        return 1
    finally:
        s.close()
    print(f"ok {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
