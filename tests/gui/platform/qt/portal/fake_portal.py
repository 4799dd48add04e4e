#!/usr/bin/python3
# A stand-in for the desktop portal's Settings interface on a private session
# bus: answers Read from a JSON file of {"namespace key": value}, re-read on
# every call so a test can change a setting while the program runs.
import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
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


def on_call(conn, sender, path, iface, method, params, invocation):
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
    conn.register_object("/org/freedesktop/portal/desktop", info.interfaces[0], on_call, None, None)


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, None)
GLib.MainLoop().run()
