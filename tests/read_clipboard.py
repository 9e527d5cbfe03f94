"""Writes the X clipboard's text to standard output as Latin-1 bytes, one byte a character, as
Kelvane's copy gives a listing's bytes in its default encoding. Fails when no program owns the
clipboard or its text holds a character beyond U+00FF."""
import sys
import time

from Xlib import X, Xatom, display


def main() -> None:
    screen = display.Display()
    window = screen.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    clipboard = screen.intern_atom("CLIPBOARD")
    utf8 = screen.intern_atom("UTF8_STRING")
    target = screen.intern_atom("KELVANE_TEST_CLIPBOARD")
    if screen.get_selection_owner(clipboard) == X.NONE:
        sys.exit("nothing owns the clipboard")
    window.convert_selection(clipboard, utf8, target, X.CurrentTime)
    screen.flush()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if not screen.pending_events():
            time.sleep(0.01)
            continue
        event = screen.next_event()
        if event.type != X.SelectionNotify:
            continue
        if event.property == X.NONE:
            sys.exit("the clipboard holds no text")
        reply = window.get_full_property(target, X.AnyPropertyType, sizehint=1 << 24)
        data = reply.value if reply is not None else b""
        if isinstance(data, str):
            data = data.encode("utf-8")
        sys.stdout.buffer.write(data.decode("utf-8").encode("latin-1"))
        return
    sys.exit("the clipboard did not answer")


if __name__ == "__main__":
    main()
