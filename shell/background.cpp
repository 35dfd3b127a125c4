// The background window: the blue gradient with the title behind the wizard,
// and the setup's command centre (COM for the process, the wizard command,
// the post-copy command, the end of the main loop).
#include "shell.h"
#include "../integration/integration.h"
#include "../res/resource.h"
#include "../wizard/wizard.h"

// Runs on WM_PAINT. BeginPaint also validates the update region; otherwise PeekMessageA would keep
// returning WM_PAINT and MainLoop would never find the queue empty to start the wizard.
static void PaintBackground(void)
{
    RECT client;
    PAINTSTRUCT paint;
    GetClientRect(g_setup.MainWindow, &client);
    HDC dc = BeginPaint(g_setup.MainWindow, &paint);
    if (!dc)
        return;
    // Rounded up so that 64 bands always cover the height: 600 pixels give 10 each, 640 in all,
    // and the surplus is clipped.
    int bandHeight = (client.bottom - client.top) / 64 + 1;
    // Blue falls from 252 at the top to 0 in steps of 4.
    for (int i = 0; i < 64; i++) {
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, (63 - i) * 4));
        HGDIOBJ previous = SelectObject(dc, brush);
        PatBlt(dc, client.left, i * bandHeight, client.right - client.left, bandHeight, PATCOPY);
        // A brush still selected into a DC cannot be deleted, so the old one goes back first.
        SelectObject(dc, previous);
        DeleteObject(brush);
    }
    SetBkMode(dc, TRANSPARENT);
    HFONT font = CreateFontA(40, 0, 0, 0, 700, TRUE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             FF_ROMAN | DEFAULT_PITCH, "Times New Roman Bold Italic");
    HGDIOBJ previousFont = SelectObject(dc, font);
    char title[64];
    int length = wsprintfA(title, "%s %s Setup", "Scrivlet", "Professional");
    // Black first, then white 3 pixels up and left, leaves a drop shadow.
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutA(dc, 22, 16, title, length);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutA(dc, 19, 13, title, length);
    SelectObject(dc, previousFont);
    DeleteObject(font);
    EndPaint(g_setup.MainWindow, &paint);
}

static void OnCreate(HWND window)
{
    // Only armed here: CreateWindowExA has not returned, so g_setup.MainWindow is still unset.
    // MainLoop sends the command once the queue is empty.
    g_setup.PendingCommand = CMD_RUN_WIZARD;
    if (FAILED(g_system.CoInitialize(0)))
        MsgBox(window, IDS_OLE_FAILED, MB_OK | MB_ICONWARNING);
    else
        g_setup.ComInitialized = TRUE;
}

static void OnDestroy(void)
{
    // Balances only a CoInitialize that succeeded.
    if (g_setup.ComInitialized)
        g_system.CoUninitialize();
    PostQuitMessage(0);
}

static void OnCommand(WPARAM command)
{
    if (command == CMD_REGISTER) {
        PostCopyRegister();
    } else if (command == CMD_RUN_WIZARD) {
        RunWizard(g_setup.MainWindow);
        CompleteSetup();
    }
}

LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_PAINT:
        PaintBackground();
        return 0;
    case WM_COMMAND:
        OnCommand(wParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
