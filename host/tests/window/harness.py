"""Runs the desktop host in a private X server for the window tests.

Every test runs inside its own `dbus-run-session`, starts Xvfb on a display the server picks
itself (-displayfd), keeps every path (config, data, runtime) in a temporary folder, and ends
every process it started by PID. A fake status-notifier watcher stands in for a desktop's tray
host, so the tray menu can be clicked over D-Bus exactly as a panel would, and a fake session
manager ends the session the way a desktop's does.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BIN = os.environ["TB_BIN"]
XWIN = os.environ["TB_XWIN"]
APP_ID = "app.tamblor.Tamblor"
WAIT = 30.0  # liveness bound for any single step, never a speed expectation

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>
"""


SESSION_MANAGER_XML = """
<node><interface name="org.gnome.SessionManager">
  <method name="RegisterClient">
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
  </method>
  <method name="UnregisterClient"><arg type="o" direction="in"/></method>
  <method name="Inhibit">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="u" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="Uninhibit"><arg type="u" direction="in"/></method>
  <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>
"""

CLIENT_XML = """
<node><interface name="org.gnome.SessionManager.ClientPrivate">
  <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="QueryEndSession"><arg type="u"/></signal>
  <signal name="EndSession"><arg type="u"/></signal>
  <signal name="CancelEndSession"/>
  <signal name="Stop"/>
</interface></node>
"""

SESSION_INHIBIT_LOGOUT = 1
_loop_thread = []


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def serve_bus():
    """Answers the test's own D-Bus objects from one loop thread (started once)."""
    if not _loop_thread:
        loop = GLib.MainLoop()
        _loop_thread.append(loop)
        threading.Thread(target=loop.run, daemon=True).start()


def own_name(bus, name):
    owned = threading.Event()
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: owned.set(), None)
    serve_bus()
    check(owned.wait(WAIT), f"could not own {name}")


class TrayHost:
    """Owns org.kde.StatusNotifierWatcher and clicks menu items of registered indicators."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = []
        self.cond = threading.Condition()
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self._call, self._prop, None)
        own_name(self.bus, "org.kde.StatusNotifierWatcher")

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (arg,) = params.unpack()
            with self.cond:
                self.items.append((sender, arg if arg.startswith("/") else "/StatusNotifierItem"))
                self.cond.notify_all()
        invocation.return_value(None)

    def _prop(self, conn, sender, path, iface, name):
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", [s + p for s, p in self.items]),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }[name]

    def wait_item(self):
        with self.cond:
            check(self.cond.wait_for(lambda: self.items, WAIT), "no tray icon registered")
            return self.items[-1]

    def item_property(self, name):
        service, path = self.wait_item()
        reply = self.bus.call_sync(service, path, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                                   None, Gio.DBusCallFlags.NONE, -1, None)
        return reply.unpack()[0]

    def menu_labels(self):
        service, _ = self.wait_item()
        menu = self.item_property("Menu")
        reply = self.bus.call_sync(service, menu, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), None,
                                   Gio.DBusCallFlags.NONE, -1, None)
        _, (_, _, children) = reply.unpack()
        return {props.get("label"): ident for ident, props, _ in children}

    def click(self, label):
        service, _ = self.wait_item()
        labels = self.menu_labels()
        check(label in labels, f"menu has no item {label!r}: {list(labels)}")
        self.bus.call_sync(service, self.item_property("Menu"), "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (labels[label], "clicked",
                                                   GLib.Variant("i", 0), 0)),
                           None, Gio.DBusCallFlags.NONE, -1, None)

    def secondary_activate(self):
        """The panel's middle click on the icon."""
        service, path = self.wait_item()
        self.bus.call_sync(service, path, "org.kde.StatusNotifierItem", "SecondaryActivate",
                           GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, -1, None)


