#!/usr/bin/python3
"""Walks quorb as a screen-reader or keyboard-only user meets it.

Starts the application on a private X server and a private D-Bus session bus (which starts the
AT-SPI bus, and nothing else: no keyring prompt takes the keyboard), on a screen of 1280x800 and
on one of 640x480, each in a process of its own. It walks two runs on each:

- `--mock`: signs in from the keyboard and, for the sign-in screen, Desk, Messages with a
  conversation open, Settings and the account menu, checks over AT-SPI:
  - every interactive object and every list has a name;
  - a Tab cycle, forward and back, visits every interactive object once, stops on nothing else
    and leaves every field (a field that takes Tab for itself is left with Ctrl+Tab);
  - every control the keyboard reaches shows whole: on the screen and inside the scrolled
    column that holds it, and never hidden;
  - focus is on something after sign-in, sign-out and each change of screen;
  - a new selection is announced: the completion highlight, the sidebar row, the open
    conversation;
  - a menu opened from the keyboard starts on an item, and Escape gives the focus back to the
    row or button it was opened on, and says so (the row menu, Desk's Model menu, the account
    menu);
  - Settings, opened with Ctrl+, opens on nothing that Space could sign out with;
  - the focus ring, read off the screen: none after a click, shown once the keyboard moves the
    focus, a shortcut's included, and standing out at least 3:1 from what it lies on;
  - the sidebar shows beside Messages, and View > Show Sidebar reads as checked.
  On the small screen this run is Messages alone, where the window is too narrow for the sidebar
  beside the list column and a thread: the sidebar folds away, and Show Sidebar reads as not
  checked; with a conversation open and a sentence sent, the sentence's row and the composer's
  keys read whole, and the keys show inside the thread; F9 lays the sidebar over the thread
  with the focus and its ring on the Messages row, Show Sidebar checked, and Escape puts it away
  with the focus back in the composer; then Messages' Tab cycle as above.
- Lecture, which the mock session does not offer: against the service stand-in (its account
  "demo" has Lecture and Desk), with a PulseAudio daemon of the walk's own whose null sink gives
  Lecture an input, the installed speech model and the stand-in for the answering tool as
  `claude`, which answers every line as a question. The application trusts only the system's
  certificates, so it runs in a mount namespace of its own where they are the stand-in's. Where
  no such namespace can be made (a chroot, whose root is no mount point), this run is left out
  and the walk exits 77, which CTest reports as skipped. It switches Lecture on from the keyboard
  and checks the Lecture screen as above, the switch's focus ring, and, going round with Tab
  twice more, that the sidebar scrolled to its end by one round shows its first row when Tab
  comes round to it; that a click on Listen moves the focus straight to Stop, announcing nothing
  that is gone. It plays a recorded question into the input twice: the island reads the question
  and its answer to screen readers and announces the answer as a notification; the transcript's
  rows read as speaker, words and note, and their speaker buttons each name their own row, with
  the ring round them. Then the Class settings, Transcript and Lecture settings windows: windows
  to screen readers inside the screen (Class settings 620x680 where that fits, its scroll bar
  drawn while its column is taller than the window), opening on a named control, walked by Tab
  with every control in view, the days of a class time heard by name and as chosen, the notes
  (which keep Tab) telling Ctrl+Tab and showing the ring, the segments of the student-question
  mode with their ring, closed by Escape and by Ctrl+W; that "Delete all voice data…" opens on
  Cancel, where Return deletes nothing; and that Desk's compose field, which keeps Tab, and its
  hint line tell Ctrl+Tab.

After each run the application must quit cleanly, having leaked nothing but Qt's AT-SPI
bridge's copies of key events, which it holds until the registry answers and drops at quit.

Every step waits for the state it expects, with bounds generous enough for a loaded machine
running the sanitizer build; only where nothing is to change does it watch a short while.

Prints one line of figures per screen and exits 1 with the list of faults.

usage: AccessibilityWalk.py path/to/quorb path/to/quorb-standin path/to/lecture-tool-fixture
           path/to/recording.wav
"""

import collections
import ctypes
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

WAIT = 90.0  # seconds for the application to come up or a screen to change
STEP = 30.0  # seconds for a key press to have the effect it must have
SETTLE = 2.0  # seconds to watch where nothing is to change
ACCENT = (215, 20, 26)  # the theme's accent: the focus ring's colour
# What the walk's recording asks, and what the answering tool says to it.
QUESTION = "What is the capital of France?"
ANSWER = "Paris."

faults = []
figures = []


def fault(screen, text):
    faults.append(f"{screen}: {text}")


# Qt's AT-SPI bridge holds a copy of each key event (a QKeyEvent, 88 bytes in every Qt 6 on 64-bit
# machines) until the registry answers for it, and never frees a copy still waiting when the
# application quits, nor one whose widget went meanwhile. Qt's library has no symbols here: such
# a copy shows as 88-byte blocks that operator new took straight from Qt Gui.
KEY_EVENT_COPY = 88
# What the sanitizers report besides leaks.
SANITIZER_ERRORS = ("ERROR: AddressSanitizer", "runtime error:")


def leak_report(errors):
    """The leak blocks LeakSanitizer reported in `errors`: (kind, bytes, objects, frames)."""
    blocks = []
    current = None
    for line in errors.splitlines():
        head = re.match(r"(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\)", line)
        if head:
            current = (head.group(1), int(head.group(2)), int(head.group(3)), [])
            blocks.append(current)
        elif current is not None and re.match(r"\s+#\d+ ", line):
            current[3].append(line.strip())
        elif current is not None and not line.strip():
            current = None
    return blocks


def bridge_copy(block):
    """Whether a direct leak block is Qt's AT-SPI bridge's copy of key events."""
    kind, size, count, frames = block
    return (kind == "Direct" and count > 0 and size == count * KEY_EVENT_COPY
            and len(frames) >= 2 and "operator new" in frames[0]
            and "libQt6Gui.so" in frames[1])


def leaks_of_ours(errors):
    """The direct leaks of a report that are not the bridge's key-event copies (whose indirect
    leaks are their texts); empty when the report holds nothing else."""
    blocks = leak_report(errors)
    return [b for b in blocks if b[0] == "Direct" and not bridge_copy(b)]


