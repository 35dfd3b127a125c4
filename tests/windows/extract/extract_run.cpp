// Windows-side helper of the extraction tests: runs ExtractPayload as the
// copy page does (its progress drawing included) in a window that carries
// the copy page's two controls, and reads back what a second program sees
// of the files.
//
//   extract_run extract ARCHIVE DESTDIR [SNAP]
//       prints "result=R progress=P status=TEXT shellextinuse=F filecount=N
//       ms=T drawn=D ink=I" (T: milliseconds inside ExtractPayload; D and
//       I: what the progress bar and the status line show as drawn when it
//       returns, before any message is processed); with SNAP
//       it then creates SNAP.req and waits (pumping messages) for SNAP.done,
//       so that the runner can take a screenshot of the window.
//   extract_run swap-meanwhile hold|lock FILE ARCHIVE DESTDIR
//       extract, with another program holding FILE (as the verbs hold and
//       lock below) from the moment the copy has ended to the end of the
//       swap: a program started, or a file opened, meanwhile. The result
//       line ends with "changes=N", the renames and deletions the swap
//       tried, its undoing included.
//   extract_run swap-dies N ARCHIVE DESTDIR
//       extract, and end the process at once, as a power loss would, just
//       before the swap's N-th change (N from 1); prints nothing then.
//   extract_run flush-fails N ARCHIVE DESTDIR
//       extract, the N-th flush of a file (N from 1) reporting a failure.
//   extract_run preflight ARCHIVE DESTDIR
//       prints "preflight=B ms=T": the extraction's pre-flight alone, its
//       verdict and milliseconds (the copy benchmark's figure).
//   extract_run stat FILE...
//       prints "FILE TAB attributes=HEX write=T create=T access=T" per file, T being the
//       UTC FILETIME as a decimal number, or "FILE missing".
//   extract_run hold LIBRARY READY STOP
//       loads LIBRARY, creates READY, waits until STOP exists (at most 60 s).
//   extract_run lock FILE READY STOP
//       the same with FILE held open for reading, shared for reading only,
//       as a program that has it open does.
//   extract_run copy FROM TO    copies every file of folder FROM into TO
//       with CopyFileA and prints "copied=N ms=T" (the benchmark's baseline).
//   extract_run load FILE...    loads each library (printing whether it has
//       icon 102) or type library (printing its version), without running
//       any of its entry points.
//   extract_run readonly FILE   sets FILE's attributes to read-only.
//   extract_run attrib FILE HEX sets FILE's attributes to HEX.
//   extract_run probe-temp      tries the Quantum decoder's temporary file.
#include <windows.h>
#include <commctrl.h>
#include <oleauto.h>
#include <stdio.h>
#include <string.h>

#include "../../../payload/cabio.h"
#include "../../../payload/extract.h"
#include "../../../payload/extract_internal.h"
#include "../../../payload/staging.h"
#include "../../../res/resource.h"
#include "../../../shell/shell.h" // the start-up calls the shell would make
#include "../../../wizard/pages.h" // the copy page's drawing of the progress

SetupState g_setup;

static void Pump(void)
{
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

static BOOL Exists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

static HWND CopyPageStandIn(void)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    HWND page = CreateWindowA("#32770", "Scrivlet Setup - extraction test",
                              WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 100, 420, 150, 0, 0,
                              GetModuleHandleA(0), 0);
    HFONT font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
    HWND text = CreateWindowA("STATIC", "Copying...", WS_CHILD | WS_VISIBLE, 20, 15, 360, 18, page,
                              (HMENU)-1, 0, 0);
    HWND status = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 20, 40, 360,
                                18, page, (HMENU)IDC_COPY_STATUS, 0, 0);
    HWND bar = CreateWindowA(PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 20, 65, 360, 18, page,
                             (HMENU)IDC_COPY_PROGRESS, 0, 0);
    SendMessageA(text, WM_SETFONT, (WPARAM)font, 0);
    SendMessageA(status, WM_SETFONT, (WPARAM)font, 0);
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 32));
    Pump();
    return page;
}