class SessionManager:
    """Owns org.gnome.SessionManager: takes the program's registration and inhibitors, and tells
    it that the session ends."""

    CLIENT = "/org/gnome/SessionManager/Client1"

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.cond = threading.Condition()
        self.registered = False
        self.inhibits = []  # flags of every Inhibit call
        self.responses = []  # EndSessionResponse answers
        manager = Gio.DBusNodeInfo.new_for_xml(SESSION_MANAGER_XML).interfaces[0]
        client = Gio.DBusNodeInfo.new_for_xml(CLIENT_XML).interfaces[0]
        self.bus.register_object("/org/gnome/SessionManager", manager, self._call, None, None)
        self.bus.register_object(self.CLIENT, client, self._call, None, None)
        own_name(self.bus, "org.gnome.SessionManager")

    def _call(self, conn, sender, path, iface, method, params, invocation):
        reply = None
        with self.cond:
            if method == "RegisterClient":
                self.registered = True
                reply = GLib.Variant("(o)", (self.CLIENT,))
            elif method == "Inhibit":
                self.inhibits.append(params.unpack()[3])
                reply = GLib.Variant("(u)", (len(self.inhibits),))
            elif method == "IsInhibited":
                reply = GLib.Variant("(b)", (False,))
            elif method == "EndSessionResponse":
                self.responses.append(params.unpack()[0])
            self.cond.notify_all()
        invocation.return_value(reply)

    def wait_registered(self):
        with self.cond:
            check(self.cond.wait_for(lambda: self.registered, WAIT),
                  "the program did not register with the session manager")

    def send(self, signal_name):
        """A signal to the registered client: QueryEndSession, EndSession, Stop."""
        params = GLib.Variant("(u)", (0,)) if signal_name.endswith("EndSession") else None
        self.bus.emit_signal(None, self.CLIENT, "org.gnome.SessionManager.ClientPrivate",
                             signal_name, params)


