#!/usr/bin/python3
# The GNOME system test's stand-in for the desktop's keyboard: headless
# mutter has none, and without one no window gets the keyboard focus (nor
# may take the clipboard). A remote desktop session of its own, primed with
# one Shift tap, gives the seat a keyboard; it idles until its standard input
# closes (the session ends with this process's bus connection).
import sys

import dbus

bus = dbus.SessionBus()
desktop = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
path = desktop.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                         "org.gnome.Mutter.RemoteDesktop.Session")
session.Start()
KEY_LEFTSHIFT = 42
session.NotifyKeyboardKeycode(dbus.UInt32(KEY_LEFTSHIFT), True)
session.NotifyKeyboardKeycode(dbus.UInt32(KEY_LEFTSHIFT), False)
print("ready", flush=True)
sys.stdin.read()
