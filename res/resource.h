// The setup's resource, control and command numbers: the one source for the
// code, the resource script, the page template generator (make_dialogs.py
// reads the "#define NAME NUMBER" lines below) and the GUI test driver,
// which takes these names wherever it takes an ID. Plain decimal numbers
// only, one definition a line, so that every reader sees the same table.
#ifndef RES_RESOURCE_H
#define RES_RESOURCE_H

#define IDI_SETUP 101

// The six page templates, in wizard order.
#define IDD_WELCOME 200
#define IDD_LICENCE 109
#define IDD_DESTINATION 118
#define IDD_OPTIONS 201
#define IDD_COPY 102
#define IDD_FINISH 103

#define IDC_LICENCE_TEXT 1054
#define IDC_AGREE 1052
#define IDC_DISAGREE 1053

#define IDC_DEST_PATH 100
#define IDC_BROWSE 1044
#define IDC_COPY_TO 1045
#define IDC_DEST_HINT 1055

#define IDC_OPT_DESKTOP 1038
#define IDC_OPT_PROGRAMS 1039
#define IDC_OPT_SENDTO 1040
#define IDC_OPT_CONTEXT 1050
#define IDC_OPT_TRAY 1046
#define IDC_OPT_ASSOCIATE 1041
#define IDC_OPT_IEVIEW 1049
#define IDC_OPT_IEEDITOR 1051

#define IDC_COPY_STATUS 1033
#define IDC_COPY_PROGRESS 1034

#define IDC_RUN_NOW 1037
#define IDC_SHOW_HELP 1056

// String table numbers.
#define IDS_FOLDER_UNAVAILABLE 502
#define IDS_RESTART_NOW 504
#define IDS_QUIT_SETUP 509
#define IDS_QUIT_RUNNING 519
#define IDS_OLE_FAILED 525
#define IDS_CAPTION_FORMAT 527
#define IDS_EXTRACT_FAILED 528
#define IDS_EXTRACTING 529
#define IDS_CREATE_FAILED 530
#define IDS_REGISTRY_DENIED 531
#define IDS_NOT_NT 532
#define IDS_PREVIOUS_INSTALL 534

// The background window: its class, registered and created by this atom,
// and its commands (WM_COMMAND, wParam the whole number: a notification
// code in the high word makes it another command).
#define SETUP_CLASS_ATOM 300
#define CMD_REGISTER 401
#define CMD_RUN_WIZARD 403

#endif
