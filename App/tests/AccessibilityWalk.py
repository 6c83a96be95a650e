#!/usr/bin/python3
"""Walks `quorb --mock` as a screen-reader or keyboard-only user meets it.

Starts the application on a private X server and a private D-Bus session bus (which starts the
AT-SPI bus), signs in from the keyboard and, for the sign-in screen, Desk, Messages with a
conversation open, Settings and the account menu, checks over AT-SPI:

- every interactive object and every list has a name;
- a Tab cycle, forward and back, visits every interactive object once, stops on nothing else and
  leaves every field (a field that takes Tab for itself is left with Ctrl+Tab);
- focus is on something after sign-in, sign-out and each change of screen;
- a new selection is announced: the completion highlight, the sidebar row, the open conversation;
- a menu opened from the keyboard starts on an item, and Escape gives the focus back to the row
  it was opened on;
- Settings, opened with Ctrl+, opens on nothing that Space could sign out with;
- the focus ring, read off the screen: none after a click, shown once the keyboard moves the
  focus, a shortcut's included.

Every step waits for the state it expects, with bounds generous enough for a loaded machine
running the sanitizer build; only where nothing is to change does it watch a short while.

Prints one line of figures per screen and exits non-zero with the list of faults.

usage: AccessibilityWalk.py path/to/quorb
"""

import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

WAIT = 90.0  # seconds for the application to come up or a screen to change
STEP = 30.0  # seconds for a key press to have the effect it must have
SETTLE = 2.0  # seconds to watch where nothing is to change
ACCENT = (215, 20, 26)  # the theme's accent: the focus ring's colour

faults = []
figures = []


def fault(screen, text):
    faults.append(f"{screen}: {text}")


def bridge_suppressions(options, home):
    """The leak options for the application under the walk.

    Qt's AT-SPI bridge holds a copy of each key event until the registry answers for it, and
    drops the copies still waiting when the application quits: the release of the walk's last
    key may be one. Qt's library has no symbols here, so only its name can match."""
    parts = [p for p in options.split(":") if p]
    given = [p.split("=", 1)[1] for p in parts if p.startswith("suppressions=")]
    lines = []
    for path in given:
        with open(path, encoding="utf-8") as f:
            lines.append(f.read())
    lines.append("leak:libQt6Gui.so\n")
    combined = os.path.join(home, "lsan.supp")
    with open(combined, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    parts = [p for p in parts if not p.startswith("suppressions=")]
    return ":".join(parts + ["suppressions=" + combined])


class Session:
    """A private X server and session bus, with the application on them."""

    def __init__(self, quorb):
        self.home = tempfile.TemporaryDirectory(prefix="quorb-a11y-")
        home = self.home.name
        runtime = os.path.join(home, "run")
        os.mkdir(runtime, 0o700)
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-nolisten",
             "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise SystemExit("Xvfb did not start")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local/state"),
            "DISPLAY": ":" + number.decode().strip(),
            "LANG": "C.UTF-8",
        }
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        # The bus, and the AT-SPI bus it starts, see this X server.
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().decode().strip()
        os.environ.update(env)
        app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       QT_ACCESSIBILITY="1")
        if "LSAN_OPTIONS" in env:
            app_env["LSAN_OPTIONS"] = bridge_suppressions(env["LSAN_OPTIONS"], home)
        self.app = subprocess.Popen([quorb, "--mock"], env=app_env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)

    def close(self):
        status = None
        if self.app.poll() is None:
            self.app.send_signal(signal.SIGTERM)
            try:
                self.app.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        status = self.app.returncode
        errors = self.app.stderr.read().decode(errors="replace")
        for process in (self.bus, self.xvfb):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.home.cleanup()
        return status, errors


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    session = Session(os.path.abspath(sys.argv[1]))
    try:
        Walk().run()
    except Exception as error:  # report what was measured so far
        fault("walk", f"stopped: {error!r}")
    finally:
        status, errors = session.close()
    if status not in (0, -signal.SIGTERM):
        fault("quit", f"the application ended with {status}:\n{errors[-4000:]}")
    for line in figures:
        print(line)
    if faults:
        print("\n".join(["", "FAULTS:"] + faults))
        return 1
    print("OK")
    return 0