class Desktop:
    """A private X server and session bus (which starts the AT-SPI bus) for the application, and
    for its Lecture module a sound server with one input, the service stand-in and a stand-in
    for the answering tool."""

    def __init__(self, quorb, standin, tool, size=(1280, 800)):
        self.quorb, self.standin, self.tool = quorb, standin, tool
        self.size = size
        self.home = tempfile.TemporaryDirectory(prefix="quorb-a11y-")
        self.children = []
        self.app = None
        self.sound = None
        self.origin = None
        self.certificates = None
        self.runs = 0
        home = self.home.name
        runtime = os.path.join(home, "run")
        os.mkdir(runtime, 0o700)
        read, write = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % size,
                    "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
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
            "DISPLAY": ":" + number.decode().strip(),
            "LANG": "C.UTF-8",
        }
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        # The bus, and the AT-SPI bus it starts, see this X server. It starts nothing else: a
        # keyring's prompt would take the keyboard from the walk.
        bus = self.spawn(["dbus-daemon", "--config-file", session_bus_config(home), "--nofork",
                          "--print-address=1"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        os.environ.update(env)
        self.env = env

    def spawn(self, command, **options):
        """A child that ends with the walk, however the walk ends."""
        process = subprocess.Popen(command, preexec_fn=die_with_parent, **options)
        self.children.append(process)
        return process

    def start(self, arguments, lecture=False):
        """Starts quorb with `arguments` in a home of its own; with `lecture`, against the
        stand-in, with a sound server and an answering tool."""
        self.runs += 1
        home = os.path.join(self.home.name, f"home{self.runs}")
        os.mkdir(home, 0o700)
        env = dict(self.env, HOME=home, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        for name, folder in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                             ("XDG_CACHE_HOME", ".cache"), ("XDG_STATE_HOME", ".local/state")):
            env[name] = os.path.join(home, folder)
        command = [self.quorb] + arguments
        if lecture:
            env.update(self.lecture_environment(home))
            command = self.trusting_standin(command)
        # The log goes to a file: a pipe nobody reads would stop the application once full.
        self.log = open(os.path.join(home, "stderr.log"), "w+b")
        self.app = self.spawn(command, env=env, stdout=subprocess.DEVNULL, stderr=self.log)
        self.app_home = home
        return home

    def quit(self):
        """Ends the application as a session manager would; its exit status and what it wrote
        to its standard error."""
        if self.app.poll() is None:
            self.app.send_signal(signal.SIGTERM)
            try:
                self.app.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        self.log.seek(0)
        errors = self.log.read().decode(errors="replace")
        self.log.close()
        return self.app.returncode, errors

    # Lecture's surroundings.

    def lecture_environment(self, home):
        if self.sound is None:
            self.sound = SoundServer(os.path.join(self.home.name, "sound"), self)
        if self.origin is None:
            self.start_standin()
        # The answering tool, where a user would have installed it: every line it is given is
        # the question the walk's recording asks, and it answers it.
        tools = os.path.join(home, ".local", "bin")
        os.makedirs(tools)
        os.symlink(self.tool, os.path.join(tools, "claude"))
        reply = json.dumps({"is_question_to_class": True, "is_student_question": False,
                            "question": QUESTION, "answer": ANSWER})
        return {"PULSE_SERVER": self.sound.server, "QUORB_HOST": self.origin,
                "FIXTURE_MODE": "claude", "FIXTURE_REPLY": "result", "FIXTURE_TEXT": reply,
                "FIXTURE_ONESHOT_MODE": "print"}

    def start_standin(self):
        folder = os.path.join(self.home.name, "standin")
        os.mkdir(folder, 0o700)
        out = open(os.path.join(folder, "out.log"), "w+b")
        self.spawn([self.standin, "--cert-dir", os.path.join(folder, "cert")],
                   stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and self.origin is None:
            time.sleep(0.05)
            out.seek(0)
            found = re.search(rb"QUORB_HOST=(\S+)", out.read())
            if found:
                self.origin = found.group(1).decode()
        if self.origin is None:
            out.seek(0)
            raise SystemExit("the service stand-in did not start: "
                             + out.read().decode(errors="replace")[-2000:])
        # Its certificate, under the name OpenSSL looks trusted certificates up by.
        certificate = os.path.join(folder, "cert", "standin-cert.pem")
        name = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", certificate],
                              check=True, capture_output=True, text=True).stdout.strip()
        self.certificates = os.path.join(folder, "trusted")
        os.mkdir(self.certificates)
        os.symlink(certificate, os.path.join(self.certificates, name + ".0"))

    def trusting_standin(self, command, certificates=None):
        """`command`, run where the system's trusted certificates are the stand-in's alone.

        The application trusts the system's certificates only, as it must: a mount namespace
        of its own shows it the stand-in's there, and nothing changes for the rest of the
        machine. unshare makes every mount in it private first, and refuses to go on where it
        cannot; no mount is made outside it."""
        wrapper = ["unshare", "--mount"]
        if os.geteuid() != 0:
            wrapper += ["--user", "--map-current-user", "--keep-caps"]
        return wrapper + ["/bin/sh", "-c", 'mount --bind "$0" /etc/ssl/certs && exec "$@"',
                          certificates or self.certificates] + command

    def namespace_refusal(self):
        """Why no mount namespace can show the application other certificates, or None."""
        probe = subprocess.run(self.trusting_standin(["/bin/true"], "/etc/ssl/certs"),
                               stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if probe.returncode == 0:
            return None
        return (probe.stderr.strip() or f"exit status {probe.returncode}")[-500:]

    def close(self):
        if self.app is not None and self.app.poll() is None:
            self.quit()
        for process in reversed(self.children):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.home.cleanup()


def die_with_parent():
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def session_bus_config(home):
    """A session bus's configuration whose only service to start is the AT-SPI bus."""
    services = os.path.join(home, "bus-services")
    os.mkdir(services)
    with open(os.path.join(services, "org.a11y.Bus.service"), "w", encoding="utf-8") as f:
        f.write("[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n")
    path = os.path.join(home, "session-bus.conf")
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir={home}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
    return path


class SoundServer:
    """A PulseAudio daemon of the walk's own: one null sink, and an input that hears it."""

    def __init__(self, folder, desktop):
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, 0o700)
        socket = os.path.join(runtime, "native")
        self.server = "unix:" + socket
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": folder,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "PULSE_RUNTIME_PATH": os.path.join(runtime, "pulse"),
            "PULSE_STATE_PATH": os.path.join(folder, "state"),
            # Off the session bus, where a second daemon could not take its name.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        }
        self.env = dict(env, PULSE_SERVER=self.server)
        self.daemon = desktop.spawn(
            ["pulseaudio", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "-n",
             "--use-pid-file=no", "--log-target=stderr",
             "--load=module-null-sink sink_name=quorb_walk",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT
        while not (os.path.exists(socket) and self.pactl("info")):
            if self.daemon.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("the walk's sound server did not start")
            time.sleep(0.1)
        # Device lists leave monitors out: a plain input that hears the sink.
        self.pactl("load-module", "module-remap-source", "master=quorb_walk.monitor",
                   "source_name=quorb_walk_input")
        self.pactl("set-default-source", "quorb_walk_input")

    def play(self, path):
        """Plays the recording at `path` into the sink, which the input hears; whether it
        played."""
        try:
            return subprocess.run(["paplay", "--device=quorb_walk", path], env=self.env,
                                  timeout=WAIT, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def pactl(self, *arguments):
        try:
            return subprocess.run(["pactl"] + list(arguments), env=self.env, timeout=STEP,
                                  stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0
        except subprocess.TimeoutExpired:
            return False


def check_quit(run, status, errors):
    """The application ended cleanly, having leaked nothing but Qt's copies of key events (a
    leak alone ends it with the sanitizer's status, 1)."""
    leaked = "ERROR: LeakSanitizer: detected memory leaks" in errors
    ours = leaks_of_ours(errors) if leaked else []
    if ours:
        fault(run, "leaks:\n" + "\n".join(
            f"  {kind} leak of {size} bytes in {count}: " + " / ".join(frames[:8])
            for kind, size, count, frames in ours))
    clean = status in (0, -signal.SIGTERM) or (leaked and status == 1)
    if not clean or any(e in errors for e in SANITIZER_ERRORS):
        fault(run, f"the application ended with {status}:\n{errors[-4000:]}")


SIZES = ((1280, 800), (640, 480))
SKIPPED = 77  # the exit status CTest reports as skipped


def main():
    """Walks each screen size in a process of its own (a process keeps the AT-SPI bus it first
    met); one result for all."""
    arguments = sys.argv[1:]
    if len(arguments) == 6 and arguments[0] == "--size":
        return walk_size(tuple(int(n) for n in arguments[1].split("x")), arguments[2:])
    if len(arguments) != 4:
        raise SystemExit(__doc__)
    statuses = []
    for width, height in SIZES:
        print(f"{width}x{height}:", flush=True)
        statuses.append(subprocess.run([sys.executable, os.path.abspath(__file__), "--size",
                                        f"{width}x{height}"] + arguments).returncode)
    if any(status not in (0, SKIPPED) for status in statuses):
        return 1
    return SKIPPED if SKIPPED in statuses else 0


def walk_size(size, arguments):
    """The walk on a screen of `size`: at the largest, signed in from the keyboard in the mock
    and in Lecture; on the smaller one, Lecture, whose windows are the ones that must fit, and
    in the mock Messages alone, which folds the sidebar away there."""
    quorb, standin, tool, speech = (os.path.abspath(a) for a in arguments)
    desktop = Desktop(quorb, standin, tool, size)
    skipped = []
    mock = "run" if size == SIZES[0] else "run_narrow"
    runs = [("mock", ["--mock"], False, mock), ("Lecture", [], True, "run_lecture")]
    try:
        walk = Walk(size, speech)
        for run, arguments, lecture, steps in runs:
            refusal = desktop.namespace_refusal() if lecture else None
            if refusal is not None:
                skipped.append(f"{run}: not walked, no mount namespace can be made here: "
                               f"{refusal}")
                continue
            desktop.start(arguments, lecture)
            stopped = None
            try:
                walk.attach(desktop.app.pid, desktop.sound)
                getattr(walk, steps)()
            except Exception as error:  # report what was measured so far
                stopped = error
            walk.ring_figures(run)
            status, errors = desktop.quit()
            if stopped is not None:
                fault(run, f"walk stopped: {stopped!r}; the application ended with {status}, "
                           f"its standard error ending:\n{errors[-3000:]}")
            check_quit(run, status, errors)
    finally:
        desktop.close()
    for line in figures:
        print(line)
    if faults:
        print("\n".join(["", "FAULTS:"] + faults + skipped))
        return 1
    if skipped:
        print("\n".join(["", "SKIPPED:"] + skipped))
        return SKIPPED
    print("OK")
    return 0


# AT-SPI is imported once the session bus and display are set.
pyatspi = None
GLib = None

INTERACTIVE = set()
TEXT_ROLES = set()


def load_atspi():
    global pyatspi, GLib, INTERACTIVE, TEXT_ROLES, MENU_ITEMS, LISTS, CHOICES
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
    CHOICES = (atspi.ROLE_CHECK_BOX, atspi.ROLE_RADIO_BUTTON, atspi.ROLE_TOGGLE_BUTTON)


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


def luminance(colour):
    def linear(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(v) for v in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """The contrast ratio of two colours, as WCAG reckons it."""
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def most_common(colours):
    return collections.Counter(colours).most_common(1)[0][0]


def accent_share(colours):
    def near(c):
        return all(abs(a - b) <= 40 for a, b in zip(c, ACCENT))
    return sum(1 for c in colours if near(c)) / max(1, len(colours))


class Walk:
    def __init__(self, size, speech):
        load_atspi()
        self.size = size
        self.speech = speech  # a recording of QUESTION
        self.focus = None
        self.focus_events = []  # every object announced as focused, in order
        self.selections = []  # (object, selected) in the order announced
        self.notifications = []  # the names of notifications, as each showed
        self.screen = Screen()
        pyatspi.Registry.registerEventListener(self.on_focus, "object:state-changed:focused")
        pyatspi.Registry.registerEventListener(self.on_selected, "object:state-changed:selected")
        pyatspi.Registry.registerEventListener(self.on_showing, "object:state-changed:showing")
        self.app = None
        self.sound = None
        self.ring_contrasts = []

    def ring_figures(self, run):
        measured = [c for c in self.ring_contrasts if c[2] is not None]
        if measured:
            screen, control, least = min(measured, key=lambda c: c[2])
            where = collections.Counter(c[0] for c in measured)
            figures.append(f"{run + ' focus rings':<24} {len(measured):3} measured ("
                           + ", ".join(f"{s} {n}" for s, n in where.items())
                           + f"), the least {least:.1f}:1 ({screen}: {control})")

    def attach(self, pid, sound=None):
        """Finds the application started as `pid`; forgets what an earlier one said."""
        self.focus = None
        self.focus_events = []
        self.selections = []
        self.notifications = []
        self.ring_contrasts = []  # (screen, control, contrast) of each ring looked at
        self.sound = sound
        self.app = self.find_app(pid)

    # Events and waiting.

    def on_focus(self, event):
        if event.detail1:
            self.focus = event.source
            self.focus_events.append(event.source)

    def on_showing(self, event):
        # What a screen reader speaks of its own accord: a notification as it shows.
        try:
            if event.detail1 and role_of(event.source) == pyatspi.ROLE_NOTIFICATION:
                self.notifications.append(event.source.name or "")
        except Exception:  # the object went away
            pass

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

    def find_app(self, pid):
        found = []

        def look():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                try:
                    if (child is not None and child.name == "quorb" and child.childCount
                            and child.get_process_id() == pid):
                        found.append(child)
                        return True
                except Exception:  # an application that went
                    continue
            return False

        if not self.pump(WAIT, look):
            raise RuntimeError("quorb did not appear on the AT-SPI bus")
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

    def tab_to(self, obj, limit=60):
        """Tab until `obj` has the focus, for a control that screen readers cannot focus (a
        tool button whose only action opens its menu)."""
        for _ in range(limit):
            if self.focus is not None and same(self.focus, obj):
                return True
            # A field that keeps Tab is left with Ctrl+Tab.
            modifiers = [CONTROL] if multi_line_field(self.focus) else []
            if self.press_and_wait_focus(TAB, *modifiers) is None:
                return False
        return self.focus is not None and same(self.focus, obj)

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

    def ring_contrast(self, obj):
        """The least contrast between the ring along the middle of `obj`'s top edge and what
        lies just outside and just inside it; None where no ring is found there."""
        try:
            e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except Exception:
            return None
        left, width = e.x + e.width // 4, e.width // 2
        rows = {dy: self.screen.row(left, e.y + dy, width) for dy in range(-3, 6)}
        ring_rows = [dy for dy, colours in rows.items() if accent_share(colours) >= 0.6]
        if not ring_rows:
            return None
        ring = most_common([c for dy in ring_rows for c in rows[dy]])
        around = [most_common(rows[dy]) for dy in (min(ring_rows) - 1, max(ring_rows) + 1)
                  if rows.get(dy)]
        return min(contrast(ring, c) for c in around) if around else None

    def check_in_view(self, screen, obj):
        """A control the keyboard reached shows whole: on the screen, and inside everything that
        holds it (a scrolled column shows only what its viewport shows); never a hidden one
        (a folded sidebar's row)."""
        if not showing(obj):
            fault(screen, f"the focus went to {describe(obj)}, which is hidden")
            return
        where = out_of_view(obj, self.size)
        if where:
            fault(screen, f"the focus went to {describe(obj)} out of sight: {where}")

    def check_ring(self, screen, obj, wanted, painted=lambda: True):
        """Whether `obj` shows the ring, as `wanted`. A ring that must show may take its time,
        and stands out at least 3:1 from what it lies on; one that must not is looked for once
        `painted` says the screen shows the new state."""
        if wanted:
            if not self.pump(STEP, lambda: self.ring_shows(obj)):
                fault(screen, f"no focus ring on {describe(obj)} "
                              f"({self.ring_share(obj):.0%} of its edge in the accent)")
                return
            contrast = self.ring_contrast(obj)
            self.ring_contrasts.append((screen, describe(obj), contrast))
            if contrast is not None and contrast < 3:
                fault(screen, f"the focus ring on {describe(obj)} stands out only "
                              f"{contrast:.1f}:1 from what it lies on")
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

    def check_screen(self, screen, window, skip_menu_bar=True, rings=()):
        """Names, lists' names, and a Tab cycle each way that stops on every control once and
        on nothing else; the ring shows on the controls named in `rings` as Tab reaches them."""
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
        expected = tab_stops(objects + [o for o in walk(window, skip_menu_bar)
                                         if empty_list(o)])
        if (self.focus is not None and not is_interactive(self.focus)
                and not empty_list(self.focus) and expected):
            # Resting on the window itself: Tab goes to the first control.
            self.press_and_wait_focus(TAB)
        self.missed = []
        forward = self.cycle(screen, expected, back=False, rings=rings)
        backward = self.cycle(screen, expected, back=True)
        # Once both cycles are done: trying the arrows moves the focus.
        arrows = {}
        for direction, o, visited in self.missed:
            if key(o) not in arrows:
                arrows[key(o)] = self.arrow_reached(o, visited)
            if not arrows[key(o)]:
                fault(screen, f"{direction} never reaches {describe(o)} at {path_of(o)}")

        def reached(visited):
            seen = {key(o) for o in visited}
            return sum(1 for o in expected if key(o) in seen or list_reached(o, visited)
                       or arrows.get(key(o)))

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

    def tab_round_again(self, screen, window):
        """Twice more round the window with Tab: a scrolled column that the first of these
        rounds leaves scrolled to its end (the sidebar on a small screen) shows its first
        control when Tab comes round to it from outside in the second."""
        start = self.focus
        rounds = 0
        for _ in range(200):
            field = self.focus
            self.press(TAB, *([CONTROL] if multi_line_field(field) else []))
            if not self.pump(STEP, lambda: self.focus is not None
                             and not same(self.focus, field)):
                fault(screen, f"Tab is trapped in {describe(self.focus)}")
                return
            now = self.settle_on_item(self.focus)
            if same(now, start) or not inside(now, window):
                rounds += 1
                if rounds == 2:
                    return
                continue
            self.check_in_view(f"{screen}, again", now)
        fault(screen, f"Tab never came back to {describe(start)}")

    def arrow_reached(self, obj, visited):
        """A choice of a group (buttons of which one is chosen) is one Tab stop: the arrows go
        from the one Tab reached to the others."""
        if role_of(obj) not in CHOICES:
            return False
        for start in visited:
            if role_of(start) != role_of(obj) or not same(start.parent, obj.parent):
                continue
            if not self.grab_focus(start):
                continue
            for _ in range(8):
                if self.press_and_wait_focus(RIGHT) is None:
                    break
                if same(self.focus, obj):
                    return True
        return False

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

    def cycle(self, screen, expected, back, rings=()):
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
            elif role_of(field) == pyatspi.ROLE_SPIN_BUTTON:
                # A field of sections (a time) takes Tab to its next section, then leaves.
                for _ in range(4):
                    if self.pump(SETTLE, moved):
                        break
                    self.press(TAB, *modifiers)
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
            self.check_in_view(screen, now)
            if wants_ring(rings, now):
                self.check_ring(screen, now, True)
        else:
            fault(screen, f"{direction} never came back to {describe(start)}")
        seen = {key(o) for o in visited}
        for o in expected:
            # An object that went meanwhile (a tip that turned) is not missed.
            if key(o) not in seen and showing(o) and not list_reached(o, visited):
                self.missed.append((direction, o, visited))
        for o in visited:
            if not is_interactive(o) and showing(o) and not empty_list(o):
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

    def main_window(self):
        if not self.wait_window("quorb"):
            raise RuntimeError("the main window did not show")
        return self.window("quorb")

    def sign_in(self, main, user, password, check=True):
        """Signs in from the keyboard; whether the main window's sidebar came."""
        if self.check_focus("sign-in", main):
            if check:
                self.check_screen("sign-in", main)
            self.type(user)
            self.press(TAB)
            self.wait_focus(lambda f: role_of(f) == pyatspi.ROLE_PASSWORD_TEXT)
            self.type(password)
            self.press(RETURN)
        signed_in = self.pump(WAIT, lambda: find(main, pyatspi.ROLE_LIST_ITEM, "Desk")
                              or find(main, pyatspi.ROLE_CHECK_BOX, "Desk")
                              or find(main, pyatspi.ROLE_PAGE_TAB, "Desk"))
        if not signed_in:
            fault("sign-in", "signing in from the keyboard did not reach the main window")
            return False
        self.check_focus("after sign-in", main)
        return True

    def run(self):
        main = self.main_window()
        # Desk, selected at first; its compose field takes the focus when it shows.
        if not self.sign_in(main, "orvid", "secret"):
            return
        if not self.wait_focus(lambda f: role_of(f) in TEXT_ROLES and f.name == "Message",
                               WAIT):
            fault("Desk", f"the compose field did not take the focus (focus: "
                          f"{describe(self.focus) if self.focus else 'none'})")
        self.check_screen("Desk", main)
        self.desk_keys(main)

        # Messages, chosen with the pointer: no ring there, and screen readers hear the change.
        self.pointer_and_settings(main)

        # A conversation opened, beside the sidebar: the window has room for both.
        if self.open_conversation("Messages", main) is not None:
            self.check_screen("Messages, conversation", main)
        if not sidebar_shows(main):
            fault("Messages", f"the sidebar folded away on a {self.size[0]}x{self.size[1]} "
                              f"screen, which has room for it")
        self.sidebar_command("Messages", main, True)

        self.account_menu(main)

    def open_conversation(self, screen, main):
        """Opens the sample conversation: the composer takes the focus, and screen readers hear
        the selection. The conversation's row, or None."""
        conversation = None

        def loaded():
            nonlocal conversation
            conversation = find_prefix(main, "Ivo, ")
            return conversation is not None

        if not self.pump(WAIT, loaded):
            fault(screen, "the sample conversation did not show")
            return None
        mark = len(self.selections)
        self.activate(conversation)
        self.wait_focus(lambda f: role_of(f) in TEXT_ROLES, WAIT)
        self.check_focus("conversation opened", main)
        if self.wait_selected(mark, lambda o: same(o, conversation)) is None:
            fault(screen, "opening a conversation announced no selection")
        if not conversation.getState().contains(pyatspi.STATE_SELECTED):
            fault(screen, "the open conversation does not read as selected")
        return conversation

    def run_narrow(self):
        """Messages on a small screen: too narrow for the sidebar beside the list column and a
        thread, so the sidebar folds away; F9 lays it over the thread and Escape puts it away;
        a sentence sent there and the composer's keys read whole."""
        screen = "Messages, narrow"
        main = self.main_window()
        # Desk, selected at first, leaves the sidebar room beside it: sign-in waits for its row.
        if not self.sign_in(main, "orvid", "secret", check=False):
            return
        messages = self.wait_object(main, "Messages", {pyatspi.ROLE_LIST_ITEM})
        if messages is None:
            fault(screen, "no sidebar row named Messages")
            return
        self.click(messages)
        if not self.pump(STEP, lambda: not sidebar_shows(main)):
            fault(screen, f"the sidebar still shows beside Messages on a "
                          f"{self.size[0]}x{self.size[1]} screen")
        self.check_focus(screen, main)
        self.sidebar_command(screen, main, False)
        if self.open_conversation(screen, main) is None:
            return
        composer = self.focus
        self.send_sentence(screen, main, composer)
        self.call_up_sidebar(screen, main, composer)
        self.check_screen(screen, main)

    def send_sentence(self, screen, main, composer):
        """An ordinary sentence sent: its row reads it whole, and so do the composer's keys
        below it, inside the thread."""
        sentence = "The lecture on accessibility starts at nine tomorrow morning."
        if not is_interactive(composer) or role_of(composer) not in TEXT_ROLES:
            fault(screen, f"opening the conversation focused {describe(composer)}, not the "
                          f"composer")
            return
        self.type(sentence)
        self.pump(STEP, lambda: text_length(composer) >= len(sentence))
        self.press(RETURN)
        sent = self.pump(WAIT, lambda: any(role_of(o) == pyatspi.ROLE_LIST_ITEM
                                           and sentence in (o.name or "")
                                           for o in walk(main)))
        if not sent:
            fault(screen, "the sentence sent shows no row that reads it")
        keys = [o for o in walk(main) if role_of(o) == pyatspi.ROLE_LABEL
                and (o.name or "").startswith("Enter sends")]
        if not keys:
            fault(screen, "no keys line under the composer")
            return
        name = keys[0].name
        if "…" in name or not name.endswith("to reply"):
            fault(screen, f"the composer's keys read cut: {name!r}")
        where = out_of_view(keys[0], self.size)
        if where:
            fault(screen, f"the composer's keys show cut: {where}")

    def call_up_sidebar(self, screen, main, before):
        """F9 lays the folded sidebar over the thread with the focus, and its ring, on the
        selected row; Escape puts it away and gives the focus back to `before`."""
        self.press(F9)
        row = self.wait_focus(lambda f: role_of(f) == pyatspi.ROLE_LIST_ITEM
                              and f.name == "Messages")
        if row is None:
            fault(screen, f"F9 gave the focus to "
                          f"{describe(self.focus) if self.focus else 'nothing'}, not to the "
                          f"sidebar's Messages row")
            return
        self.check_in_view(screen, row)
        self.check_ring(screen, row, True)
        self.sidebar_command(f"{screen}, sidebar called up", main, True)
        self.press(ESCAPE)
        back = self.wait_focus(lambda f: same(f, before))
        if back is None:
            fault(screen, f"Escape on the sidebar gave the focus to "
                          f"{describe(self.focus) if self.focus else 'nothing'}, not back to "
                          f"{describe(before)}")
        figures.append(f"{'sidebar called up':<24} F9 to {describe(row)}, Escape back to "
                       f"{describe(back) if back else 'elsewhere'}")
        if not self.pump(STEP, lambda: not sidebar_shows(main)):
            fault(screen, "Escape did not put the sidebar away")
        self.sidebar_command(f"{screen}, sidebar put away", main, False)

    def sidebar_command(self, screen, main, shown):
        """View > Show Sidebar is checked exactly while the sidebar shows. (Qt's AT-SPI bridge
        here tells no control as checkable, a check box neither: the check mark coming and going
        is what tells it.)"""
        item = menu_item(main, "Show Sidebar")
        if item is None:
            fault(screen, "no View > Show Sidebar")
            return
        if not self.pump(STEP, lambda: checked(item) == shown):
            fault(screen, f"View > Show Sidebar reads as "
                          f"{'checked' if checked(item) else 'not checked'} while the sidebar "
                          f"{'shows' if shown else 'is away'}")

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

        picker = find(main, pyatspi.ROLE_PUSH_BUTTON, "Model and effort")
        if picker is None:
            fault("Desk", "no button named Model and effort")
        else:
            self.menu_and_escape("Model menu", picker)

    def menu_and_escape(self, screen, button):
        """Opens the menu of `button` from the keyboard, closes it with Escape: the focus must
        be told to be back on the button. The open menu's focused item, or None."""
        if not self.grab_focus(button) and not self.tab_to(button):
            fault(screen, f"{describe(button)} cannot take the focus")
            return None
        self.press(SPACE)
        item = self.wait_focus(lambda f: role_of(f) in MENU_ITEMS)
        if item is None:
            fault(screen, "the menu opened from the keyboard has no focused item")
            return None
        self.press(ESCAPE)
        if self.wait_focus(lambda f: same(f, button)) is None:
            fault(screen, f"after Escape, screen readers still read "
                          f"{describe(self.focus) if self.focus else 'nothing'}, not "
                          f"{describe(button)}")
        return item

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
        # Escape gives the focus back to the button, and screen readers hear it.
        if self.menu_and_escape("account menu", account) is None:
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


    # Lecture, against the stand-in: an account cleared for it, a sound server with an input, a
    # speech model and an answering tool.

    def run_lecture(self):
        main = self.main_window()
        if not self.sign_in(main, "demo", "demo", check=False):
            return
        row = self.wait_object(main, "Lecture", {pyatspi.ROLE_LIST_ITEM})
        if row is None:
            fault("Lecture", "no sidebar row named Lecture: the stand-in's account has Lecture")
            return
        self.activate(row)
        turn_on = self.wait_object(main, "Turn Lecture on", {pyatspi.ROLE_PUSH_BUTTON})
        if turn_on is None:
            fault("Lecture", "the Lecture screen offers no Turn Lecture on")
            return
        if not self.press_button(turn_on):
            fault("Lecture", "Turn Lecture on cannot take the focus")
            return
        listen = self.wait_object(main, "Listen", {pyatspi.ROLE_PUSH_BUTTON}, enabled=True)
        if listen is None:
            fault("Lecture", "Lecture did not start: no Listen (a speech model and a sound "
                             "input are needed)")
            return
        if self.wait_focus(lambda f: same(f, listen)) is None:
            fault("Lecture", f"Turn Lecture on gave the focus to "
                             f"{describe(self.focus) if self.focus else 'nothing'}, not Listen")
        # The switch shows the ring when Tab reaches it; the page itself is no stop.
        self.check_screen("Lecture", main, rings={"Turn off"})
        self.tab_round_again("Lecture", main)
        self.listen_click(main)
        self.hear_speech()
        # While it listens, each row's speaker is a menu button, with the ring round it.
        self.lecture_window(main, "Transcript", "Transcript", lambda name: name == "Transcript",
                            self.transcript_rows, rings=speaker_button)
        self.wait_island_folded()
        days = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}
        self.lecture_window(main, "Class settings", "Class",
                            lambda name: name == "Class settings", self.class_settings,
                            rings={"Notes", "Skip", "Show Dimmed", "Show", "Listen"} | days)
        # Named after the brand: "<app name> settings".
        self.lecture_window(main, "Lecture settings", "Settings",
                            lambda name: name.endswith(" settings"), self.inside_the_screen)
        self.delete_all_voices(main)
        self.desk_ways_on(main)

    def listen_click(self, main):
        """A click on Listen: the focus goes straight to Stop, and screen readers hear of
        nothing that is gone by the time they ask."""
        listen = find(main, pyatspi.ROLE_PUSH_BUTTON, "Listen")
        mark = len(self.focus_events)
        self.click(listen)
        if not self.pump(WAIT, lambda: find(main, pyatspi.ROLE_PUSH_BUTTON, "Stop")):
            fault("Listen", "a click on Listen never gave a Stop")
            return
        self.pump(SETTLE)
        events = [describe(o) for o in self.focus_events[mark:]]
        gone = events.count("(gone)")
        figures.append(f"{'Listen clicked':<24} focus events {len(events):2}, for objects "
                       f"gone {gone}")
        if gone or len(events) > 1:
            fault("Listen", f"a click on Listen sent {len(events)} focus events, {gone} of them "
                            f"for objects already gone: {', '.join(events)}")
        focus = self.focus
        if (focus is None or focus.name != "Stop"
                or not focus.getState().contains(pyatspi.STATE_FOCUSED)):
            fault("Listen", f"after Listen the focus is on "
                            f"{describe(focus) if focus else 'nothing'}, not on Stop")

    def lecture_window(self, main, screen, button_name, named, checks=None, rings=()):
        """A window the Lecture screen's `button_name` opens: a window to screen readers, walked
        by Tab, closed by Escape and by Ctrl+W with the focus back in the main window."""
        for closing, keys in (("Escape", (ESCAPE,)), ("Ctrl+W", (ord("w"), CONTROL))):
            button = find(main, pyatspi.ROLE_PUSH_BUTTON, button_name)
            if button is None or not self.press_button(button):
                fault(screen, f"no button {button_name} that takes the focus")
                return
            window = None

            def shown():
                nonlocal window
                window = self.window_named(named)
                return window is not None

            if not self.pump(WAIT, shown):
                fault(screen, f"{button_name} did not open its window")
                return
            if closing == "Escape":
                if role_of(window) != pyatspi.ROLE_FRAME:
                    fault(screen, f"the window reads as {window.getRoleName()}, not a frame")
                if self.check_focus(f"{screen} opened", window):
                    # A list of rows (the transcript) is a control: the arrows pick its rows.
                    control = is_interactive(self.focus) or focusable_list(self.focus)
                    if not control or not (self.focus.name or "").strip():
                        fault(screen, f"the window opens with the focus on "
                                      f"{describe(self.focus)}")
                if checks is not None:
                    checks(window)
                self.check_screen(screen, window, rings=rings)
            self.press(*keys)
            if not self.pump(STEP, lambda: self.window_named(named) is None):
                fault(screen, f"{closing} does not close the window")
                self.press(ESCAPE)
                self.pump(STEP, lambda: self.window_named(named) is None)
                continue
            self.check_focus(f"{screen} closed by {closing}", main)

    def class_settings(self, window):
        """The window lies inside the screen (620x680 where that fits), and its scroll bar shows
        while its column is taller than the window. A class time, as Add a time makes it: its
        days are heard by their names, Monday to Friday as chosen; its times are named. The
        notes tell the way on."""
        self.inside_the_screen(window, (620, 680))
        add = find(window, pyatspi.ROLE_PUSH_BUTTON, "Add a time")
        if add is None or not self.press_button(add):
            fault("Class settings", "no Add a time that takes the focus")
            return
        days = ("Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday")
        if self.pump(WAIT, lambda: first(window, "Monday", INTERACTIVE)) is None:
            fault("Class settings", "no day named Monday after Add a time: the days are "
                                    + ", ".join(describe(o) for o in walk(window)
                                                if (o.name or "") in ("M", "T", "W", "F", "S")))
            return
        for i, day in enumerate(days):
            found = first(window, day, INTERACTIVE)
            if found is None:
                fault("Class settings", f"no day named {day}")
                continue
            chosen = found.getState().contains(pyatspi.STATE_CHECKED)
            if chosen != (i < 5):
                fault("Class settings", f"{day} reads as {'chosen' if chosen else 'not chosen'}")
        spins = [o for o in walk(window) if role_of(o) == pyatspi.ROLE_SPIN_BUTTON]
        if len(spins) < 2:
            fault("Class settings", f"a class time has {len(spins)} time fields, not 2")
        notes = find(window, pyatspi.ROLE_TEXT, "Notes")
        if notes is None or "Ctrl+Tab" not in (notes.description or ""):
            fault("Class settings", f"the notes, which keep Tab, do not tell Ctrl+Tab: "
                                    f"{notes.description if notes else 'no notes'!r}")
        self.scroll_bar_shows(window)

    def inside_the_screen(self, window, wanted=None):
        """`window` lies inside the screen, `wanted` big where the screen has room for it."""
        screen = window.name or "window"
        x0, y0, x1, y1 = extents(window)
        width, height = self.size
        figures.append(f"{(window.name or '?') + ' window':<24} at {x0},{y0} {x1 - x0}x{y1 - y0} "
                       f"on {width}x{height}")
        if x0 < 0 or y0 < 0 or x1 > width or y1 > height:
            fault(screen, f"{describe(window)} at {x0},{y0} {x1 - x0}x{y1 - y0} runs past the "
                          f"{width}x{height} screen")
        if wanted and wanted[0] <= width and wanted[1] <= height and \
                (x1 - x0, y1 - y0) != wanted:
            fault(screen, f"{describe(window)} is {x1 - x0}x{y1 - y0}, not "
                          f"{wanted[0]}x{wanted[1]}, on a {width}x{height} screen")

    def scroll_bar_shows(self, window):
        """The window's column is taller than the window: its vertical scroll bar is drawn
        (a bar that shows only while it scrolls is not)."""
        bars = []
        for o in walk(window):
            if role_of(o) == pyatspi.ROLE_SCROLL_BAR:
                x0, y0, x1, y1 = extents(o)
                if y1 - y0 > x1 - x0 > 0:
                    bars.append((x0, y0, x1, y1))
        if not bars:
            fault("Class settings", "no vertical scroll bar, though the column is taller than "
                                    "the window")
            return
        x0, y0, x1, y1 = bars[0]
        background = most_common(self.screen.row(x0 - 8, (y0 + y1) // 2, 4))
        drawn = 0
        for y in range(y0, y1, 4):
            colours = self.screen.row(x0, y, x1 - x0)
            drawn += any(max(abs(a - b) for a, b in zip(c, background)) > 24 for c in colours)
        if drawn * 4 < (y1 - y0) // 2:
            fault("Class settings", "the scroll bar is not drawn: nothing says there is more "
                                    "below")

    def hear_speech(self):
        """The recording played twice into the sound input: the island shows the question and
        the answer to screen readers too, and announces the answer."""
        for _ in range(2):
            if self.sound is None or not self.sound.play(self.speech):
                fault("speech", "the recording could not be played into the sound input")
                return
        island = []

        def answered():
            island[:] = [o for o in walk(self.app) if (o.description or "") == ANSWER]
            return bool(island)

        if not self.pump(WAIT, answered):
            fault("island", f"nothing reads the answer {ANSWER!r}: the island shows it only to "
                            f"the eye")
            return
        if QUESTION not in (island[0].name or ""):
            fault("island", f"the island that reads the answer is named "
                            f"{island[0].name!r}, not the question")
        if not self.pump(STEP, lambda: any(ANSWER in n for n in self.notifications)):
            fault("island", f"the answer was not announced; notifications: "
                            f"{self.notifications!r}")
        figures.append(f"{'island':<24} reads {QUESTION!r} / {island[0].description!r}, "
                       f"announced {len(self.notifications)} time(s)")

    def wait_island_folded(self):
        """The answered island folds to its pill after a while: until then it covers the top
        of the screen, where the windows that come next open."""
        if not self.pump(WAIT, lambda: not any((o.description or "") == ANSWER
                                               for o in walk(self.app))):
            fault("island", "the island never folded after its answer")

    def transcript_rows(self, window):
        """Rows read as Desk and Messages rows do (speaker, words, then the row's note), and
        each speaker button names the row it labels."""
        transcript = first(window, "Transcript", LISTS)
        if transcript is None:
            fault("Transcript", "no list named Transcript")
            return
        rows = []

        def heard():
            rows[:] = [o for o in walk(transcript) if role_of(o) == pyatspi.ROLE_LIST_ITEM]
            return len(rows) >= 2 and any((r.name or "").endswith(", answered") for r in rows)

        if not self.pump(WAIT, heard):
            fault("Transcript", f"the recording, heard twice, left {len(rows)} rows, none read "
                                f"as answered: {[r.name for r in rows]!r}")
        for r in rows:
            if not re.match(r"[^:]+: \S", r.name or ""):
                fault("Transcript", f"a row reads {r.name!r}, not its speaker and words")
        buttons = [o for o in walk(transcript) if speaker_button(o)]
        names = [b.name for b in buttons]
        if len(buttons) < len(rows) or len(set(names)) != len(names):
            fault("Transcript", f"the speaker buttons of {len(rows)} rows read {names!r}")
        figures.append(f"{'Transcript rows':<24} {len(rows)} rows ({rows[0].name if rows else ''}"
                       f"), {len(set(names))} speaker buttons read apart")

    def desk_ways_on(self, main):
        """The Desk compose field keeps Tab: its description and the hint's keys tell Ctrl+Tab."""
        desk = first(main, "Desk", {pyatspi.ROLE_LIST_ITEM})
        if desk is None:
            fault("Desk", "no sidebar row named Desk: the stand-in's account has Desk")
            return
        self.activate(desk)
        field = self.wait_object(main, "Message", TEXT_ROLES)
        if field is None or "Ctrl+Tab" not in (field.description or ""):
            fault("Desk", f"the compose field, which keeps Tab, does not tell Ctrl+Tab: "
                          f"{field.description if field else 'no field'!r}")
        hint = []

        def shown():
            hint[:] = [o for o in walk(main) if role_of(o) == pyatspi.ROLE_LABEL
                       and " · " in (o.name or "") and "to recall" in (o.name or "")]
            return bool(hint)

        if not self.pump(WAIT, shown):
            fault("Desk", "no hint line under the compose field")
        elif not any("ctrl+tab" in (h.name or "") for h in hint):
            fault("Desk", f"the hint's keys leave out ctrl+tab: {hint[0].name!r}")

    def delete_all_voices(self, main):
        """"Delete all voice data…" from the keyboard: the dialog opens on Cancel, and Return
        there deletes nothing."""
        more = find(main, pyatspi.ROLE_PUSH_BUTTON, "More")
        if more is None or not self.press_button(more):
            fault("voice data", "no More button that takes the focus")
            return
        wanted = ("Speakers", "Delete all voice data…")
        for step, name in enumerate(wanted):
            if self.wait_focus(lambda f: role_of(f) in MENU_ITEMS) is None:
                fault("voice data", "the lecture menu shows no focused item")
                return
            for _ in range(40):
                if self.focus.name == name:
                    break
                self.press_and_wait_focus(DOWN)
            if self.focus.name != name:
                fault("voice data", f"the lecture menu has no {name}")
                self.press(ESCAPE)
                return
            if step == 0:
                self.press_and_wait_focus(RIGHT)
        self.press(RETURN)
        title = "Delete all voice data?"
        if not self.wait_window(title):
            fault("voice data", "the confirmation did not open")
            return
        dialog = self.window(title)
        if self.check_focus("voice data", dialog) and self.focus.name != "Cancel":
            fault("voice data", f"the confirmation opens with the focus on "
                                f"{describe(self.focus)}, not on Cancel")
        self.press(RETURN)
        if not self.pump(STEP, lambda: self.window(title) is None):
            fault("voice data", "Return did not close the confirmation")
            return
        if self.pump(SETTLE, lambda: find(main, pyatspi.ROLE_LABEL, "All voice data deleted.")):
            fault("voice data", "Return, Return deleted every voiceprint")
        self.check_focus("voice data kept", main)

    def window_named(self, test):
        for i in range(self.app.childCount):
            child = self.app.getChildAtIndex(i)
            try:
                if child is not None and test(child.name or "") and showing(child):
                    return child
            except Exception:  # a window that went
                continue
        return None

    def wait_object(self, root, name, roles, enabled=False):
        found = []

        def look():
            o = first(root, name, roles)
            if o is not None and (not enabled or o.getState().contains(pyatspi.STATE_ENABLED)):
                found.append(o)
                return True
            return False

        return found[0] if self.pump(WAIT, look) else None

    def press_button(self, button):
        """Space on `button`, focused first: what a keyboard user does."""
        if not self.grab_focus(button):
            return False
        self.press(SPACE)
        return True


MENU_ITEMS = ()

LISTS = ()

CHOICES = ()

# Key symbols.
TAB, RETURN, ESCAPE, SPACE, UP, DOWN, COMMA = 0xFF09, 0xFF0D, 0xFF1B, 0x20, 0xFF52, 0xFF54, 0x2C
BACKSPACE, F9, F10, RIGHT = 0xFF08, 0xFFC6, 0xFFC7, 0xFF53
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


def empty_list(obj):
    """A list without items that takes the focus: a Tab stop of its own (one with items is
    reached through them)."""
    try:
        return (role_of(obj) in LISTS and obj.getState().contains(pyatspi.STATE_FOCUSABLE)
                and not has_items(obj))
    except Exception:
        return False


def focusable_list(obj):
    try:
        return role_of(obj) in LISTS and obj.getState().contains(pyatspi.STATE_FOCUSABLE)
    except Exception:
        return False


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


def speaker_button(obj):
    """A transcript row's speaker, a menu button named for its row."""
    try:
        return ", who said at " in (obj.name or "") and is_interactive(obj)
    except Exception:  # the object went away
        return False


def wants_ring(rings, obj):
    """Whether the ring is looked for on `obj`: `rings` names the controls, or tells them."""
    try:
        return rings(obj) if callable(rings) else obj.name in rings
    except Exception:  # the object went away
        return False


def extents(obj):
    e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.x + e.width, e.y + e.height


def out_of_view(obj, size):
    """Where `obj` lies out of sight, or None: past the screen's edge, or outside an object that
    holds it (the viewport of a scrolled column). Along an axis where it is the larger, showing
    part of it is enough."""
    slack = 1

    def outside(box, room):
        for lo, hi in ((0, 2), (1, 3)):
            if box[hi] - box[lo] > room[hi] - room[lo]:
                if box[hi] <= room[lo] or box[lo] >= room[hi]:
                    return True
            elif box[lo] < room[lo] - slack or box[hi] > room[hi] + slack:
                return True
        return False

    try:
        box = extents(obj)
    except Exception:  # the object went away
        return None
    if box[2] <= box[0] or box[3] <= box[1]:
        return None
    if outside(box, (0, 0) + tuple(size)):
        return f"at {box}, past the edge of the {size[0]}x{size[1]} screen"
    node = obj.parent
    while node is not None and role_of(node) not in (pyatspi.ROLE_APPLICATION, None):
        try:
            room = extents(node)
        except Exception:
            break
        if room[2] > room[0] and room[3] > room[1] and outside(box, room):
            return f"at {box}, outside {describe(node)} at {room}"
        node = node.parent
    return None


def sidebar_shows(main):
    """Whether the sidebar shows its rows, beside the detail column or over it."""
    return first(main, "Desk", {pyatspi.ROLE_LIST_ITEM}) is not None


def menu_item(window, name):
    """The item named `name` of the window's menu bar, its menu open or not."""
    bar = find(window, pyatspi.ROLE_MENU_BAR, None)
    stack = [bar] if bar is not None else []
    while stack:
        node = stack.pop()
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None:
                continue
            if role_of(child) in MENU_ITEMS and child.name == name:
                return child
            stack.append(child)
    return None


def checked(obj):
    try:
        return obj.getState().contains(pyatspi.STATE_CHECKED)
    except Exception:  # the object went away
        return None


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