// What a control shows as drawn, read from its own device context before
// any message is processed: the copy page draws nothing while it extracts
// except what the extraction itself draws. For the progress bar, how far
// its fill reaches along the middle row, in per cent of the width; for the
// status line, how many pixels differ from its first one (the text's ink).
static int BarDrawn(HWND bar)
{
    RECT r;
    GetClientRect(bar, &r);
    HDC dc = GetDC(bar);
    COLORREF fill = GetSysColor(COLOR_HIGHLIGHT);
    int reach = 0;
    for (int x = 0; x < r.right; x++)
        if (GetPixel(dc, x, r.bottom / 2) == fill) reach = x + 1;
    ReleaseDC(bar, dc);
    return r.right ? reach * 100 / r.right : 0;
}

static int InkDrawn(HWND text)
{
    RECT r;
    GetClientRect(text, &r);
    HDC dc = GetDC(text);
    COLORREF paper = GetPixel(dc, 0, 0);
    int ink = 0;
    for (int y = 0; y < r.bottom; y++)
        for (int x = 0; x < r.right; x++) ink += GetPixel(dc, x, y) != paper;
    ReleaseDC(text, dc);
    return ink;
}

static void SetDestDir(const char *dest)
{
    lstrcpynA(g_setup.DestDir, dest, sizeof g_setup.DestDir);
    int n = lstrlenA(g_setup.DestDir);
    if (n && g_setup.DestDir[n - 1] != '\\' && n + 1 < (int)sizeof g_setup.DestDir)
        lstrcatA(g_setup.DestDir, "\\");
}

static double Milliseconds(const LARGE_INTEGER &start, const LARGE_INTEGER &end)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

// What the swap meets, in this program only: the linker hands the
// extraction's call of SwapStaged to WrappedSwap (--wrap; the names are the
// symbols of i686), which passes the real one the destination's calls
// through a counter.
bool RealSwap(StagedFiles *, const char *, const FileSystemCalls *) __asm__(
    "___real__Z10SwapStagedP11StagedFilesPKcPK15FileSystemCalls");
bool WrappedSwap(StagedFiles *, const char *, const FileSystemCalls *) __asm__(
    "___wrap__Z10SwapStagedP11StagedFilesPKcPK15FileSystemCalls");

static struct {
    const char *verb, *file; // swap-meanwhile: the other program's verb and file
    int diesAt;              // swap-dies: the change the process ends before
    int changes;
    const FileSystemCalls *calls;
} swap;

static void Change()
{
    if (++swap.changes == swap.diesAt) TerminateProcess(GetCurrentProcess(), 9);
}
static int Look(const char *path) { return swap.calls->look(path); }
static bool Held(const char *path) { return swap.calls->held(path); }
static bool Rename(const char *from, const char *to) { return Change(), swap.calls->rename(from, to); }
static bool Remove(const char *path) { return Change(), swap.calls->remove(path); }
static const FileSystemCalls CountedCalls = {Look, Held, Rename, Remove};

static HANDLE StartHolding(const char *verb, const char *file, char *stop);

// The flush that fails: the linker hands the extraction's import of
// FlushFileBuffers to this program's pointer (--wrap). Called on the flush
// worker's thread.
extern "C" BOOL(WINAPI *RealFlush)(HANDLE) __asm__("___real__imp__FlushFileBuffers@4");
static LONG flushes, failingFlush;
static BOOL WINAPI CountedFlush(HANDLE file)
{
    return InterlockedIncrement(&flushes) != failingFlush && RealFlush(file);
}
extern "C" BOOL(WINAPI *WrappedFlush)(HANDLE) __asm__("___wrap__imp__FlushFileBuffers@4");
BOOL(WINAPI *WrappedFlush)(HANDLE) = CountedFlush;

bool WrappedSwap(StagedFiles *list, const char *folder, const FileSystemCalls *calls)
{
    swap.calls = calls;
    char stop[MAX_PATH];
    HANDLE holder = swap.verb ? StartHolding(swap.verb, swap.file, stop) : 0;
    bool swapped = RealSwap(list, folder, &CountedCalls);
    if (holder) {
        CloseHandle(CreateFileA(stop, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0));
        WaitForSingleObject(holder, 60000);
        CloseHandle(holder);
        DeleteFileA(stop);
    }
    return swapped;
}

static int TimePreflight(const char *archive, const char *dest)
{
    SetDestDir(dest);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    bool passed = Preflight(archive);
    QueryPerformanceCounter(&end);
    printf("preflight=%d ms=%.1f\n", passed, Milliseconds(start, end));
    return 0;
}