# AT-SPI is imported once the session bus and display are set.
pyatspi = None
GLib = None

INTERACTIVE = set()
TEXT_ROLES = set()


def load_atspi():
    global pyatspi, GLib, INTERACTIVE, TEXT_ROLES, MENU_ITEMS, LISTS
    import pyatspi as atspi
    from gi.repository import GLib as glib
    pyatspi, GLib = atspi, glib
    INTERACTIVE = {
        atspi.ROLE_PUSH_BUTTON, atspi.ROLE_TOGGLE_BUTTON, atspi.ROLE_CHECK_BOX,
        atspi.ROLE_RADIO_BUTTON, atspi.ROLE_COMBO_BOX, atspi.ROLE_SPIN_BUTTON, atspi.ROLE_SLIDER,
        atspi.ROLE_LINK, atspi.ROLE_PAGE_TAB, atspi.ROLE_LIST_ITEM, atspi.ROLE_MENU_ITEM,
        atspi.ROLE_CHECK_MENU_ITEM, atspi.ROLE_RADIO_MENU_ITEM, atspi.ROLE_PASSWORD_TEXT,
        atspi.ROLE_ENTRY, atspi.ROLE_TEXT, atspi.ROLE_PUSH_BUTTON_MENU,
    }
    TEXT_ROLES = {atspi.ROLE_TEXT, atspi.ROLE_ENTRY}
    MENU_ITEMS = (atspi.ROLE_MENU_ITEM, atspi.ROLE_CHECK_MENU_ITEM, atspi.ROLE_RADIO_MENU_ITEM)
    LISTS = (atspi.ROLE_LIST, atspi.ROLE_LIST_BOX)


def key(obj):
    return obj.path


def describe(obj):
    try:
        return f"{obj.getRoleName()} {obj.name!r}"
    except Exception:  # the object went away
        return "(gone)"


