#!/usr/bin/env python3
"""Checks that includes flow one way through the layers:

    platform <- foundation <- textedit <- signlink <- editors, maintenance <- shell

(editors and maintenance may use signlink and below, not each other; shell
may use everything), and that no library without windows (a folder that is
not a widgets/ folder; shell, the program itself, is all windows) includes a
Qt Widgets header or a widgets/ header.
The linker misses an upward include of an inline-only header; this does not.

Usage: scripts/check-imports.py [repository folder]. Exit status 1 lists
every offending include.
"""
import glob
import os
import re
import sys

# The program's own folder: its library is the main window and its dialogs.
PROGRAM = "shell"

# Each layer and the layers it may include, itself included.
ALLOWED = {
    "platform": {"platform"},
    "foundation": {"platform", "foundation"},
    "textedit": {"platform", "foundation", "textedit"},
    "signlink": {"platform", "foundation", "textedit", "signlink"},
    "editors": {"platform", "foundation", "textedit", "signlink", "editors"},
    "maintenance": {"platform", "foundation", "textedit", "signlink", "maintenance"},
    "shell": {"platform", "foundation", "textedit", "signlink", "editors", "maintenance", "shell"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)

# Headers of Qt's widgets module when its folder cannot be found.
FALLBACK_WIDGETS = {
    "QApplication", "QWidget", "QDialog", "QMessageBox", "QMainWindow", "QLabel", "QPushButton",
    "QLineEdit", "QComboBox", "QCheckBox", "QListWidget", "QTableWidget", "QTreeWidget", "QMenu",
    "QMenuBar", "QToolBar", "QToolButton", "QLayout", "QBoxLayout", "QHBoxLayout", "QVBoxLayout",
    "QGridLayout", "QFileDialog", "QColorDialog", "QFontDialog", "QProgressBar", "QSlider",
    "QSpinBox", "QScrollArea", "QFrame", "QStackedWidget", "QSplitter", "QMdiArea", "QMdiSubWindow",
    "QAbstractButton", "QStyle", "QStyleOption", "QGraphicsView", "QTabWidget", "QGroupBox",
    "QRadioButton", "QTextEdit", "QPlainTextEdit", "QHeaderView", "QDialogButtonBox",
}


def widgets_headers():
    for folder in glob.glob("/usr/include/*/qt6/QtWidgets") + glob.glob("/usr/include/qt6/QtWidgets"):
        names = {n for n in os.listdir(folder) if not n.endswith(".h") and n[:1] == "Q"}
        if names:
            return names
    return FALLBACK_WIDGETS


def layer_of(path):
    """The layer of a path relative to the repository, and whether windows may live there."""
    parts = path.split("/")
    if parts[0] not in ALLOWED:
        return None, False
    return parts[0], parts[0] == PROGRAM or "widgets" in parts[1:-1]


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    widgets = widgets_headers()
    faults = []
    for layer in ALLOWED:
        for dirpath, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root)
                _, in_widgets = layer_of(rel)
                with open(full, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    kind, target = match.groups()
                    line = text.count("\n", 0, match.start()) + 1
                    where = f"{rel}:{line}: #include {kind}{target}{'>' if kind == '<' else chr(34)}"
                    if kind == "<":
                        module, _, header = target.rpartition("/")
                        if not in_widgets and (module == "QtWidgets" or target == "QtWidgets"
                                               or (not module and header in widgets)):
                            faults.append(where + " (a Qt Widgets header in a library without windows)")
                        continue
                    # A quoted include names a path from the repository root, or
                    # one beside the including file.
                    if target.split("/")[0] in ALLOWED:
                        resolved = os.path.normpath(target)
                    else:
                        resolved = os.path.relpath(os.path.normpath(os.path.join(dirpath, target)), root)
                    to_layer, to_widgets = layer_of(resolved)
                    if to_layer is None:
                        continue
                    if to_layer not in ALLOWED[layer]:
                        faults.append(where + f" ({layer} may not include {to_layer})")
                    elif to_widgets and not in_widgets:
                        faults.append(where + " (a widgets header in a library without windows)")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-imports: {len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    print("check-imports: includes follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
