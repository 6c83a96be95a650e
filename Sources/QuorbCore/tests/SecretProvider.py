#!/usr/bin/python3
"""A small Secret Service (org.freedesktop.secrets) of the tests' own, as other desktops' secret
stores (a password manager, a wallet) provide it: one default collection that keeps nothing. How
every attempt to store an item ends is the test's choice:

  refuse          the collection is locked, and only a prompt opens it; the user says no: the
                  prompt completes with "dismissed" set (sent to its caller only, as gnome-keyring
                  sends it)
  fail            the store fails every write at once with an error of its own, asking nothing
  forget          the store answers every write as done, asking nothing, and keeps nothing
  dismiss-string  the collection is open, but storing an item needs the user's yes to a prompt;
                  the user says no, and the store says so with an empty string for a result, as
                  several stores answer any dismissed prompt
  dismiss-path    the same, with the object path "/" for a result (the type the call expects)
  never           the same, and the prompt never completes

Usage: SecretProvider.py MODE LOG. Each write offered to the store ("store") and each prompt shown
("prompt") appends a line to LOG. It serves the bus in DBUS_STARTER_ADDRESS when the bus started
it, else the one in DBUS_SESSION_BUS_ADDRESS, and ends with that bus (and with the process that
started it, unless that was the bus).
"""

import ctypes
import os
import signal
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
PROMPT = "org.freedesktop.Secret.Prompt"
SESSION = "org.freedesktop.Secret.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
ROOT = "/org/freedesktop/secrets"
DEFAULT = ROOT + "/collection/login"
ALIAS = ROOT + "/aliases/default"
MODES = ("refuse", "fail", "forget", "dismiss-string", "dismiss-path", "never")


class Failed(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.Failed"


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class IsLocked(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.IsLocked"


class NoSuchObject(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.Secret.Error.NoSuchObject"


class Store:
    def __init__(self, bus, mode, log):
        self.bus = bus
        self.mode = mode
        self.log = log
        self.prompts = 0
        self.objects = []

    def note(self, what):
        with open(self.log, "a") as file:
            file.write(what + "\n")

    def new_prompt(self, result):
        """A prompt that completes dismissed with `result` (a value to send as a variant), or
        never when `result` is None."""
        self.prompts += 1
        prompt = Prompt(self, "%s/prompt/p%d" % (ROOT, self.prompts), result)
        self.objects.append(prompt)
        return prompt.path


class Properties(dbus.service.Object):
    """Answers property reads from `properties()`; writes are refused."""

    def properties(self):
        return {}

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.properties(), signature="sv")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        values = self.properties()
        if name not in values:
            raise Failed("no such property")
        return values[name]

    @dbus.service.method(PROPERTIES, in_signature="ssv")
    def Set(self, interface, name, value):
        raise Failed("read-only")


class Prompt(Properties):
    def __init__(self, store, path, result):
        super().__init__(store.bus, path)
        self.store = store
        self.path = path
        self.result = result

    @dbus.service.method(PROMPT, in_signature="s", sender_keyword="caller")
    def Prompt(self, window_id, caller=None):
        self.store.note("prompt")
        if self.result is not None:
            # Completed goes out after this call's reply, to the caller alone.
            GLib.idle_add(self.dismissed, caller)

    @dbus.service.method(PROMPT)
    def Dismiss(self):
        pass

    def dismissed(self, caller):
        message = dbus.lowlevel.SignalMessage(self.path, PROMPT, "Completed")
        message.set_destination(caller)
        message.append(dbus.Boolean(True), self.result, signature="bv")
        self.store.bus.send_message(message)
        return False


class Session(Properties):
    @dbus.service.method(SESSION)
    def Close(self):
        pass


class Collection(Properties):
    def __init__(self, store, path):
        super().__init__(store.bus, path)
        self.store = store

    def properties(self):
        return {
            "Items": dbus.Array([], signature="o"),
            "Label": dbus.String("Login"),
            "Locked": dbus.Boolean(self.store.mode in ("refuse", "fail")),
            "Created": dbus.UInt64(0),
            "Modified": dbus.UInt64(0),
        }

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        self.store.note("store")
        if self.store.mode == "fail":
            raise Failed("the store cannot keep anything now")
        if self.store.mode == "refuse":
            raise IsLocked("the collection is locked")
        if self.store.mode == "forget":
            return dbus.ObjectPath(DEFAULT + "/i1"), dbus.ObjectPath("/")
        result = {
            "dismiss-string": dbus.String("", variant_level=1),
            "dismiss-path": dbus.ObjectPath("/", variant_level=1),
            "never": None,
        }[self.store.mode]
        return dbus.ObjectPath("/"), dbus.ObjectPath(self.store.new_prompt(result))

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        return dbus.Array([], signature="o")

    @dbus.service.method(COLLECTION, out_signature="o")
    def Delete(self):
        raise IsLocked("the collection is locked")


class Service(Properties):
    def __init__(self, store):
        super().__init__(store.bus, ROOT)
        self.store = store
        self.sessions = 0

    def properties(self):
        return {"Collections": dbus.Array([dbus.ObjectPath(DEFAULT)], signature="o")}

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, argument):
        if algorithm != "plain":
            raise NotSupported("only plain sessions")
        self.sessions += 1
        path = "%s/session/s%d" % (ROOT, self.sessions)
        self.store.objects.append(Session(self.store.bus, path))
        return dbus.String("", variant_level=1), dbus.ObjectPath(path)

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        return dbus.ObjectPath("/"), dbus.ObjectPath(
            self.store.new_prompt(dbus.ObjectPath("/", variant_level=1)))

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        return dbus.Array([], signature="o"), dbus.Array([], signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        if self.store.mode not in ("refuse", "fail"):
            return dbus.Array(objects, signature="o"), dbus.ObjectPath("/")
        return dbus.Array([], signature="o"), dbus.ObjectPath(
            self.store.new_prompt(dbus.Array([], signature="o", variant_level=1)))

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Lock(self, objects):
        return dbus.Array(objects, signature="o"), dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        return dbus.Dictionary({}, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(DEFAULT if name == "default" else "/")

    @dbus.service.method(SERVICE, in_signature="so")
    def SetAlias(self, name, collection):
        raise NoSuchObject("no such collection")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in MODES:
        sys.exit(__doc__)
    started_by_bus = "DBUS_STARTER_ADDRESS" in os.environ
    if not started_by_bus:
        # Never outlives the test that started it. The bus starts its services through a process
        # that ends at once: such a store ends with the bus instead (below).
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    address = os.environ["DBUS_STARTER_ADDRESS" if started_by_bus else "DBUS_SESSION_BUS_ADDRESS"]
    bus = dbus.bus.BusConnection(address)
    bus.set_exit_on_disconnect(True)
    store = Store(bus, sys.argv[1], sys.argv[2])
    store.objects += [Service(store), Collection(store, DEFAULT), Collection(store, ALIAS)]
    name = dbus.service.BusName("org.freedesktop.secrets", bus, do_not_queue=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
