#!/usr/bin/env python3
"""Writes the six page templates of the wizard as classic (not extended)
dialog templates, one binary file per dialog (IDD_NAME.bin), for the
resource script to include as RT_DIALOG resources. Written here rather than
by the resource compiler so that every byte is as the tables below say:
classes as the system's class numbers, the progress bar's class name in its
own case, and exactly the styles listed. Dialog, control and icon numbers
are the names of resource.h, read from it.

usage: make_dialogs.py RESOURCE_H OUTPUT_FOLDER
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

# name: (style, (x, y), items); items in template (tab) order:
# (id, kind, text, (x, y, width, height)), the id a name of resource.h or
# NO_ID; an icon's text is '#' and the icon's name.
DIALOGS = {
    'IDD_WELCOME': (PAGE, (18, 18), [
        (NO_ID, 'icon', '#IDI_SETUP', (8, 8, 20, 20)),
        (NO_ID, 'text', 'Welcome to Scrivlet Setup!', (40, 8, 176, 12)),
        (NO_ID, 'text', 'Clicking [Next] will continue the setup.', (40, 36, 200, 12)),
    ]),
    'IDD_LICENCE': (PAGE & ~WS_VISIBLE, (0, 0), [
        (NO_ID, 'text', '&End User License Agreement', (8, 8, 248, 8)),
        ('IDC_LICENCE_TEXT', 'licence edit', '', (8, 20, 248, 104)),
        ('IDC_AGREE', 'radio', 'I &agree', (8, 132, 248, 10)),
        ('IDC_DISAGREE', 'radio', 'I &do not agree (Quit the Setup)', (8, 146, 248, 10)),
    ]),
    'IDD_DESTINATION': (PAGE, (0, 0), [
        (NO_ID, 'text', 'Setup will copy Scrivlet to your hard disk.', (8, 8, 244, 16)),
        ('IDC_COPY_TO', 'label', 'Copy &To:', (8, 56, 140, 8)),
        ('IDC_DEST_PATH', 'path edit', '', (8, 68, 232, 12)),
        ('IDC_BROWSE', 'push', '...', (244, 67, 12, 14)),
        ('IDC_DEST_HINT', 'text', 'If you wish to change the destination path, enter the new path.', (8, 28, 240, 22)),
    ]),
    'IDD_OPTIONS': (PAGE, (0, 0), [
        (NO_ID, 'text', 'These settings will make it easier to run Scrivlet.  It is recommended that you '
                        'leave these settings as they are. Clicking [Next] will start copying files.', (8, 8, 252, 28)),
        ('IDC_OPT_DESKTOP', 'check', 'Add a shortcut to the &desktop', (8, 44, 248, 10)),
        ('IDC_OPT_PROGRAMS', 'check', 'Add a shortcut to the &program folder in the start menu', (8, 58, 248, 10)),
        ('IDC_OPT_SENDTO', 'check', 'Add a shortcut to the "Send To" &menu', (8, 72, 248, 10)),
        ('IDC_OPT_CONTEXT', 'check', 'Add a shortcut to the &context menu', (8, 86, 248, 10)),
        ('IDC_OPT_TRAY', 'check', 'Add a &tray icon to the task bar', (8, 100, 248, 10)),
        ('IDC_OPT_ASSOCIATE', 'check', '&Associate text files', (8, 114, 248, 10)),
        ('IDC_OPT_IEVIEW', 'check', '&View Source by Scrivlet on Internet Explorer v5 or later', (8, 128, 248, 10)),
        ('IDC_OPT_IEEDITOR', 'check', 'Add Scrivlet to Internet Explorer v5 or later &HTML editor list', (8, 142, 248, 10)),
    ]),
    'IDD_COPY': (PAGE, (0, 0), [
        ('IDC_COPY_STATUS', 'text', '', (8, 28, 248, 24)),
        ('IDC_COPY_PROGRESS', 'progress', 'Progress1', (8, 140, 248, 12)),
        (NO_ID, 'text', 'Copying...', (8, 8, 172, 8)),
    ]),
    'IDD_FINISH': (PAGE, (0, 0), [
        (NO_ID, 'text', 'Scrivlet Setup is complete!', (40, 8, 196, 12)),
        (NO_ID, 'text', 'By double-clicking the Scrivlet icon on the desktop, Scrivlet will run.', (40, 28, 212, 20)),
        (NO_ID, 'text', 'Clicking [Finish] will run Scrivlet and show Scrivlet Help now.', (40, 60, 212, 32)),
        ('IDC_RUN_NOW', 'check', '&Run Scrivlet now', (40, 104, 200, 10)),
        (NO_ID, 'icon', '#IDI_SETUP', (8, 8, 20, 20)),
        ('IDC_SHOW_HELP', 'check', '&Show Scrivlet Help', (40, 118, 200, 10)),
    ]),
}


def text(s):
    return s.encode('utf-16-le') + b'\0\0'


def name_or_number(value):
    return struct.pack('<HH', 0xFFFF, value) if isinstance(value, int) else text(value)


def resource_numbers(path):
    """NAME: number for every '#define NAME NUMBER' line of resource.h."""
    numbers = {}
    with open(path) as header:
        for line in header:
            parts = line.split()
            if len(parts) >= 3 and parts[0] == '#define' and parts[2].isdigit():
                numbers[parts[1]] = int(parts[2])
    return numbers


def template(style, position, items, numbers):
    out = struct.pack('<IIHhhhh', style, 0, len(items), position[0], position[1], 264, 162)
    out += b'\0\0'            # no menu
    out += b'\0\0'            # the default dialog class
    out += text('')           # empty title
    out += struct.pack('<H', 8) + text('MS Sans Serif')
    for control_id, kind, caption, (x, y, cx, cy) in items:
        if control_id != NO_ID:
            control_id = numbers[control_id]
        if kind == 'icon':
            caption = '#%d' % numbers[caption[1:]]
        out += b'\0' * (-len(out) % 4)
        control_class, control_style = KINDS[kind]
        out += struct.pack('<IIhhhhH', WS_CHILD | WS_VISIBLE | control_style, 0, x, y, cx, cy, control_id)
        out += name_or_number(control_class) + text(caption)
        out += struct.pack('<H', 0)  # no creation data
    return out


def main(resource_header, folder):
    numbers = resource_numbers(resource_header)
    os.makedirs(folder, exist_ok=True)
    for name, (style, position, items) in DIALOGS.items():
        data = template(style, position, items, numbers)
        path = os.path.join(folder, name + '.bin')
        old = open(path, 'rb').read() if os.path.exists(path) else None
        if old != data:
            open(path, 'wb').write(data)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
