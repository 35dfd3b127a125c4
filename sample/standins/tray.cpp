// scrvtray.exe stand-in: a hidden window of the tray program's class that
// ends on WM_CLOSE, and a trace of how it was started and closed.
#include "trace.h"

static LRESULT CALLBACK TrayWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        TraceLine("scrvtray.exe", "close", "");
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (RestartDetached()) return 0;
    TraceLine("scrvtray.exe", "start", GetCommandLineA());
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TrayWindow;
    wc.hInstance = instance;
    wc.lpszClassName = "ScrivletTrayIcon3";
    RegisterClassA(&wc);
    CreateWindowA("ScrivletTrayIcon3", "Scrivlet Tray", WS_POPUP, 0, 0, 0, 0, 0, 0, instance, 0);
    MSG msg;
    while (GetMessageA(&msg, 0, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
