// scrivlet.exe stand-in: a main window of the editor's class that stays
// until it is closed, and a trace of how it was started.
#include "trace.h"

// WinMain registers the class, creates the window and pumps its messages into EditorWindow, where
// WM_CLOSE leads through DestroyWindow and WM_DESTROY to the quit message that ends the loop and
// the process.
static LRESULT CALLBACK EditorWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also validates the update region; without it Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        const char *text = "Scrivlet stand-in";
        TextOutA(dc, 10, 10, text, lstrlenA(text));
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE:
        TraceLine("scrivlet.exe", "close", "");
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    // Comes first, so that a process ending here leaves no start line and no window.
    if (RestartDetached()) return 0;
    TraceLine("scrivlet.exe", "start", GetCommandLineA());
    WNDCLASSA wc = {};
    wc.lpfnWndProc = EditorWindow;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = "ScrivletMainFrame3";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("ScrivletMainFrame3", "Scrivlet", WS_OVERLAPPEDWINDOW, 40, 40, 320,
                                200, 0, 0, instance, 0);
    ShowWindow(window, show);
    MSG msg;
    // GetMessageA returns 0 for WM_QUIT and -1 on an error; > 0 stops on both.
    while (GetMessageA(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
