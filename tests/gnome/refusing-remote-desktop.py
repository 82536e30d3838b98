#!/usr/bin/python3
# Stands in for a mutter that refuses remote desktop sessions: it owns
# org.gnome.Mutter.RemoteDesktop on the session bus and answers every
# CreateSession with AccessDenied. Prints "ready" once the name is owned.
import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.gnome.Mutter.RemoteDesktop", bus)


class RefusingRemoteDesktop(dbus.service.Object):
    @dbus.service.method("org.gnome.Mutter.RemoteDesktop", out_signature="o")
    def CreateSession(self):
        raise dbus.exceptions.DBusException("remote desktop sessions are not allowed here",
                                            name="org.freedesktop.DBus.Error.AccessDenied")


RefusingRemoteDesktop(bus, "/org/gnome/Mutter/RemoteDesktop")
print("ready", flush=True)
GLib.MainLoop().run()