static int Extract(const char *archive, const char *dest, const char *snap)
{
    SetDestDir(dest);
    HWND page = CopyPageStandIn();
    g_setup.CopyPageWindow = page;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    int result = ExtractWithProgress(archive);
    QueryPerformanceCounter(&end);
    double ms = Milliseconds(start, end);
    int barDrawn = BarDrawn(GetDlgItem(page, IDC_COPY_PROGRESS)), inkDrawn = InkDrawn(GetDlgItem(page, IDC_COPY_STATUS));
    char status[512] = "";
    GetDlgItemTextA(page, IDC_COPY_STATUS, status, sizeof status);
    int progress = (int)SendDlgItemMessageA(page, IDC_COPY_PROGRESS, PBM_GETPOS, 0, 0);
    printf("result=%d progress=%d status=%s shellextinuse=%d filecount=%d ms=%.1f drawn=%d ink=%d changes=%d\n",
           result, progress, status, g_setup.ShellExtInUse, FileCount, ms, barDrawn, inkDrawn, swap.changes);
    fflush(stdout);
    if (snap) {
        char req[MAX_PATH], done[MAX_PATH];
        wsprintfA(req, "%s.req", snap);
        wsprintfA(done, "%s.done", snap);
        CloseHandle(CreateFileA(req, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0));
        for (int i = 0; i < 3000 && !Exists(done); i++) {
            Pump();
            Sleep(10);
        }
    }
    DestroyWindow(page);
    return 0;
}

static unsigned long long Ticks(const FILETIME &t)
{
    return (unsigned long long)t.dwHighDateTime << 32 | t.dwLowDateTime;
}

static int Stat(int count, char **files)
{
    for (int i = 0; i < count; i++) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(files[i], GetFileExInfoStandard, &data)) {
            printf("%s\tmissing\n", files[i]);
            continue;
        }
        printf("%s\tattributes=%lX write=%llu create=%llu access=%llu\n", files[i], data.dwFileAttributes,
               Ticks(data.ftLastWriteTime), Ticks(data.ftCreationTime), Ticks(data.ftLastAccessTime));
    }
    return 0;
}

// The plain copy the extraction is measured against: every file of one
// folder into another with CopyFileA.
static int CopyFolder(const char *from, const char *to)
{
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    char pattern[MAX_PATH], source[MAX_PATH], target[MAX_PATH];
    wsprintfA(pattern, "%s\\*", from);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    int files = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            wsprintfA(source, "%s\\%s", from, found.cFileName);
            wsprintfA(target, "%s\\%s", to, found.cFileName);
            if (CopyFileA(source, target, FALSE)) files++;
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    QueryPerformanceCounter(&end);
    printf("copied=%d ms=%.1f\n", files, Milliseconds(start, end));
    return 0;
}

// Every library loads by its full path; a resource library shows its icon
// group 102; a type library loads (without being registered).
static int Load(int count, char **files)
{
    for (int i = 0; i < count; i++) {
        const char *file = files[i];
        int n = lstrlenA(file);
        if (n > 4 && !lstrcmpiA(file + n - 4, ".tlb")) {
            WCHAR wide[MAX_PATH];
            MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH);
            ITypeLib *library = 0;
            HRESULT hr = LoadTypeLibEx(wide, REGKIND_NONE, &library);
            if (SUCCEEDED(hr)) {
                TLIBATTR *attr = 0;
                library->GetLibAttr(&attr);
                printf("%s\ttypelib version=%u.%u\n", file, attr->wMajorVerNum, attr->wMinorVerNum);
                library->ReleaseTLibAttr(attr);
                library->Release();
            } else {
                printf("%s\tfailed=%08lX\n", file, (unsigned long)hr);
            }
            continue;
        }
        HMODULE module = LoadLibraryA(file);
        if (!module) {
            printf("%s\tfailed=%lu\n", file, GetLastError());
            continue;
        }
        HICON icon = (HICON)LoadImageA(module, MAKEINTRESOURCEA(102), IMAGE_ICON, 32, 32, 0);
        printf("%s\tloaded icon102=%d\n", file, icon != 0);
        if (icon) DestroyIcon(icon);
        FreeLibrary(module);
    }
    return 0;
}