def proc_stat(pid):
    """(parent pid, start time, state) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[1]), fields[19], fields[0]
    except (OSError, IndexError, ValueError):
        return None


class Process:
    """A started program whose standard output is collected line by line. Its child processes
    (the web view's helpers) are remembered, so that none can outlive the test unnoticed."""

    def __init__(self, args, env, cwd=None):
        self.proc = subprocess.Popen(args, env=env, cwd=cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors="replace")
        self.lines = []
        self.cond = threading.Condition()
        self.children = {}  # pid -> start time
        threading.Thread(target=self._read, daemon=True).start()

    def note_children(self):
        """Records every process below this one that exists now."""
        parents = {}
        for name in os.listdir("/proc"):
            if name.isdigit():
                st = proc_stat(int(name))
                if st:
                    parents[int(name)] = st
        known = {self.proc.pid} | set(self.children)
        grew = True
        while grew:
            grew = False
            for pid, (ppid, start, _) in parents.items():
                if ppid in known and pid not in known:
                    known.add(pid)
                    self.children[pid] = start
                    grew = True

    def living_children(self):
        return [pid for pid, start in self.children.items()
                if (st := proc_stat(pid)) and st[1] == start and st[2] != "Z"]

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, pattern, start=0, timeout=WAIT):
        """The first line from index start matching the regular expression; its match."""
        regex = re.compile(pattern)
        found = []

        def seen():
            for line in self.lines[start:]:
                m = regex.search(line)
                if m:
                    found.append(m)
                    return True
            return False

        with self.cond:
            if not self.cond.wait_for(seen, timeout):
                raise Failure(f"no line matching {pattern!r}; output:\n" + "\n".join(self.lines))
        self.note_children()
        return found[0]

    def mark(self):
        with self.cond:
            return len(self.lines)

    def wait_exit(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end; output:\n" + "\n".join(self.lines))

    def stop(self):
        if self.proc.poll() is None:
            self.note_children()
            self.proc.kill()
            self.proc.wait()
        for pid in self.living_children():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


class Session:
    """One private X display and one temporary home for the programs of a test."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tb-window-")
        self.processes = []
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1400x900x24", "-nolisten", "tcp"],
                                     pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        check(display, "Xvfb did not start")
        self.env = dict(os.environ)
        runtime = os.path.join(self.dir, "run")
        os.makedirs(runtime, mode=0o700)
        self.env.update({
            "DISPLAY": ":" + display,
            "HOME": self.dir,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "XDG_RUNTIME_DIR": runtime,
            "GTK_USE_PORTAL": "0",
            "NO_AT_BRIDGE": "1",
        })
        os.environ["DISPLAY"] = self.env["DISPLAY"]

    def start_tray_host(self):
        return TrayHost()

    def eval(self, script):
        """Runs a script in the program's page (the test build's own bus action)."""
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        path = "/" + APP_ID.replace(".", "/")
        bus.call_sync(APP_ID, path, "org.gtk.Actions", "Activate",
                      GLib.Variant("(sava{sv})", ("test-eval", [GLib.Variant("s", script)], {})),
                      None, Gio.DBusCallFlags.NONE, -1, None)

    def launch(self, page=None, program=BIN, **extra):
        env = dict(self.env)
        if page:
            env["TB_TEST_PAGE"] = page
        env.update(extra)
        p = Process([program], env)
        self.processes.append(p)
        return p

    def wait_no_instance(self):
        """Waits until the bus has dropped the ended instance's name, so the next start is a
        first start again."""
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner",
                                  GLib.Variant("(s)", (APP_ID,)), None,
                                  Gio.DBusCallFlags.NONE, -1, None)
            if not reply.unpack()[0]:
                return
            time.sleep(0.05)
        raise Failure("the ended instance still holds its bus name")

    def wait_no_instance_after(self, process):
        """Ends a program through the quit protocol and waits until its name is free."""
        process.proc.send_signal(signal.SIGTERM)
        check(process.wait_exit() == 0, "the program did not end cleanly")
        self.wait_no_instance()

    def run(self, args, **kw):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, **kw)

    def window(self, title="Tamblor"):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            r = self.run([XWIN, "find", title])
            if r.returncode == 0:
                return r.stdout.strip()
            time.sleep(0.1)
        raise Failure(f"no window titled {title}")

    def window_state(self, xid):
        return self.run([XWIN, "state", xid]).stdout.split()

    def wait_window_state(self, xid, mapped, focused=None):
        want = "viewable" if mapped else "unmapped"
        deadline = time.monotonic() + WAIT
        state = []
        while time.monotonic() < deadline:
            state = self.window_state(xid)
            if state and state[0] == want and (focused is None or
                                               (state[1] == "focused") == focused):
                return state
            time.sleep(0.1)
        raise Failure(f"window state stayed {state}, wanted {want} focused={focused}")

    def window_geometry(self, xid):
        return tuple(int(n) for n in self.run([XWIN, "geometry", xid]).stdout.split())

    def close_window(self, xid):
        self.run([XWIN, "close", xid], check=True)

    def screenshot(self, name):
        """Saves the whole display as a PNG under TB_SHOT_DIR (when set)."""
        target = os.environ.get("TB_SHOT_DIR")
        if not target:
            return None
        os.makedirs(target, exist_ok=True)
        path = os.path.join(target, name + ".png")
        code = ("import gi,sys;gi.require_version('Gdk','3.0');from gi.repository import Gdk;"
                "w=Gdk.get_default_root_window();"
                "Gdk.pixbuf_get_from_window(w,0,0,w.get_width(),w.get_height())"
                ".savev(sys.argv[1],'png',[],[])")
        self.run(["/usr/bin/python3", "-c", code, path], check=True)
        return path

    def close(self):
        """Ends everything the session started, even when one step of it fails."""
        try:
            for p in self.processes:
                try:
                    p.stop()
                finally:
                    if os.environ.get("TB_TEST_VERBOSE"):
                        print("\n".join(l for l in p.lines if "[tb-test]" in l or "rror" in l))
            for loop in _loop_thread:
                loop.quit()
        finally:
            if self.xvfb.poll() is None:
                self.xvfb.send_signal(signal.SIGTERM)
                self.xvfb.wait()
            shutil.rmtree(self.dir, ignore_errors=True)
