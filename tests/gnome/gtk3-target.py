#!/usr/bin/python3
# A native Wayland GTK 3 text field of its own process, for the GNOME system
# test: it holds "Hello world." with the cursor at its end, prints "text: …"
# on every change and "focus: in/out" whenever the window gains or loses the
# keyboard. Commands on standard input, one a line:
#   copy TEXT   puts TEXT on the clipboard (the field's window has focus)
#   read        prints "clipboard: …" with the clipboard's text
# It ends when its standard input closes.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


window = Gtk.Window(title="GTK 3 target")
window.set_default_size(500, 80)
entry = Gtk.Entry()
entry.set_text("Hello world.")
window.add(entry)
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

entry.connect("changed", lambda e: say("text: " + e.get_text()))
window.connect("focus-in-event", lambda *a: (say("focus: in"), False)[1])
window.connect("focus-out-event", lambda *a: (say("focus: out"), False)[1])


def on_command(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    command, _, argument = line.rstrip("\n").partition(" ")
    if command == "copy":
        clipboard.set_text(argument, -1)
        clipboard.store()
        say("copied")
    elif command == "read":
        clipboard.request_text(lambda c, text: say("clipboard: " + (text if text is not None else "(none)")))
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
entry.set_position(-1)
GLib.idle_add(lambda: (say("ready"), False)[1])
Gtk.main()
