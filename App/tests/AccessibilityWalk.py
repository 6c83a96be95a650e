#!/usr/bin/python3
"""Walks `quorb --mock` as a screen-reader or keyboard-only user meets it.

Starts the application on a private X server and a private D-Bus session bus (which starts the
AT-SPI bus), signs in from the keyboard and, for the sign-in screen, Desk, Messages with a
conversation open, Settings and the account menu, checks over AT-SPI:

- every interactive object has a name;
- a Tab cycle, forward and back, visits every interactive object once, stops on nothing else and
  leaves every field (a field that takes Tab for itself is left with Ctrl+Tab);
- focus is on something after sign-in, sign-out and each change of screen.

Prints one line of figures per screen and exits non-zero with the list of faults.

usage: AccessibilityWalk.py path/to/quorb
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

WAIT = 20.0  # seconds for the application to come up or a screen to change (sanitizer builds)
STEP = 3.0  # seconds for one key press to move the focus

faults = []
figures = []


def fault(screen, text):
    faults.append(f"{screen}: {text}")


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
    global pyatspi, GLib, INTERACTIVE, TEXT_ROLES, MENU_ITEMS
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


def key(obj):
    return obj.path


def describe(obj):
    try:
        return f"{obj.getRoleName()} {obj.name!r}"
    except Exception:  # the object went away
        return "(gone)"


class Walk:
    def __init__(self):
        load_atspi()
        self.focus = None
        pyatspi.Registry.registerEventListener(self.on_focus, "object:state-changed:focused")
        self.app = self.find_app()

    # Events and waiting.

    def on_focus(self, event):
        if event.detail1:
            self.focus = event.source

    def pump(self, seconds, until=lambda: False):
        deadline = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < deadline:
            while context.pending():
                context.iteration(False)
            if until():
                return True
            time.sleep(0.01)
        while context.pending():
            context.iteration(False)
        return until()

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

    # Keys.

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

    def press_and_wait_focus(self, keysym, *modifiers):
        """Presses a key and returns the newly focused object, or None when focus stays."""
        before = self.focus
        self.press(keysym, *modifiers)
        moved = self.pump(STEP, lambda: self.focus is not None and not same(self.focus, before))
        if not moved:
            return None
        # A list takes the focus, then tells which of its items has it.
        if role_of(self.focus) in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX):
            holder = self.focus
            self.pump(1.0, lambda: not same(self.focus, holder))
        return self.focus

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
        for o in objects:
            if "<" in (o.name or "") or "<" in (o.description or ""):
                fault(screen, f"markup in the name or description of {describe(o)}")
        expected = tab_stops(objects)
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
            length = text_length(field)
            now = self.press_and_wait_focus(TAB, *modifiers)
            if now is None and multi_line_field(field):
                # A field that keeps Tab for itself is left with Ctrl+Tab.
                if text_length(field) > length:
                    self.press(BACKSPACE)
                now = self.press_and_wait_focus(TAB, CONTROL, *modifiers)
            if now is None:
                # A window with one stop: Tab comes back to it at once, which is the cycle.
                if len(expected) == 1 and same(self.focus, start) and not multi_line_field(field):
                    break
                fault(screen, f"{direction} is trapped in {describe(self.focus)}")
                return visited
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
            self.pump(STEP, lambda: self.focus is not None
                      and self.focus.getRole() == pyatspi.ROLE_PASSWORD_TEXT)
            self.type("secret")
            self.press(RETURN)

        # Desk, selected at first.
        signed_in = self.pump(WAIT, lambda: find(main, pyatspi.ROLE_LIST_ITEM, "Desk")
                              or find(main, pyatspi.ROLE_CHECK_BOX, "Desk")
                              or find(main, pyatspi.ROLE_PAGE_TAB, "Desk"))
        if not signed_in:
            fault("sign-in", "signing in from the keyboard did not reach the main window")
            return
        self.check_focus("after sign-in", main)
        self.pump(1.0)
        self.check_screen("Desk", main)

        # Messages, with its conversation open.
        row = first(main, "Messages", {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_CHECK_BOX,
                                       pyatspi.ROLE_PAGE_TAB})
        self.activate(row)
        self.check_focus("Messages shown", main)
        conversation = None

        def loaded():
            nonlocal conversation
            conversation = find_prefix(main, "Ivo, ")
            return conversation is not None

        if not self.pump(WAIT, loaded):
            fault("Messages", "the sample conversation did not show")
        else:
            self.activate(conversation)
            self.pump(WAIT, lambda: self.focus is not None
                      and self.focus.getRole() in TEXT_ROLES)
            self.check_focus("conversation opened", main)
            self.pump(1.0)
            self.check_screen("Messages, conversation", main)

        # Settings, from the keyboard.
        self.press(COMMA, CONTROL)
        if not self.wait_window("Settings"):
            fault("Settings", "Ctrl+, did not open the settings window")
        else:
            settings = self.window("Settings")
            if settings.getRole() != pyatspi.ROLE_FRAME:
                fault("Settings", f"the window reads as {settings.getRoleName()}, not a frame")
            if self.check_focus("Settings opened", settings):
                self.check_screen("Settings", settings)
            self.press(ESCAPE)
            self.pump(WAIT, lambda: self.window("Settings") is None)
            self.check_focus("Settings closed", main)

        # The account menu, opened from the keyboard.
        account = find_prefix(main, "Account: ")
        if account is None:
            fault("account menu", "no account button")
            return
        account.queryComponent().grabFocus()
        self.pump(STEP, lambda: same(self.focus, account))
        # A menu is no child of the application over AT-SPI: it is found through the item that
        # takes the focus. Up goes to the last one, Sign Out.
        self.press(SPACE)
        self.pump(0.5)
        item = self.press_and_wait_focus(UP)
        if item is None or role_of(item) not in MENU_ITEMS:
            fault("account menu", "Space and Up on the account button reached no menu item")
            return
        menu = item.parent
        items = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
        items = [i for i in items if i is not None and role_of(i) in MENU_ITEMS]
        unnamed = [i for i in items if not i.name]
        for i in unnamed:
            fault("account menu", f"unnamed {describe(i)}")
        if item.name != "Sign Out":
            fault("account menu", f"Up reached {describe(item)}, not Sign Out")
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

# Key symbols.
TAB, RETURN, ESCAPE, SPACE, UP, COMMA = 0xFF09, 0xFF0D, 0xFF1B, 0x20, 0xFF52, 0x2C
BACKSPACE = 0xFF08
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