class Screen:
    """What the X server shows, read pixel by pixel."""

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int)]

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the X display")
        self.root = self.x.XDefaultRootWindow(self.display)

    def row(self, x, y, width):
        """The colours of `width` pixels from (x, y) rightwards."""
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        image = self.x.XGetImage(self.display, self.root, x, y, width, 1, all_planes, z_pixmap)
        if not image:
            return []
        try:
            out = []
            for i in range(width):
                pixel = self.x.XGetPixel(image, i, 0)
                out.append(((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF))
            return out
        finally:
            self.x.XDestroyImage(image)


def accent_share(colours):
    def near(c):
        return all(abs(a - b) <= 40 for a, b in zip(c, ACCENT))
    return sum(1 for c in colours if near(c)) / max(1, len(colours))


class Walk:
    def __init__(self):
        load_atspi()
        self.focus = None
        self.selections = []  # (object, selected) in the order announced
        self.screen = Screen()
        pyatspi.Registry.registerEventListener(self.on_focus, "object:state-changed:focused")
        pyatspi.Registry.registerEventListener(self.on_selected, "object:state-changed:selected")
        self.app = self.find_app()

    # Events and waiting.

    def on_focus(self, event):
        if event.detail1:
            self.focus = event.source

    def on_selected(self, event):
        self.selections.append((event.source, bool(event.detail1)))

    def pump(self, seconds, until=lambda: False):
        deadline = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < deadline:
            while context.pending():
                context.iteration(False)
            if until():
                return True
            time.sleep(0.02)
        while context.pending():
            context.iteration(False)
        return until()

    def wait_focus(self, test, seconds=STEP):
        """Waits until the focused object passes `test`; returns it, or None."""
        ok = self.pump(seconds, lambda: self.focus is not None and test(self.focus))
        return self.focus if ok else None

    def selected_since(self, mark, test):
        """The first object announced as newly selected since `mark` that passes `test`."""
        for source, selected in self.selections[mark:]:
            try:
                if selected and test(source):
                    return source
            except Exception:  # the object went away
                continue
        return None

    def wait_selected(self, mark, test, seconds=STEP):
        found = []

        def look():
            source = self.selected_since(mark, test)
            if source is not None:
                found.append(source)
            return bool(found)

        self.pump(seconds, look)
        return found[0] if found else None

    def find_app(self):
        found = []

        def look():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name == "quorb" and child.childCount:
                    found.append(child)
                    return True
            return False

        if not self.pump(WAIT, look):
            raise SystemExit("quorb did not appear on the AT-SPI bus")
        return found[0]

    def window(self, name):
        for i in range(self.app.childCount):
            child = self.app.getChildAtIndex(i)
            if child is not None and child.name == name and showing(child):
                return child
        return None

    def wait_window(self, name):
        return self.pump(WAIT, lambda: self.window(name) is not None)

    # Keys and the pointer.

    def press(self, keysym, *modifiers):
        mask = 0
        for modifier in modifiers:
            mask |= modifier
        if mask:
            pyatspi.Registry.generateKeyboardEvent(mask, None, pyatspi.KEY_LOCKMODIFIERS)
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
        if mask:
            pyatspi.Registry.generateKeyboardEvent(mask, None, pyatspi.KEY_UNLOCKMODIFIERS)

    def type(self, text):
        pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)

    def click(self, obj):
        e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(e.x + e.width // 2, e.y + e.height // 2, "b1c")

    def grab_focus(self, obj):
        obj.queryComponent().grabFocus()
        return self.wait_focus(lambda f: same(f, obj)) is not None

    # The focus ring, off the screen.

    def ring_share(self, obj):
        """How much of the middle of `obj`'s top edge is in the ring's colour."""
        try:
            e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except Exception:
            return 0.0
        if e.width < 8 or e.height < 4:
            return 0.0
        left, width = e.x + e.width // 4, e.width // 2
        return max(accent_share(self.screen.row(left, e.y + dy, width)) for dy in (0, 1))

    def ring_shows(self, obj):
        return self.ring_share(obj) >= 0.6

    def check_ring(self, screen, obj, wanted, painted=lambda: True):
        """Whether `obj` shows the ring, as `wanted`. A ring that must show may take its time;
        one that must not is looked for once `painted` says the screen shows the new state."""
        if wanted:
            if not self.pump(STEP, lambda: self.ring_shows(obj)):
                fault(screen, f"no focus ring on {describe(obj)} "
                              f"({self.ring_share(obj):.0%} of its edge in the accent)")
            return
        if not self.pump(STEP, painted):
            fault(screen, f"{describe(obj)} never showed its new state")
            return
        self.pump(SETTLE)
        if self.ring_shows(obj):
            fault(screen, f"a focus ring on {describe(obj)}, which the pointer focused")

    def accent_bar(self, obj):
        """Whether a sidebar row shows its selection bar at its leading edge."""
        e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        colours = []
        for dy in (-3, 0, 3):
            colours.extend(self.screen.row(e.x, e.y + e.height // 2 + dy, 2))
        return accent_share(colours) >= 0.5

    # Screens.

    def check_focus(self, screen, within):
        """Focus must be on a showing object of `within` (a window)."""
        ok = self.pump(WAIT, lambda: self.focus is not None and showing(self.focus)
                       and inside(self.focus, within))
        if not ok:
            fault(screen, f"nothing has focus (last focus: "
                          f"{describe(self.focus) if self.focus else 'none'})")
        return ok

    def check_screen(self, screen, window, skip_menu_bar=True):
        objects = interactive(window, skip_menu_bar)
        unnamed = [o for o in objects if not (o.name or "").strip()]
        for o in unnamed:
            fault(screen, f"unnamed {describe(o)} at {path_of(o)}")
        for o in walk(window, skip_menu_bar):
            if role_of(o) in LISTS and not (o.name or "").strip():
                fault(screen, f"unnamed {describe(o)} at {path_of(o)}")
        for o in objects:
            if "<" in (o.name or "") or "<" in (o.description or ""):
                fault(screen, f"markup in the name or description of {describe(o)}")
        expected = tab_stops(objects)
        if self.focus is not None and not is_interactive(self.focus) and expected:
            # Resting on the window itself: Tab goes to the first control.
            self.press_and_wait_focus(TAB)
        forward = self.cycle(screen, expected, back=False)
        backward = self.cycle(screen, expected, back=True)
        def reached(visited):
            seen = {key(o) for o in visited}
            return sum(1 for o in expected if key(o) in seen or list_reached(o, visited))

        figures.append(f"{screen:<24} interactive {len(objects):3}  unnamed {len(unnamed):2}  "
                       f"reached by Tab {reached(forward):3} of {len(expected):3} "
                       f"(back {reached(backward)})")
        if forward and backward:
            # Objects that came or went meanwhile (the sidebar's tips turn every 25 seconds)
            # are left out of the comparison.
            both = {key(o) for o in forward} & {key(o) for o in backward}
            order = [describe(o) for o in forward if key(o) in both]
            reverse = [describe(o) for o in backward if key(o) in both]
            if order[1:] != list(reversed(reverse[1:])):
                fault(screen, "Shift+Tab does not go back the way Tab came:\n  "
                              + "\n  ".join(order) + "\n back:\n  " + "\n  ".join(reverse))

    def settle_on_item(self, obj):
        """A list takes the focus, then tells which of its items has it: wait for the item."""
        if role_of(obj) not in LISTS or not has_items(obj):
            return obj
        item = self.wait_focus(lambda f: role_of(f) == pyatspi.ROLE_LIST_ITEM
                               and inside(f, obj))
        return item or obj

    def press_and_wait_focus(self, keysym, *modifiers):
        """Presses a key that must move the focus; returns the newly focused object, or None."""
        before = self.focus
        self.press(keysym, *modifiers)
        now = self.wait_focus(lambda f: not same(f, before))
        return self.settle_on_item(now) if now is not None else None

    def cycle(self, screen, expected, back):
        """One Tab (or Shift+Tab) cycle from the focused object; the objects in visiting order."""
        direction = "Shift+Tab" if back else "Tab"
        start = self.focus
        if start is None:
            fault(screen, f"{direction}: nothing has focus to start from")
            return []
        visited = [start]
        limit = len(expected) + 10
        modifiers = [SHIFT] if back else []
        for _ in range(limit):
            field = self.focus
            multi = multi_line_field(field)
            length = text_length(field)
            moved = lambda: self.focus is not None and not same(self.focus, field)
            self.press(TAB, *modifiers)
            if len(expected) == 1 and same(field, start) and not multi:
                # A window with one stop: Tab stays on it, which is the cycle.
                if not self.pump(SETTLE, moved):
                    break
            elif multi:
                # A field that keeps Tab for itself takes it as text, and is left with Ctrl+Tab.
                self.pump(STEP, lambda: moved() or text_length(field) > length)
                if not moved():
                    if text_length(field) > length:
                        self.press(BACKSPACE)
                        self.pump(STEP, lambda: text_length(field) <= length)
                    self.press(TAB, CONTROL, *modifiers)
                    self.pump(STEP, moved)
            else:
                self.pump(STEP, moved)
            if not moved():
                fault(screen, f"{direction} is trapped in {describe(self.focus)}")
                return visited
            now = self.settle_on_item(self.focus)
            if same(now, start):
                break
            if any(same(now, v) for v in visited):
                fault(screen, f"{direction} visits {describe(now)} twice without coming back "
                              f"to {describe(start)}")
                return visited
            visited.append(now)
        else:
            fault(screen, f"{direction} never came back to {describe(start)}")
        seen = {key(o) for o in visited}
        for o in expected:
            # An object that went meanwhile (a tip that turned) is not missed.
            if key(o) not in seen and showing(o) and not list_reached(o, visited):
                fault(screen, f"{direction} never reaches {describe(o)} at {path_of(o)}")
        for o in visited:
            if not is_interactive(o) and showing(o):
                fault(screen, f"{direction} stops on {describe(o)}, which is no control")
        return visited

    def activate(self, obj):
        action = obj.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("press", "click", "Press", "activate"):
                action.doAction(i)
                return True
        action.doAction(0)
        return True

    def run(self):
        main = None
        if not self.wait_window("quorb"):
            raise SystemExit("the main window did not show")
        main = self.window("quorb")

        # Sign-in.
        if self.check_focus("sign-in", main):
            self.check_screen("sign-in", main)
            self.type("orvid")
            self.press(TAB)
            self.wait_focus(lambda f: role_of(f) == pyatspi.ROLE_PASSWORD_TEXT)
            self.type("secret")
            self.press(RETURN)

        # Desk, selected at first; its compose field takes the focus when it shows.
        signed_in = self.pump(WAIT, lambda: find(main, pyatspi.ROLE_LIST_ITEM, "Desk")
                              or find(main, pyatspi.ROLE_CHECK_BOX, "Desk")
                              or find(main, pyatspi.ROLE_PAGE_TAB, "Desk"))
        if not signed_in:
            fault("sign-in", "signing in from the keyboard did not reach the main window")
            return
        self.check_focus("after sign-in", main)
        if not self.wait_focus(lambda f: role_of(f) in TEXT_ROLES and f.name == "Message",
                               WAIT):
            fault("Desk", f"the compose field did not take the focus (focus: "
                          f"{describe(self.focus) if self.focus else 'none'})")
        self.check_screen("Desk", main)
        self.desk_keys(main)

        # Messages, chosen with the pointer: no ring there, and screen readers hear the change.
        self.pointer_and_settings(main)

        # A conversation opened.
        conversation = None

        def loaded():
            nonlocal conversation
            conversation = find_prefix(main, "Ivo, ")
            return conversation is not None

        if not self.pump(WAIT, loaded):
            fault("Messages", "the sample conversation did not show")
        else:
            mark = len(self.selections)
            self.activate(conversation)
            self.wait_focus(lambda f: role_of(f) in TEXT_ROLES, WAIT)
            self.check_focus("conversation opened", main)
            if self.wait_selected(mark, lambda o: same(o, conversation)) is None:
                fault("Messages", "opening a conversation announced no selection")
            if not conversation.getState().contains(pyatspi.STATE_SELECTED):
                fault("Messages", "the open conversation does not read as selected")
            self.check_screen("Messages, conversation", main)

        self.account_menu(main)

    def desk_keys(self, main):
        """The completion highlight is announced; a row's menu works from the keyboard."""
        field = find(main, pyatspi.ROLE_TEXT, "Message")
        if field is None or not self.grab_focus(field):
            fault("Desk", "the compose field cannot take the focus")
            return
        mark = len(self.selections)
        self.type("/")
        first = self.wait_selected(mark, lambda o: role_of(o) == pyatspi.ROLE_LIST_ITEM)
        if first is None:
            fault("Desk", "the completion list shows no highlighted item")
        else:
            mark = len(self.selections)
            self.press(DOWN)
            if self.wait_selected(mark, lambda o: role_of(o) == pyatspi.ROLE_LIST_ITEM
                                  and not same(o, first)) is None:
                fault("Desk", "Down in the completions announces no new selection")
        self.press(ESCAPE)
        self.press(BACKSPACE)
        self.pump(STEP, lambda: text_length(field) == 0)

        transcript = find(main, pyatspi.ROLE_LIST, "Conversation")
        if transcript is None:
            fault("Desk", "no list named Conversation")
            return
        transcript.queryComponent().grabFocus()
        row = self.wait_focus(lambda f: role_of(f) == pyatspi.ROLE_LIST_ITEM
                              and inside(f, transcript))
        if row is None:
            fault("Desk", "the conversation list took the focus, but no row of it")
            return
        self.press(F10, SHIFT)
        item = self.wait_focus(lambda f: role_of(f) in MENU_ITEMS)
        if item is None:
            fault("Desk", "a row's menu opened from the keyboard has no focused item")
            return
        self.press(ESCAPE)
        back = self.wait_focus(lambda f: role_of(f) not in MENU_ITEMS)
        if back is None or not same(self.settle_on_item(back), row):
            fault("Desk", f"Escape on a row's menu gave the focus to "
                          f"{describe(self.focus) if self.focus else 'nothing'}, not the row")

    def pointer_and_settings(self, main):
        messages = first(main, "Messages", {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_CHECK_BOX,
                                            pyatspi.ROLE_PAGE_TAB})
        desk = first(main, "Desk", {pyatspi.ROLE_LIST_ITEM})
        if messages is None:
            fault("Messages", "no sidebar row named Messages")
            return
        mark = len(self.selections)
        self.click(messages)
        if self.wait_focus(lambda f: same(f, messages)) is None:
            fault("Messages", "a click on the sidebar row did not give it the focus")
        if self.wait_selected(mark, lambda o: same(o, messages)) is None:
            fault("Messages", "choosing a sidebar row announced no selection")
        if desk is not None and desk.getState().contains(pyatspi.STATE_SELECTED):
            fault("Messages", "the Desk row still reads as selected")
        self.check_ring("Messages", messages, False, lambda: self.accent_bar(messages))
        self.check_focus("Messages shown", main)

        # Settings, from the keyboard: the focus rests on nothing that Space could sign out
        # with, and the ring shows wherever the keyboard puts the focus.
        self.press(COMMA, CONTROL)
        if not self.wait_window("Settings"):
            fault("Settings", "Ctrl+, did not open the settings window")
            return
        settings = self.window("Settings")
        if settings.getRole() != pyatspi.ROLE_FRAME:
            fault("Settings", f"the window reads as {settings.getRoleName()}, not a frame")
        if self.check_focus("Settings opened", settings):
            if self.focus.name == "Sign Out":
                fault("Settings", "the window opens with the focus on Sign Out")
            if is_interactive(self.focus):
                self.check_ring("Settings", self.focus, True)
        # Space, then Tab: once the focus has moved, Space has been dealt with.
        self.press(SPACE)
        sign_out = self.press_and_wait_focus(TAB)
        if sign_out is None or sign_out.name != "Sign Out":
            fault("Settings", f"Tab reached {describe(sign_out) if sign_out else 'nothing'}, "
                              f"not Sign Out")
        else:
            self.check_ring("Settings", sign_out, True)
        if find(settings, pyatspi.ROLE_PUSH_BUTTON, "Sign Out") is None:
            fault("Settings", "Space in the window as it opened signed the user out")
            return
        self.check_screen("Settings", settings)
        self.press(ESCAPE)
        self.pump(WAIT, lambda: self.window("Settings") is None)
        self.check_focus("Settings closed", main)
        # Back by a key: the row the pointer had chosen shows the ring now.
        if self.wait_focus(lambda f: same(f, messages)) is None:
            fault("Settings closed", f"the focus came back to "
                                     f"{describe(self.focus) if self.focus else 'nothing'}, "
                                     f"not to the Messages row")
        else:
            self.check_ring("Settings closed", messages, True)

    def account_menu(self, main):
        account = find_prefix(main, "Account: ")
        if account is None:
            fault("account menu", "no account button")
            return
        if not self.grab_focus(account):
            fault("account menu", "the account button cannot take the focus")
            return
        # A menu is no child of the application over AT-SPI: it is found through the item that
        # has the focus, from the moment it opens.
        self.press(SPACE)
        item = self.wait_focus(lambda f: role_of(f) in MENU_ITEMS)
        if item is None:
            fault("account menu", "the menu opened from the keyboard has no focused item")
            return
        menu = item.parent
        items = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
        items = [i for i in items if i is not None and role_of(i) in MENU_ITEMS]
        unnamed = [i for i in items if not i.name]
        for i in unnamed:
            fault("account menu", f"unnamed {describe(i)}")
        if item.name != "Sign Out":
            fault("account menu", f"the menu opened on {describe(item)}, not on Sign Out, its "
                                  f"only item that can be chosen")
        near = at_button(menu, account)
        if not near:
            fault("account menu", "the menu did not open at its button")
        figures.append(f"{'account menu':<24} interactive {len(items):3}  unnamed "
                       f"{len(unnamed):2}  opened at its button: {'yes' if near else 'no'}")
        self.press(RETURN)
        if not self.pump(WAIT, lambda: find(main, pyatspi.ROLE_PASSWORD_TEXT, None)):
            fault("sign-out", "Sign Out from the account menu did not return to sign-in")
            return
        self.check_focus("after sign-out", main)


MENU_ITEMS = ()

LISTS = ()

# Key symbols.
TAB, RETURN, ESCAPE, SPACE, UP, DOWN, COMMA = 0xFF09, 0xFF0D, 0xFF1B, 0x20, 0xFF52, 0xFF54, 0x2C
BACKSPACE, F10 = 0xFF08, 0xFFC7
# Modifier masks.
SHIFT, CONTROL = 1 << 0, 1 << 2


def role_of(obj):
    try:
        return obj.getRole()
    except Exception:  # the object went away
        return None


def showing(obj):
    try:
        state = obj.getState()
        return state.contains(pyatspi.STATE_SHOWING) and state.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def same(a, b):
    if a is None or b is None:
        return False
    try:
        return key(a) == key(b)
    except Exception:
        return False


def inside(obj, ancestor):
    try:
        node = obj
        for _ in range(100):
            if node is None:
                return False
            if same(node, ancestor):
                return True
            node = node.parent
    except Exception:
        return False
    return False


def path_of(obj):
    names = []
    node = obj
    try:
        while node is not None and node.getRole() != pyatspi.ROLE_APPLICATION:
            names.append(node.getRoleName())
            node = node.parent
    except Exception:
        pass
    return "/".join(reversed(names))


def walk(root, skip_menu_bar=False):
    """Showing objects under `root`, depth first."""
    out = []
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            count = node.childCount
        except Exception:
            continue
        children = []
        for i in range(count):
            child = node.getChildAtIndex(i)
            if child is None:
                continue
            if skip_menu_bar and role_of(child) == pyatspi.ROLE_MENU_BAR:
                continue
            if not showing(child):
                continue
            children.append(child)
        out.extend(children)
        stack.extend(reversed(children))
    return out


def is_interactive(obj):
    role = role_of(obj)
    if role not in INTERACTIVE:
        return False
    if role in TEXT_ROLES:
        return obj.getState().contains(pyatspi.STATE_EDITABLE)
    return True


def interactive(window, skip_menu_bar):
    return [o for o in walk(window, skip_menu_bar) if is_interactive(o)]


def has_items(lst):
    try:
        return any(role_of(o) == pyatspi.ROLE_LIST_ITEM for o in walk(lst))
    except Exception:
        return False


def is_list_item(obj):
    try:
        return obj.getRole() == pyatspi.ROLE_LIST_ITEM and obj.parent is not None
    except Exception:
        return False


def list_of(obj):
    """The list an item belongs to: its nearest ancestor that is a list, else its parent."""
    node = obj.parent
    while node is not None:
        if node.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX):
            return node
        node = node.parent
    return obj.parent


def list_reached(obj, visited):
    """An item of a list is reached with the arrow keys once Tab reaches its list."""
    if not is_list_item(obj) or not obj.getState().contains(pyatspi.STATE_SELECTABLE):
        return False
    home = list_of(obj)
    if home is None or home.getRole() not in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX):
        return False
    return any(is_list_item(v) and same(list_of(v), home) for v in visited)


def tab_stops(objects):
    return [o for o in objects if o.getState().contains(pyatspi.STATE_SENSITIVE)
            and o.getState().contains(pyatspi.STATE_ENABLED)]


def multi_line_field(obj):
    try:
        state = obj.getState()
        return (obj.getRole() in TEXT_ROLES and state.contains(pyatspi.STATE_EDITABLE)
                and state.contains(pyatspi.STATE_MULTI_LINE))
    except Exception:
        return False


def text_length(obj):
    try:
        return obj.queryText().characterCount
    except Exception:
        return 0


def find(root, role, name):
    for o in walk(root):
        if role_of(o) == role and (name is None or o.name == name):
            return o
    return None


def first(root, name, roles):
    for o in walk(root):
        if role_of(o) in roles and o.name == name:
            return o
    return None


def find_prefix(root, prefix):
    for o in walk(root):
        if (o.name or "").startswith(prefix) and is_interactive(o):
            return o
    return None


def at_button(menu, button):
    """Whether the menu lies against the button (touching or overlapping it, give or take)."""
    m = menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    b = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    slack = 8
    horizontally = m.x <= b.x + b.width + slack and b.x <= m.x + m.width + slack
    vertically = m.y <= b.y + b.height + slack and b.y <= m.y + m.height + slack
    return horizontally and vertically


if __name__ == "__main__":
    sys.exit(main())
