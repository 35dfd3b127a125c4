// Process entry: the start-up checks, the background window, the one polling
// message loop, and the programs started after it. Every path ends with
// exit code 0.
//
// The image has no C runtime start-up code of its own (msvcrt.dll sets itself
// up when it is loaded), so Entry is the image's entry point and ends the
// process with ExitProcess.
#include "shell.h"
#include "../integration/integration.h"
#include "../res/resource.h"

// Zero at start (SetStartValues sets the rest); in .bss, where mingw would
// otherwise give it a data section of its own that takes room in the file.
SetupState g_setup __attribute__((section(".bss")));

// The editor's windows: the main frame first, then the four auxiliary ones
// that are asked to close.
static const char *const kEditorClasses[5] = {
    "ScrivletMainFrame3", "ScrivletTrayIcon3", "ScrivletGrepDlgClass",
    "ScrivletConfig3", "ScrivletAssociateDlgClass",
};

static void SetStartValues(void)
{
    g_setup.DesktopShortcut = g_setup.ProgramShortcut = g_setup.SendToShortcut = 1;
    g_setup.ContextMenu = g_setup.TrayIcon = g_setup.Associate = 1;
    g_setup.IEView = g_setup.IEEditor = 1;
}

static BOOL IsNtPlatform(void)
{
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version))
        return FALSE;
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

static BOOL RegisterBackgroundClass(HINSTANCE instance)
{
    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.lpfnWndProc = BackgroundWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SETUP));
    windowClass.hCursor = LoadCursorA(0, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = MAKEINTATOM(SETUP_CLASS_ATOM);
    return RegisterClassA(&windowClass) != 0;
}

static void CloseAuxiliaryWindows(void)
{
    for (int i = 1; i < 5; i++) {
        HWND window = FindWindowA(kEditorClasses[i], 0);
        if (window) {
            DWORD_PTR ignored;
            SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        }
    }
}

static BOOL EditorIsRunning(void)
{
    for (int i = 0; i < 5; i++)
        if (FindWindowA(kEditorClasses[i], 0))
            return TRUE;
    return FALSE;
}

// Start-up, in this order: the common controls, the caption and the
// setup's own path; Windows NT only; the background class; the editor's
// auxiliary windows asked to close, and the user asked to quit the editor
// for as long as one of its windows is open; the settings key proven
// writable, or the user's consent to go on without it; the common controls
// once more, and the background window, maximised. FALSE means the process
// ends at once.
static BOOL StartUp(HINSTANCE instance)
{
    char format[512];
    g_system.InitCommonControls();
    wsprintfA(g_setup.Caption, ResText(format, IDS_CAPTION_FORMAT), "Scrivlet");
    GetModuleFileNameA(0, g_setup.SetupExePath, sizeof g_setup.SetupExePath);
    if (!IsNtPlatform()) {
        MsgBox(0, IDS_NOT_NT, MB_OK | MB_ICONERROR);
        return FALSE;
    }
    if (!RegisterBackgroundClass(instance))
        return FALSE;
    CloseAuxiliaryWindows();
    while (EditorIsRunning())
        if (MsgBoxArg(0, IDS_QUIT_RUNNING, MB_RETRYCANCEL | MB_ICONERROR, "Scrivlet") != IDRETRY)
            return FALSE;
    if (!SaveSettings(FALSE) &&
        MsgBox(0, IDS_REGISTRY_DENIED, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return FALSE;
    g_system.InitCommonControls();
    g_setup.MainWindow = CreateWindowExA(0, MAKEINTATOM(SETUP_CLASS_ATOM), g_setup.Caption,
                                         WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                         CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, instance, 0);
    if (!g_setup.MainWindow)
        return FALSE;
    ShowWindow(g_setup.MainWindow, SW_SHOWMAXIMIZED);
    return TRUE;
}

// Polls the queue; an empty queue delivers the armed command. The wizard
// runs nested inside that send.
static int MainLoop(void)
{
    MSG message;
    for (;;) {
        if (PeekMessageA(&message, 0, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return (int)message.wParam;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else if (LOWORD(g_setup.PendingCommand) == CMD_RUN_WIZARD) {
            SendMessageA(g_setup.MainWindow, WM_COMMAND, CMD_RUN_WIZARD, 0);
        }
    }
}

static void LaunchChosenPrograms(void)
{
    char path[MAX_PATH + 16];
    char commandLine[MAX_PATH + 32];
    if (g_setup.RunNow) {
        wsprintfA(path, "%s%s", g_setup.DestDir, "SCRIVLET.EXE");
        char *arguments = 0;
        if (g_setup.ShowHelp) {
            wsprintfA(commandLine, "\"%s\" /?", path);
            arguments = commandLine;
        }
        LaunchProgram(path, arguments, 0);
    }
    if (g_setup.TrayIcon) {
        wsprintfA(path, "%sSCRVTRAY.EXE", g_setup.DestDir);
        wsprintfA(commandLine, "\"%sSCRVTRAY.EXE\"", g_setup.DestDir);
        LaunchProgram(path, commandLine, g_setup.DocumentsDir);
    }
}

// A system without one of the libraries could not have started an image
// that imports them; the setup ends as early.
static BOOL HaveSystemLibraries(void)
{
    const char *missing = LoadSystemLibraries();
    if (!missing) return TRUE;
    char text[64];
    wsprintfA(text, "Cannot find %s.", missing);
    MessageBoxA(0, text, 0, MB_OK | MB_ICONERROR);
    return FALSE;
}

static int SetupMain(HINSTANCE instance)
{
    SetStartValues();
    if (!HaveSystemLibraries())
        return 0;
    if (!StartUp(instance))
        return 0;
    int exitCode = MainLoop();
    if (g_setup.Completed)
        LaunchChosenPrograms();
    if (g_setup.ShellExtInUse)
        SettleShellExtension();
    return exitCode;
}

// Static constructors of the linked code, if any, run here, since there is
// no runtime start-up to run them: the list begins with -1 and ends with 0,
// and its entries run last to first.
extern "C" void (*__CTOR_LIST__[])(void);

static void RunConstructors(void)
{
    int count = 0;
    while (__CTOR_LIST__[count + 1])
        count++;
    for (int i = count; i >= 1; i--)
        __CTOR_LIST__[i]();
}

extern "C" void Entry(void)
{
    RestrictLibrarySearch(); // before anything can load a library
    RunConstructors();
    ExitProcess((UINT)SetupMain(GetModuleHandleA(0)));
}
