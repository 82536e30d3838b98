#!/usr/bin/python3
# A native Wayland GTK 4 text field of its own process, for the GNOME system
# test; it speaks as gtk3-target.py does ("ready", "text: …", "focus: in/out",
# "copied", "clipboard: …"), and in addition:
#   copyhtml TEXT   puts TEXT on the clipboard as plain text and as HTML
#                   (<b>TEXT</b>)
#   readhtml        prints "html: …" with the clipboard's text/html
# It ends when its standard input closes.
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


loop = GLib.MainLoop()
window = Gtk.Window(title="GTK 4 target")
window.set_default_size(500, 80)
entry = Gtk.Entry()
entry.set_text("Hello world.")
window.set_child(entry)
clipboard = window.get_display().get_clipboard()

entry.connect("changed", lambda e: say("text: " + e.get_text()))
window.connect("notify::is-active", lambda w, p: say("focus: " + ("in" if w.is_active() else "out")))


def provider(mime, text):
    return Gdk.ContentProvider.new_for_bytes(mime, GLib.Bytes.new(text.encode("utf-8")))


def read_text(source, result):
    try:
        text = clipboard.read_text_finish(result)
    except GLib.Error:
        text = None
    say("clipboard: " + (text if text is not None else "(none)"))


def read_html(source, result):
    try:
        stream, _ = clipboard.read_finish(result)
        data = stream.read_bytes(65536, None).get_data().decode("utf-8", "replace")
    except GLib.Error:
        data = "(none)"
    say("html: " + data)


def on_command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    command, _, argument = line.rstrip("\n").partition(" ")
    if command == "copy":
        clipboard.set_content(provider("text/plain;charset=utf-8", argument))
        say("copied")
    elif command == "copyhtml":
        clipboard.set_content(Gdk.ContentProvider.new_union(
            [provider("text/html", "<b>" + argument + "</b>"), provider("text/plain;charset=utf-8", argument)]))
        say("copied")
    elif command == "read":
        clipboard.read_text_async(None, read_text)
    elif command == "readhtml":
        clipboard.read_async(["text/html"], GLib.PRIORITY_DEFAULT, None, read_html)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
window.connect("close-request", lambda *a: (loop.quit(), False)[1])
window.present()
entry.grab_focus()
entry.set_position(-1)
GLib.idle_add(lambda: (say("ready"), False)[1])
loop.run()
