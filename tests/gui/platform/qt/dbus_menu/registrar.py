#!/usr/bin/python3
# A stand-in for the desktop's application-menu registrar on a private session
# bus. When a window registers, it reads the menu as a desktop bar would:
# the layout, a click on "Show Histogram", the changed properties that
# follow, the layout again, then a click on "Quit".
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="com.canonical.AppMenu.Registrar">
    <method name="RegisterWindow">
      <arg type="u" name="windowId" direction="in"/>
      <arg type="o" name="menuObjectPath" direction="in"/>
    </method>
  </interface>
</node>
"""

loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
menu = {}


def say(*words):
    print(*words, flush=True)


def properties(props):
    keys = sorted(props)
    return " ".join("%s=%s" % (k, props[k]) for k in keys)


def show(node, depth=0):
    ident, props, children = node
    say("  " * depth + "%d %s" % (ident, properties(props)))
    for child in children:
        show(child, depth + 1)


def call(method, args, reply):
    return bus.call_sync(menu["sender"], menu["path"], "com.canonical.dbusmenu", method,
                         args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None).unpack()


def layout():
    revision, root = call("GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    say("layout revision", revision)
    show(root)


def click(ident):
    call("Event", GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)), "()")


def updated(conn, sender, path, iface, signal, params):
    changed, removed = params.unpack()
    for ident, props in changed:
        say("updated %d %s" % (ident, properties(props)))
    layout()
    say("group", call("GetGroupProperties", GLib.Variant("(aias)", ([6, 7], ["label"])), "(a(ia{sv}))"))
    click(4)
    GLib.timeout_add(200, loop.quit)


def read():
    version = bus.call_sync(menu["sender"], menu["path"], "org.freedesktop.DBus.Properties", "Get",
                            GLib.Variant("(ss)", ("com.canonical.dbusmenu", "Version")), GLib.VariantType("(v)"),
                            Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    say("version", version)
    layout()
    bus.signal_subscribe(menu["sender"], "com.canonical.dbusmenu", "ItemsPropertiesUpdated", menu["path"], None,
                         Gio.DBusSignalFlags.NONE, updated)
    try:
        call("Event", GLib.Variant("(isvu)", (99, "clicked", GLib.Variant("i", 0), 0)), "()")
    except GLib.Error as e:
        say("unknown id:", e.message.split(": ", 1)[-1])
    click(3)  # a separator does nothing
    click(7)
    return False


def on_call(conn, sender, path, iface, method, params, invocation):
    window, object_path = params.unpack()
    say("registered window 0x%x at %s" % (window, object_path))
    menu.update(sender=sender, path=object_path)
    invocation.return_value(None)
    GLib.idle_add(read)


node = Gio.DBusNodeInfo.new_for_xml(XML)
bus.register_object("/com/canonical/AppMenu/Registrar", node.interfaces[0], on_call, None, None)


def acquired(conn, name):
    say("ready")


Gio.bus_own_name_on_connection(bus, "com.canonical.AppMenu.Registrar", Gio.BusNameOwnerFlags.NONE, acquired, None)
GLib.timeout_add(10000, lambda: sys.exit(1))
loop.run()
