#!/usr/bin/env python3
"""Fails when a source file includes a file of a layer above its own.

Each folder of the program may include from the folders its rule names and from nothing else
(docs/layout.md tells why). A file stands in the layer of the longest folder below that has a
rule; a file in a folder without one fails too, so that a new folder is given its place.
Usage: layer_check.py [SOURCE_DIR]
"""
import pathlib
import re
import sys

CORE = ["store", "platform", "app", "framework", "blocks", "totals"]
DESKTOP_TOP = CORE + ["gui", "desktop/report", "desktop/framework", "desktop/blocks", "desktop/totals",
                      "desktop"]

# folder -> the folders its files may include (its own included).
RULES = {
    "store": ["store"],
    "platform": ["store", "platform"],
    "app": ["store", "platform", "app"],
    "framework": ["store", "platform", "app", "framework"],
    "blocks": ["store", "platform", "app", "framework", "blocks"],
    "totals": CORE,
    "gui": ["store", "platform", "gui"],
    "cli": CORE + ["cli"],
    # The desktop's screens stand over everything but the console; among themselves the report
    # preview is lowest, then the frame of the block screens; the screens of the blocks and the
    # totals and the desktop's own windows, which open them and which they install themselves
    # in, are one layer.
    "desktop/report": ["store", "platform", "gui", "desktop/report"],
    "desktop/framework": CORE + ["gui", "desktop/report", "desktop/framework"],
    "desktop/blocks": DESKTOP_TOP,
    "desktop/totals": DESKTOP_TOP,
    "desktop": DESKTOP_TOP,
}
# Folders of tests, benchmarks and fuzz targets use every layer and are not checked.
UNCHECKED = {"tests", "bench", "fuzz", "build", "data", "reports", "packaging", "scripts", "docs"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Qt is a layer of its own too: the core and the console build without it.
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<(Q[A-Za-z]*|Qt[A-Za-z]*/[^>]*)>')
WITHOUT_QT = set(CORE) | {"cli"}


def layer_of(path):
    """The folder with a rule that holds `path` (a path relative to the source tree), or None."""
    parts = path.split("/")[:-1]
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in RULES:
            return folder
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
    faults = []
    checked = 0
    for f in sorted(root.rglob("*")):
        if f.suffix not in (".h", ".cpp") or not f.is_file():
            continue
        rel = f.relative_to(root).as_posix()
        top = rel.split("/")[0]
        # build*/ are build folders (build-bench of bench/goals.py among them), as .gitignore says.
        if top in UNCHECKED or top.startswith((".", "build")) or "/" not in rel:
            continue
        own = layer_of(rel)
        if own is None:
            faults.append(f"{rel}: its folder has no layer (give it a rule in {pathlib.Path(__file__).name})")
            continue
        checked += 1
        for n, line in enumerate(f.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            q = QT_INCLUDE.match(line)
            if q and own.split("/")[0] in WITHOUT_QT:
                faults.append(f"{rel}:{n}: #include <{q.group(1)}> brings Qt into {own}/, which builds without it")
                continue
            m = INCLUDE.match(line)
            if not m or "/" not in m.group(1):
                continue  # a file beside it or one generated for it (chart_qt.moc)
            target = m.group(1)
            layer = layer_of(target)
            if layer is None:
                faults.append(f"{rel}:{n}: #include \"{target}\" is in no layer")
            elif layer not in RULES[own]:
                faults.append(f"{rel}:{n}: #include \"{target}\" reaches up from {own}/ to {layer}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers")
        return 1
    print(f"{checked} files, every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