static void WaitFor(const char *ready, const char *stop)
{
    CloseHandle(CreateFileA(ready, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0));
    for (int i = 0; i < 600 && !Exists(stop); i++) Sleep(100);
}

// This program run again with VERB FILE READY STOP, once it is ready; stop
// gets the name that ends it (in the temporary folder, away from the
// destination).
static HANDLE StartHolding(const char *verb, const char *file, char *stop)
{
    char self[MAX_PATH], temp[MAX_PATH], ready[MAX_PATH], line[3 * MAX_PATH + 64];
    GetModuleFileNameA(0, self, sizeof self);
    GetTempPathA(sizeof temp, temp);
    wsprintfA(ready, "%sextract-run-%lu.ready", temp, GetCurrentProcessId());
    wsprintfA(stop, "%sextract-run-%lu.stop", temp, GetCurrentProcessId());
    wsprintfA(line, "\"%s\" %s \"%s\" \"%s\" \"%s\"", self, verb, file, ready, stop);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(0, line, 0, 0, FALSE, 0, 0, 0, &start, &process)) return 0;
    CloseHandle(process.hThread);
    for (int i = 0; i < 600 && !Exists(ready) && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; i++)
        Sleep(50);
    DeleteFileA(ready);
    return process.hProcess;
}

static int Hold(const char *library, const char *ready, const char *stop)
{
    HMODULE module = LoadLibraryA(library);
    if (!module) {
        printf("hold: cannot load %s (%lu)\n", library, GetLastError());
        return 1;
    }
    WaitFor(ready, stop);
    FreeLibrary(module);
    return 0;
}

static int Lock(const char *file, const char *ready, const char *stop)
{
    HANDLE held = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (held == INVALID_HANDLE_VALUE) {
        printf("lock: cannot open %s (%lu)\n", file, GetLastError());
        return 1;
    }
    WaitFor(ready, stop);
    CloseHandle(held);
    return 0;
}

int main(int argc, char **argv)
{
    if (const char *missing = LoadSystemLibraries()) {
        printf("cannot load %s\n", missing);
        return 1;
    }
    if (argc >= 4 && !strcmp(argv[1], "extract")) return Extract(argv[2], argv[3], argc > 4 ? argv[4] : 0);
    if (argc == 6 && !strcmp(argv[1], "swap-meanwhile")) {
        swap.verb = argv[2];
        swap.file = argv[3];
        return Extract(argv[4], argv[5], 0);
    }
    if (argc == 5 && !strcmp(argv[1], "swap-dies")) {
        swap.diesAt = atoi(argv[2]);
        return Extract(argv[3], argv[4], 0);
    }
    if (argc == 5 && !strcmp(argv[1], "flush-fails")) {
        failingFlush = atoi(argv[2]);
        return Extract(argv[3], argv[4], 0);
    }
    if (argc == 4 && !strcmp(argv[1], "preflight")) return TimePreflight(argv[2], argv[3]);
    if (argc >= 3 && !strcmp(argv[1], "stat")) return Stat(argc - 2, argv + 2);
    if (argc == 5 && !strcmp(argv[1], "hold")) return Hold(argv[2], argv[3], argv[4]);
    if (argc == 5 && !strcmp(argv[1], "lock")) return Lock(argv[2], argv[3], argv[4]);
    if (argc >= 3 && !strcmp(argv[1], "load")) return Load(argc - 2, argv + 2);
    if (argc == 4 && !strcmp(argv[1], "copy")) return CopyFolder(argv[2], argv[3]);
    if (argc == 3 && !strcmp(argv[1], "readonly"))
        return SetFileAttributesA(argv[2], FILE_ATTRIBUTE_READONLY) ? 0 : 1;
    if (argc == 4 && !strcmp(argv[1], "attrib"))
        return SetFileAttributesA(argv[2], strtoul(argv[3], 0, 16)) ? 0 : 1;
    if (argc == 2 && !strcmp(argv[1], "probe-temp")) {
        int d = PayloadOpen("*", CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_READ_WRITE, CAB_MODE_READ_WRITE);
        printf("temp=%d\n", d);
        return 0;
    }
    fprintf(stderr, "usage: extract_run extract|swap-meanwhile|swap-dies|flush-fails|preflight|stat|hold|lock|copy|"
                    "load|readonly|attrib|probe-temp ...\n");
    return 2;
}
