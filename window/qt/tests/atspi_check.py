#!/usr/bin/python3
"""Checks the running program over the accessibility bus: finds Tarvelo by
name, finds its controls by their accessible names, presses the Make HTML
button and sees the list of HTML lines grow, then opens the popup menu with
File and chooses Exit with its accelerator key.

Usage: atspi_check.py EXPECTED_FILE_COUNT
Exit codes: 0 passed, 1 failed, 77 the bus or the program could not be reached.
"""
import sys
import time

try:
    import pyatspi
except ImportError:
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(77)

CONTROLS = ["HTML lines", "Folders", "Files",
            "Make HTML", "Save index!!s.html", "Clear the list", "Use full path"]
# The two boxes read as Qt's combo boxes do: the current entry as the name,
# what the box holds as the description; their entries are children.
BOXES = {"Drive": "/", "File type": "All files (*.*)"}


def find_application(name, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                if app is not None and app.name == name:
                    return app
        except Exception:  # the registry may not be up yet
            pass
        time.sleep(0.2)
    return None


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def find(app, name, roles=None):
    for node in walk(app):
        try:
            if node.name == name and (roles is None or node.getRole() in roles):
                return node
        except Exception:
            continue
    return None


def find_box(app, label):
    for node in walk(app):
        try:
            if node.getRole() == pyatspi.ROLE_COMBO_BOX and node.description == label:
                return node
        except Exception:
            continue
    return None


def entries(box):
    """The names of the entries of a box's list child."""
    for child in box:
        try:
            if child.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_MENU, pyatspi.ROLE_LIST_BOX):
                return [item.name for item in child]
        except Exception:
            continue
    return []


def check_boxes(app, failures):
    end = time.time() + 10
    while time.time() < end:  # the filter box gets its entries at the first activation
        box = find_box(app, "File type")
        if box is not None and box.name == BOXES["File type"]:
            break
        time.sleep(0.1)
    for label, current in BOXES.items():
        box = find_box(app, label)
        if box is None:
            failures.append("no combo box described as %r" % label)
            continue
        names = entries(box)
        print("box %r reads %r, %d entries" % (label, box.name, len(names)))
        if not box.name.startswith(current) if label == "Drive" else box.name != current:
            failures.append("box %r reads %r, not its current entry %r" % (label, box.name, current))
        if box.name not in names:
            failures.append("box %r: its entries %r do not hold %r" % (label, names, box.name))


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Click", "Toggle", "toggle"):
            return action.doAction(i)
    return action.doAction(0)


def rows(node):
    try:
        return node.childCount
    except Exception:
        return -1


def main():
    expected_files = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    app = find_application("Tarvelo")
    if app is None:
        print("SKIP: Tarvelo did not appear on the accessibility bus")
        return 77
    failures = []
    found = {}
    for name in CONTROLS:
        node = find(app, name)
        if node is None:
            failures.append("no control named %r" % name)
        else:
            found[name] = node
            print("found %-20s role %s" % (repr(name), node.getRoleName()))
    check_boxes(app, failures)
    if "Make HTML" in found and "HTML lines" in found:
        lines = found["HTML lines"]
        end = time.time() + 10
        while rows(lines) != 3 and time.time() < end:
            time.sleep(0.1)
        before = rows(lines)
        if before != 3:
            failures.append("HTML lines holds %d rows at start, not the 3 header lines" % before)
        press(found["Make HTML"])
        end = time.time() + 10
        while rows(lines) != before + expected_files and time.time() < end:
            time.sleep(0.1)
        after = rows(lines)
        print("HTML lines: %d rows before Make HTML, %d after" % (before, after))
        if after != before + expected_files:
            failures.append("Make HTML gave %d rows, not %d" % (after, before + expected_files))
    # The File command of the menu bar opens the popup menu (popups are
    # not children of the application on the bus); its Exit item is then
    # chosen with its accelerator key, typed through the bus.
    file_item = find(app, "File")
    if file_item is None:
        failures.append("no menu bar item named 'File'")
    elif not failures:
        press(file_item)
        time.sleep(0.5)
        pyatspi.Registry.generateKeyboardEvent(0x65, None, pyatspi.KEY_SYM)  # "e"
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
