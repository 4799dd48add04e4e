#!/usr/bin/python3
# A stand-in for the desktop's file manager service
# (org.freedesktop.FileManager1) on a private session bus.
#
# fake_file_manager.py RECORD [refuse]: writes what ShowItems was handed to
# RECORD (the method, each address, then "startup=" and the startup id, one
# a line; written whole, then renamed), or with "refuse" answers every call
# with an error. Prints "ready" once it owns its name. The bus may start it
# on demand, so it takes the bus that started it when there is one.
import os
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>
"""

record = sys.argv[1]
refuse = len(sys.argv) > 2 and sys.argv[2] == "refuse"


def on_call(conn, sender, path, iface, method, params, invocation):
    if refuse:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "the folder cannot be shown")
        return
    uris, startup = params.unpack()
    with open(record + ".tmp", "w") as f:
        f.write("\n".join([method] + list(uris) + ["startup=" + startup]) + "\n")
    os.rename(record + ".tmp", record)
    invocation.return_value(None)


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object("/org/freedesktop/FileManager1", info.interfaces[0], on_call, None, None)


def on_name(conn, name):
    print("ready", flush=True)


loop = GLib.MainLoop()
bus = Gio.BusType.STARTER if os.environ.get("DBUS_STARTER_ADDRESS") else Gio.BusType.SESSION
Gio.bus_own_name(bus, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *_: loop.quit())
loop.run()
