#!/usr/bin/python3
# A stand-in for the desktop portal's Settings interface on a private session
# bus: answers Read from a JSON file of {"namespace key": value}, re-read on
# every call so a test can change a setting while the program runs. A file
# dialog answers {"FileChooser <its title>": path} from the same file when
# it has that key.
import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
  </interface>
</node>
"""

values_file = sys.argv[1]


def variant(value):
    if isinstance(value, bool):
        return GLib.Variant("b", value)
    if isinstance(value, int):
        return GLib.Variant("u", value)
    return GLib.Variant("s", str(value))


def answer_file(conn, sender, method, params, invocation):
    # The dialog's answer: the title says what the "user" does; the options
    # come back in the chosen file's name so the test can check them.
    parent, title, options = params.unpack()
    token = options.get("handle_token", "t")
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
    invocation.return_value(GLib.Variant("(o)", (handle,)))
    with open(values_file) as f:
        chosen = json.load(f).get("FileChooser " + title)
    if title == "cancel":
        code, results = 1, {}
    elif chosen:
        # A test that drives a whole window names the file each dialog picks.
        code, results = 0, {"uris": GLib.Variant("as", [GLib.filename_to_uri(chosen, None)])}
    else:
        folder = bytes(options.get("current_folder", b"\0")).rstrip(b"\0").decode() or "/tmp"
        kinds = ",".join(p[1] for f in options.get("filters", []) for p in f[1])
        name = options.get("current_name", "chosen")
        if options.get("directory"):
            name = "folder"
        uri = GLib.filename_to_uri("%s/%s %s %s" % (folder, method, name, kinds), None)
        code, results = 0, {"uris": GLib.Variant("as", [uri])}
    def emit():
        conn.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                         GLib.Variant("(ua{sv})", (code, results)))
        return False
    GLib.timeout_add(20, emit)


def on_call(conn, sender, path, iface, method, params, invocation):
    if iface == "org.freedesktop.portal.FileChooser":
        answer_file(conn, sender, method, params, invocation)
        return
    space, key = params.unpack()
    with open(values_file) as f:
        values = json.load(f)
    name = space + " " + key
    if name not in values:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return
    # Older portals wrap the value in a second variant; so does this one.
    invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", variant(values[name])),)))


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    for interface in info.interfaces:
        conn.register_object("/org/freedesktop/portal/desktop", interface, on_call, None, None)


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, None)
GLib.MainLoop().run()
