#!/usr/bin/env python3
"""Writes the six page templates of the wizard as classic (not extended)
dialog templates, one binary file per dialog (dialogNNN.bin), for the
resource script to include as RT_DIALOG resources. Written here rather than
by the resource compiler so that every byte is as the tables below say:
classes as the system's class numbers, the progress bar's class name in its
own case, and exactly the styles listed.

usage: make_dialogs.py OUTPUT_FOLDER
"""
import os
import struct
import sys

WS_CHILD, WS_VISIBLE, WS_DISABLED, WS_CAPTION = 0x40000000, 0x10000000, 0x08000000, 0x00C00000
WS_BORDER, WS_VSCROLL, WS_GROUP, WS_TABSTOP = 0x00800000, 0x00200000, 0x00020000, 0x00010000
DS_SETFONT = 0x40
SS_LEFT, SS_ICON, SS_LEFTNOWORDWRAP = 0x0, 0x3, 0xC
BS_PUSHBUTTON, BS_AUTOCHECKBOX, BS_AUTORADIOBUTTON = 0x0, 0x3, 0x9
ES_MULTILINE, ES_AUTOVSCROLL, ES_AUTOHSCROLL, ES_READONLY = 0x4, 0x40, 0x80, 0x800
BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
NO_ID = 65535

# Kinds of control: class, style (WS_CHILD and WS_VISIBLE added to all).
KINDS = {
    'text': (STATIC, SS_LEFT | WS_GROUP),
    'label': (STATIC, SS_LEFTNOWORDWRAP | WS_GROUP),
    'icon': (STATIC, SS_ICON),
    'check': (BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP),
    'radio': (BUTTON, BS_AUTORADIOBUTTON | WS_TABSTOP),
    'push': (BUTTON, BS_PUSHBUTTON | WS_TABSTOP),
    'licence edit': (EDIT, ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_TABSTOP | WS_BORDER | WS_VSCROLL),
    'path edit': (EDIT, ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER),
    'progress': ('msctls_progress32', WS_BORDER),
}

PAGE = WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CAPTION | DS_SETFONT

# number: (style, (x, y), items); items in template (tab) order:
# (id, kind, text, (x, y, width, height)).
DIALOGS = {
    200: (PAGE, (18, 18), [
        (NO_ID, 'icon', '#101', (8, 8, 20, 20)),
        (NO_ID, 'text', 'Welcome to Scrivlet Setup!', (40, 8, 176, 12)),
        (NO_ID, 'text', 'Clicking [Next] will continue the setup.', (40, 36, 200, 12)),
    ]),
    109: (PAGE & ~WS_VISIBLE, (0, 0), [
        (NO_ID, 'text', '&End User License Agreement', (8, 8, 248, 8)),
        (1054, 'licence edit', '', (8, 20, 248, 104)),
        (1052, 'radio', 'I &agree', (8, 132, 248, 10)),
        (1053, 'radio', 'I &do not agree (Quit the Setup)', (8, 146, 248, 10)),
    ]),
    118: (PAGE, (0, 0), [
        (NO_ID, 'text', 'Setup will copy Scrivlet to your hard disk.', (8, 8, 244, 16)),
        (1045, 'label', 'Copy &To:', (8, 56, 140, 8)),
        (100, 'path edit', '', (8, 68, 232, 12)),
        (1044, 'push', '...', (244, 67, 12, 14)),
        (1055, 'text', 'If you wish to change the destination path, enter the new path.', (8, 28, 240, 22)),
    ]),
    201: (PAGE, (0, 0), [
        (NO_ID, 'text', 'These settings will make it easier to run Scrivlet.  It is recommended that you '
                        'leave these settings as they are. Clicking [Next] will start copying files.', (8, 8, 252, 28)),
        (1038, 'check', 'Add a shortcut to the &desktop', (8, 44, 248, 10)),
        (1039, 'check', 'Add a shortcut to the &program folder in the start menu', (8, 58, 248, 10)),
        (1040, 'check', 'Add a shortcut to the "Send To" &menu', (8, 72, 248, 10)),
        (1050, 'check', 'Add a shortcut to the &context menu', (8, 86, 248, 10)),
        (1046, 'check', 'Add a &tray icon to the task bar', (8, 100, 248, 10)),
        (1041, 'check', '&Associate text files', (8, 114, 248, 10)),
        (1049, 'check', '&View Source by Scrivlet on Internet Explorer v5 or later', (8, 128, 248, 10)),
        (1051, 'check', 'Add Scrivlet to Internet Explorer v5 or later &HTML editor list', (8, 142, 248, 10)),
    ]),
    102: (PAGE, (0, 0), [
        (1033, 'text', '', (8, 28, 248, 24)),
        (1034, 'progress', 'Progress1', (8, 140, 248, 12)),
        (NO_ID, 'text', 'Copying...', (8, 8, 172, 8)),
    ]),
    103: (PAGE, (0, 0), [
        (NO_ID, 'text', 'Scrivlet Setup is complete!', (40, 8, 196, 12)),
        (NO_ID, 'text', 'By double-clicking the Scrivlet icon on the desktop, Scrivlet will run.', (40, 28, 212, 20)),
        (NO_ID, 'text', 'Clicking [Finish] will run Scrivlet and show Scrivlet Help now.', (40, 60, 212, 32)),
        (1037, 'check', '&Run Scrivlet now', (40, 104, 200, 10)),
        (NO_ID, 'icon', '#101', (8, 8, 20, 20)),
        (1056, 'check', '&Show Scrivlet Help', (40, 118, 200, 10)),
    ]),
}


def text(s):
    return s.encode('utf-16-le') + b'\0\0'


def name_or_number(value):
    return struct.pack('<HH', 0xFFFF, value) if isinstance(value, int) else text(value)


def template(style, position, items):
    out = struct.pack('<IIHhhhh', style, 0, len(items), position[0], position[1], 264, 162)
    out += b'\0\0'            # no menu
    out += b'\0\0'            # the default dialog class
    out += text('')           # empty title
    out += struct.pack('<H', 8) + text('MS Sans Serif')
    for control_id, kind, caption, (x, y, cx, cy) in items:
        out += b'\0' * (-len(out) % 4)
        control_class, control_style = KINDS[kind]
        out += struct.pack('<IIhhhhH', WS_CHILD | WS_VISIBLE | control_style, 0, x, y, cx, cy, control_id)
        out += name_or_number(control_class) + text(caption)
        out += struct.pack('<H', 0)  # no creation data
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for number, (style, position, items) in DIALOGS.items():
        data = template(style, position, items)
        path = os.path.join(folder, 'dialog%d.bin' % number)
        old = open(path, 'rb').read() if os.path.exists(path) else None
        if old != data:
            open(path, 'wb').write(data)


if __name__ == '__main__':
    main(sys.argv[1])
