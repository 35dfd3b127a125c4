// Message boxes titled with the setup caption, texts from the string table,
// the system's own error texts, and centring a window on the screen.
#include "services.h"

char *ResText(char *buffer, UINT id)
{
    buffer[0] = 0;
    LoadStringA(GetModuleHandleA(0), id, buffer, 511);
    return buffer;
}

int MsgBoxText(HWND owner, const char *text, UINT style)
{
    return MessageBoxA(owner, text, g_setup.Caption, style);
}

int MsgBox(HWND owner, UINT id, UINT style)
{
    char text[512];
    return MsgBoxText(owner, ResText(text, id), style);
}

int MsgBoxArg(HWND owner, UINT id, UINT style, const char *arg)
{
    char format[512];
    char text[512];
    // Bounded: the text is cut rather than overrun when an argument is long.
    g_system.wnsprintfA(text, sizeof text, ResText(format, id), arg);
    return MsgBoxText(owner, text, style);
}

void SystemErrorBox(HWND owner, DWORD code)
{
    if (code == 0)
        return;
    char *text = 0;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  0, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  (char *)&text, 0, 0);
    if (length == 0 || !text)
        return;
    MsgBoxText(owner, text, MB_OK | MB_ICONWARNING);
    LocalFree(text);
}

void CentreOnScreen(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    int left = ((GetSystemMetrics(SM_CXSCREEN) - width) / 2 + 4) & ~7;
    MoveWindow(window, left, top, width, height, FALSE);
}
