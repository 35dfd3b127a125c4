// The setup record and message routines that record what would be shown.
#include "probe.h"

// Each message routine stands in for a dialog: it appends one entry through Record and returns at
// once, so checks can read g_shown by index.
SetupState g_setup;
ShownMessage g_shown[16];
int g_shownCount;
int g_answer = IDNO;

static ShownMessage *Record(HWND owner, UINT id, UINT style, const char *text, DWORD code)
{
    // A seventeenth message is dropped and the count stays 16.
    if (g_shownCount >= 16) return 0;
    ShownMessage *shown = &g_shown[g_shownCount++];
    shown->owner = owner;
    shown->id = id;
    shown->style = style;
    shown->code = code;
    // Null text is stored as "", so it compares equal to an empty string; longer text is cut to
    // fit.
    lstrcpynA(shown->text, text ? text : "", sizeof shown->text);
    return shown;
}

char *ResText(char *buffer, UINT id)
{
    wsprintfA(buffer, "#%u", id);
    return buffer;
}

int MsgBox(HWND owner, UINT id, UINT style)
{
    Record(owner, id, style, 0, 0);
    return g_answer;
}

int MsgBoxArg(HWND owner, UINT id, UINT style, const char *arg)
{
    Record(owner, id, style, arg, 0);
    return g_answer;
}

int MsgBoxText(HWND owner, const char *text, UINT style)
{
    Record(owner, 0, style, text, 0);
    return IDOK;
}

void SystemErrorBox(HWND owner, DWORD code)
{
    // Code 0 records nothing.
    if (code) Record(owner, 0, MB_OK | MB_ICONWARNING, 0, code);
}

// Old entries and g_answer keep their values.
void ClearShown(void) { g_shownCount = 0; }
