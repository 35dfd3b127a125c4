// GUI test driver: runs in the same Wine prefix as the program under test
// and drives it with window messages. It starts the program, finds the
// wizard frame and its message boxes, reads texts, check and button states,
// clicks, answers boxes, presses wizard buttons, reads and prepares registry
// values, creates stand-in windows and takes screenshots.
//
//   driver.exe -f SCRIPT     run the commands of SCRIPT ("-" for stdin), one a
//                            line; prints "> command" for each and "= value"
//                            for each result; "! problem" ends the run (exit 1)
//   driver.exe VERB ARGS...  run one command, print its bare result
//
// The verbs, and the names it takes for IDs, are listed in README.md beside
// this file. A new verb is a handler `void Name(const Args &a)` and one line
// in kVerbs.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <sddl.h>
#include <stdio.h>
#include <tlhelp32.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "../../../res/resource.h"

namespace {

typedef std::vector<std::string> Args;

struct Failure {
    std::string message;
};

PROCESS_INFORMATION g_process = {};
bool g_started = false;
bool g_scriptMode = false;
std::map<std::string, HWND> g_windows;   // stand-in windows by class
std::map<std::string, int> g_closeCount; // WM_CLOSE received, by class

[[noreturn]] void Fail(const std::string &message) { throw Failure{message}; }

void Result(const std::string &value)
{
    if (g_scriptMode)
        printf("= %s\n", value.c_str());
    else
        printf("%s\n", value.c_str());
    fflush(stdout);
}

// Waits `ms` milliseconds while dispatching the driver's own messages (its
// stand-in windows must answer while the program under test runs).
void Pump(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        DWORD now = GetTickCount();
        if ((int)(end - now) <= 0)
            return;
        MsgWaitForMultipleObjects(0, 0, FALSE, end - now, QS_ALLINPUT);
    }
}

unsigned long Number(const std::string &text)
{
    char *end = 0;
    unsigned long value = strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end)
        Fail("not a number: " + text);
    return value;
}

struct ResourceName {
    const char *name;
    unsigned long number;
};

// Every "#define NAME NUMBER" of res/resource.h (see CMakeLists.txt).
const ResourceName kResourceNames[] = {
#include "resource_names.inc"
};

// A control, command or other number of the setup: a name of res/resource.h
// or a number.
unsigned long Id(const std::string &text)
{
    for (const ResourceName &entry : kResourceNames)
        if (text == entry.name)
            return entry.number;
    if (!text.empty() && (text[0] < '0' || text[0] > '9'))
        Fail("not a name of res/resource.h: " + text);
    return Number(text);
}

void Need(const Args &a, size_t count, const char *usage)
{
    if (a.size() < count + 1)
        Fail(std::string("usage: ") + usage);
}

std::string Escape(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else if (c < 32 || c >= 127) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else
            out += (char)c;
    }
    return out + "\"";
}

std::string Hex(const BYTE *data, DWORD size)
{
    std::string out;
    char two[4];
    for (DWORD i = 0; i < size; i++) {
        snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out.empty() ? "-" : out;
}

// ---- finding windows -------------------------------------------------------

bool OfProgram(HWND window)
{
    if (!g_started)
        return true;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid == g_process.dwProcessId;
}

bool IsDialogClass(HWND window)
{
    char name[64];
    return GetClassNameA(window, name, sizeof name) && strcmp(name, "#32770") == 0;
}

struct Search {
    HWND found;
    bool wantFrame;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM data)
{
    Search *search = (Search *)data;
    if (!IsWindowVisible(window) || !IsDialogClass(window) || !OfProgram(window))
        return TRUE;
    bool isFrame = GetDlgItem(window, 0x3024) != 0;
    bool isBox = !isFrame && GetDlgItem(window, 0xFFFF) != 0;
    if ((search->wantFrame && isFrame) || (!search->wantFrame && isBox)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindFrame()
{
    Search search = {0, true};
    EnumWindows(FindTopLevel, (LPARAM)&search);
    return search.found;
}

HWND FindBox()
{
    Search search = {0, false};
    EnumWindows(FindTopLevel, (LPARAM)&search);
    return search.found;
}

BOOL CALLBACK CountFrames(HWND window, LPARAM data)
{
    if (IsWindowVisible(window) && IsDialogClass(window) && OfProgram(window) && GetDlgItem(window, 0x3024))
        ++*(int *)data;
    return TRUE;
}

BOOL CALLBACK FindBackground(HWND window, LPARAM data)
{
    if (OfProgram(window) && GetClassLongA(window, GCW_ATOM) == SETUP_CLASS_ATOM) {
        *(HWND *)data = window;
        return FALSE;
    }
    return TRUE;
}

HWND BackgroundWindow()
{
    HWND background = 0;
    EnumWindows(FindBackground, (LPARAM)&background);
    return background;
}

HWND WaitFor(HWND (*find)(), DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    for (;;) {
        HWND window = find();
        if (window)
            return window;
        if ((int)(end - GetTickCount()) <= 0)
            return 0;
        Pump(50);
    }
}

HWND Frame()
{
    HWND frame = FindFrame();
    if (!frame)
        Fail("no wizard frame");
    return frame;
}

HWND CurrentPage(HWND frame)
{
    DWORD_PTR page = 0;
    if (!SendMessageTimeoutA(frame, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_ABORTIFHUNG, 5000, &page))
        Fail("wizard frame does not answer");
    return (HWND)page;
}

int PageIndex(HWND frame)
{
    HWND page = CurrentPage(frame);
    if (!page)
        return -1;
    DWORD_PTR index = 0;
    SendMessageTimeoutA(frame, PSM_HWNDTOINDEX, (WPARAM)page, 0, SMTO_ABORTIFHUNG, 5000, &index);
    return (int)index;
}

// A control by target ("page", "frame" or "box") and identifier.
HWND Control(const std::string &target, const std::string &id)
{
    HWND parent = 0;
    if (target == "page")
        parent = CurrentPage(Frame());
    else if (target.size() > 4 && target.compare(0, 4, "page") == 0) { // pageN: page N, current or not
        DWORD_PTR page = 0;
        SendMessageTimeoutA(Frame(), PSM_INDEXTOHWND, Number(target.substr(4)), 0, SMTO_ABORTIFHUNG, 5000, &page);
        parent = (HWND)page;
    }
    else if (target == "frame")
        parent = Frame();
    else if (target == "box")
        parent = FindBox();
    else
        Fail("unknown target " + target + " (page, frame or box)");
    if (!parent)
        Fail("no " + target);
    HWND control = GetDlgItem(parent, (int)Id(id));
    if (!control)
        Fail("no control " + id + " on the " + target);
    return control;
}

std::string WindowText(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        Fail("window does not answer");
    std::vector<char> buffer(length + 2);
    DWORD_PTR got = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), (LPARAM)buffer.data(), SMTO_ABORTIFHUNG,
                        5000, &got);
    return std::string(buffer.data(), got);
}

std::string State(HWND window)
{
    if (!IsWindowVisible(window))
        return "hidden";
    return IsWindowEnabled(window) ? "on" : "off";
}

// ---- registry ------------------------------------------------------------

HKEY RootKey(const std::string &path, std::string *subKey)
{
    size_t slash = path.find('\\');
    std::string root = path.substr(0, slash);
    *subKey = slash == std::string::npos ? "" : path.substr(slash + 1);
    if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE")
        return HKEY_LOCAL_MACHINE;
    if (root == "HKCU" || root == "HKEY_CURRENT_USER")
        return HKEY_CURRENT_USER;
    if (root == "HKCR" || root == "HKEY_CLASSES_ROOT")
        return HKEY_CLASSES_ROOT;
    Fail("unknown registry root " + root);
}

const char *TypeName(DWORD type)
{
    switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_LINK: return "REG_LINK";
    }
    return "REG_OTHER";
}

std::string ValueText(DWORD type, const BYTE *data, DWORD size)
{
    char head[64];
    snprintf(head, sizeof head, "%s %lu ", TypeName(type), (unsigned long)size);
    return head + Hex(data, size);
}

// ---- stand-in windows ----------------------------------------------------

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        char name[256];
        GetClassNameA(window, name, sizeof name);
        g_closeCount[name]++;
        g_windows.erase(name);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// ---- screenshots -----------------------------------------------------------

void Screenshot(const std::string &path)
{
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    HDC screen = GetDC(0);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void *bits = 0;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, 0, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    DWORD stride = ((width * 3) + 3) & ~3;
    DWORD imageSize = stride * height;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + imageSize;
    FILE *out = fopen(path.c_str(), "wb");
    if (out) {
        fwrite(&file, sizeof file, 1, out);
        fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
        fwrite(bits, imageSize, 1, out);
        fclose(out);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(0, screen);
    if (!out)
        Fail("cannot write " + path);
}

// The most frequent colour (0xRRGGBB) of the window's client area as the
// screen shows it.
DWORD BackgroundColour(HWND control)
{
    RECT r;
    GetClientRect(control, &r);
    POINT origin = {0, 0};
    ClientToScreen(control, &origin);
    int width = r.right, height = r.bottom;
    if (width <= 0 || height <= 0)
        Fail("control has no client area");
    HDC screen = GetDC(0);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = 0;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, 0, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    std::map<DWORD, int> counts;
    for (int i = 0; i < width * height; i++)
        counts[((DWORD *)bits)[i] & 0xFFFFFF]++;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(0, screen);
    DWORD best = 0;
    int bestCount = -1;
    for (auto &c : counts)
        if (c.second > bestCount)
            best = c.first, bestCount = c.second;
    return best;
}

// The full paths of the started program's modules, the program first.
std::vector<std::string> Modules()
{
    if (!g_started)
        Fail("nothing started");
    std::vector<std::string> paths;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, g_process.dwProcessId);
    if (snapshot == INVALID_HANDLE_VALUE)
        Fail("cannot list the program's modules");
    MODULEENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
        paths.push_back(entry.szExePath);
    CloseHandle(snapshot);
    return paths;
}

// ---- the verbs -----------------------------------------------------------
//
// One handler per verb, listed in kVerbs below; a[0] is the verb, a[1]... its
// words. The table checks the fewest words a verb takes before its handler
// runs.

// The end of a wait: now plus the milliseconds in word `word`, or 15000.
DWORD Deadline(const Args &a, size_t word)
{
    return GetTickCount() + (a.size() > word ? Number(a[word]) : 15000);
}

// -- the program under test

void StartProgram(const Args &a)
{
    std::string commandLine = "\"" + a[1] + "\"";
    for (size_t i = 2; i < a.size(); i++)
        commandLine += " " + a[i];
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(a[1].c_str(), line.data(), 0, 0, FALSE, 0, 0, 0, &startup, &g_process))
        Fail("cannot start " + a[1]);
    g_started = true;
}

void WaitExit(const Args &a)
{
    if (!g_started)
        Fail("nothing started");
    DWORD end = Deadline(a, 1);
    while (WaitForSingleObject(g_process.hProcess, 0) == WAIT_TIMEOUT && (int)(end - GetTickCount()) > 0)
        Pump(50);
    DWORD code = 0;
    GetExitCodeProcess(g_process.hProcess, &code);
    Result(code == STILL_ACTIVE ? "running" : "exit " + std::to_string(code));
}

void KillProgram(const Args &)
{
    if (g_started && WaitForSingleObject(g_process.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(g_process.hProcess, 99);
}

// for the programs started afterwards
void SetEnv(const Args &a)
{
    SetEnvironmentVariableA(a[1].c_str(), a[2].c_str());
}

// -- the wizard frame and its pages

void WaitFrame(const Args &a)
{
    if (!WaitFor(FindFrame, a.size() > 1 ? Number(a[1]) : 15000))
        Fail("no wizard frame");
}

void ShowPage(const Args &)
{
    Result("page " + std::to_string(PageIndex(Frame())));
}

void WaitPage(const Args &a)
{
    int want = (int)Number(a[1]);
    DWORD end = Deadline(a, 2);
    int index = -1;
    bool boxUp = false;
    for (;;) {
        HWND frame = FindFrame();
        index = frame ? PageIndex(frame) : -1;
        boxUp = FindBox() != 0; // a box will not go away by waiting
        if (index == want || boxUp || (int)(end - GetTickCount()) <= 0)
            break;
        Pump(50);
    }
    if (index == want)
        Pump(200); // what the page posts on activation (its buttons) lands first
    Result("page " + std::to_string(index) + (index != want && boxUp ? " (message box up)" : ""));
}

void Buttons(const Args &)
{
    HWND frame = Frame();
    Result("back=" + State(GetDlgItem(frame, 0x3023)) + " next=" + State(GetDlgItem(frame, 0x3024)) +
           " finish=" + State(GetDlgItem(frame, 0x3025)) + " cancel=" + State(GetDlgItem(frame, IDCANCEL)));
}

// Several buttons are posted back to back, so that the program takes the
// second before anything its first starts (a timer) can run.
void Press(const Args &a)
{
    HWND frame = Frame();
    for (size_t i = 1; i < a.size(); i++) {
        int button = a[i] == "back" ? PSBTN_BACK : a[i] == "next" ? PSBTN_NEXT
                   : a[i] == "finish" ? PSBTN_FINISH : a[i] == "cancel" ? PSBTN_CANCEL : -1;
        if (button < 0)
            Fail("unknown button " + a[i]);
        PostMessageA(frame, PSM_PRESSBUTTON, button, 0);
    }
    Pump(400);
}

void Frames(const Args &)
{
    int count = 0;
    EnumWindows(CountFrames, (LPARAM)&count);
    Result("frames " + std::to_string(count));
}

// -- controls

void Text(const Args &a)
{
    Result(Escape(WindowText(Control(a[1], a[2]))));
}

void SaveText(const Args &a)
{
    std::string text = WindowText(Control(a[1], a[2]));
    FILE *out = fopen(a[3].c_str(), "wb");
    if (!out)
        Fail("cannot write " + a[3]);
    fwrite(text.data(), 1, text.size(), out);
    fclose(out);
    Result(std::to_string(text.size()) + " bytes");
}

void SetText(const Args &a)
{
    DWORD_PTR ignored;
    SendMessageTimeoutA(Control(a[1], a[2]), WM_SETTEXT, 0, (LPARAM)a[3].c_str(), SMTO_ABORTIFHUNG,
                        5000, &ignored);
}

void Selection(const Args &a)
{
    DWORD_PTR range = 0;
    SendMessageTimeoutA(Control(a[1], a[2]), EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &range);
    Result("sel " + std::to_string(LOWORD(range)) + " " + std::to_string(HIWORD(range)));
}

void Progress(const Args &a)
{
    HWND bar = Control(a[1], a[2]);
    DWORD_PTR pos = 0, low = 0, high = 0;
    SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &pos);
    SendMessageTimeoutA(bar, PBM_GETRANGE, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &low);
    SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 5000, &high);
    Result("pos " + std::to_string(pos) + " range " + std::to_string(low) + "-" + std::to_string(high));
}

void Check(const Args &a)
{
    DWORD_PTR state = 0;
    SendMessageTimeoutA(Control(a[1], a[2]), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
    Result(state == BST_CHECKED ? "checked" : state == BST_UNCHECKED ? "unchecked" : "indeterminate");
}

// check states of several controls of the page, in the order given
void Checks(const Args &a)
{
    std::string out;
    for (size_t i = 1; i < a.size(); i++) {
        DWORD_PTR state = 0;
        SendMessageTimeoutA(Control("page", a[i]), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
        out += (i > 1 ? " " : "") + a[i] + (state == BST_CHECKED ? "=1" : "=0");
    }
    Result(out);
}

void ControlState(const Args &a)
{
    Result(State(Control(a[1], a[2])));
}

void Click(const Args &a)
{
    DWORD_PTR ignored;
    SendMessageTimeoutA(Control(a[1], a[2]), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    Pump(150); // what the click posts (wizard buttons) lands first
}

// for clicks that open a modal box
void PostClick(const Args &a)
{
    PostMessageA(Control(a[1], a[2]), BM_CLICK, 0, 0);
    Pump(300);
}

// The most frequent colour in the control's client area as the screen shows
// it (its background, where text covers less than half).
void Colour(const Args &a)
{
    char hex[16];
    snprintf(hex, sizeof hex, "%06lx", (unsigned long)BackgroundColour(Control(a[1], a[2])));
    Result(std::string("colour ") + hex);
}

// -- message boxes

void WaitBox(const Args &a)
{
    HWND box = WaitFor(FindBox, a.size() > 1 ? Number(a[1]) : 15000);
    if (!box)
        Fail("no message box");
    Pump(100);
    std::string buttons;
    static const struct { int id; const char *name; } kButtons[] = {
        {IDOK, "ok"}, {IDYES, "yes"}, {IDNO, "no"}, {IDRETRY, "retry"}, {IDCANCEL, "cancel"}};
    for (auto &b : kButtons)
        if (GetDlgItem(box, b.id) && IsWindowVisible(GetDlgItem(box, b.id)))
            buttons += std::string(buttons.empty() ? "" : ",") + b.name;
    // The default button is the one drawn as the default push button.
    std::string defName = "?";
    for (auto &b : kButtons) {
        HWND button = GetDlgItem(box, b.id);
        if (button && (GetWindowLongA(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON)
            defName = b.name;
    }
    Result("box " + Escape(WindowText(box)) + " " + Escape(WindowText(GetDlgItem(box, 0xFFFF))) +
           " [" + buttons + "] default=" + defName);
}

void NoBox(const Args &a)
{
    Pump(a.size() > 1 ? Number(a[1]) : 500);
    HWND box = FindBox();
    Result(box ? "box " + Escape(WindowText(GetDlgItem(box, 0xFFFF))) : "no box");
}

void Answer(const Args &a)
{
    int id = a[1] == "ok" ? IDOK : a[1] == "yes" ? IDYES : a[1] == "no" ? IDNO
           : a[1] == "retry" ? IDRETRY : a[1] == "cancel" ? IDCANCEL : -1;
    HWND box = FindBox();
    if (!box)
        Fail("no message box");
    HWND button = GetDlgItem(box, id);
    if (id < 0 || !button)
        Fail("no button " + a[1] + " on the message box");
    PostMessageA(button, BM_CLICK, 0, 0);
    DWORD end = GetTickCount() + 5000;
    while (IsWindow(box) && IsWindowVisible(box) && (int)(end - GetTickCount()) > 0)
        Pump(50);
    Pump(300);
}

// Answers a box that may be up with its first button; no box is fine.
void Dismiss(const Args &)
{
    HWND box = FindBox();
    if (!box)
        return;
    static const int kOrder[] = {IDOK, IDYES, IDRETRY, IDNO, IDCANCEL};
    for (int id : kOrder) {
        HWND button = GetDlgItem(box, id);
        if (button) {
            Result("dismissed " + Escape(WindowText(GetDlgItem(box, 0xFFFF))));
            PostMessageA(button, BM_CLICK, 0, 0);
            Pump(500);
            return;
        }
    }
}

// Whether the frame or the box sits where centring on the primary screen
// puts it: top (H - h) / 2, left ((W - w) / 2 + 4) with the low three bits
// cleared.
void Centred(const Args &a)
{
    HWND window = a[1] == "frame" ? Frame() : FindBox();
    if (!window)
        Fail("no " + a[1]);
    RECT r;
    GetWindowRect(window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    int left = ((GetSystemMetrics(SM_CXSCREEN) - w) / 2 + 4) & ~7;
    int top = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    if (r.left == left && r.top == top)
        Result("centred");
    else
        Result("at " + std::to_string(r.left) + "," + std::to_string(r.top) + " instead of " +
               std::to_string(left) + "," + std::to_string(top));
}

// -- other windows

// Another top-level window of the program by its title (such as the shell's
// folder-browse dialog), waited for until `end`.
HWND WaitProgramWindow(const std::string &title, DWORD end)
{
    HWND window = 0;
    for (;;) {
        window = FindWindowA(0, title.c_str());
        if ((window && OfProgram(window) && IsWindowVisible(window)) || (int)(end - GetTickCount()) <= 0)
            break;
        Pump(50);
    }
    if (!window)
        Fail("no window " + Escape(title));
    return window;
}

void WaitWindow(const Args &a)
{
    WaitProgramWindow(a[1], Deadline(a, 2));
    Result("window " + Escape(a[1]));
}

// Sends the program's window titled a[1] the command `id` and waits for the
// window to go.
void EndWindow(const Args &a, int id)
{
    DWORD end = Deadline(a, 2);
    HWND window = WaitProgramWindow(a[1], end);
    PostMessageA(window, WM_COMMAND, id, 0);
    while (IsWindow(window) && IsWindowVisible(window) && (int)(end - GetTickCount()) > 0)
        Pump(50);
    Pump(300);
}

void OkWindow(const Args &a) { EndWindow(a, IDOK); }
void CancelWindow(const Args &a) { EndWindow(a, IDCANCEL); }

// A top-level window of any process by class (the programs the setup
// starts), waited for until `end`.
HWND WaitClassWindow(const std::string &name, DWORD end)
{
    HWND window = 0;
    while (!(window = FindWindowA(name.c_str(), 0)) && (int)(end - GetTickCount()) > 0)
        Pump(50);
    if (!window)
        Fail("no window of class " + name);
    return window;
}

void WaitClass(const Args &a)
{
    WaitClassWindow(a[1], Deadline(a, 2));
    Result("class " + a[1]);
}

// Posts WM_CLOSE to the window of that class and waits for it to go.
void CloseClass(const Args &a)
{
    DWORD end = Deadline(a, 2);
    HWND window = WaitClassWindow(a[1], end);
    PostMessageA(window, WM_CLOSE, 0, 0);
    while (IsWindow(window) && (int)(end - GetTickCount()) > 0)
        Pump(50);
    if (IsWindow(window))
        Fail("window of class " + a[1] + " stays");
}

// The program's background window (class SETUP_CLASS_ATOM): its title and
// whether it is maximised, or that there is none.
void Background(const Args &)
{
    HWND background = BackgroundWindow();
    if (!background)
        Result("no background");
    else
        Result("background " + Escape(WindowText(background)) +
               (!IsWindowVisible(background) ? " hidden" : IsZoomed(background) ? " maximised" : " shown"));
}

// Posts WM_COMMAND to the program's background window; wParam is COMMAND
// with CODE (default 0), the notification code, added in its high word.
void PostMain(const Args &a)
{
    HWND background = BackgroundWindow();
    if (!background)
        Fail("no background window");
    unsigned long code = a.size() > 2 ? Number(a[2]) : 0;
    PostMessageA(background, WM_COMMAND, (WPARAM)(Id(a[1]) | code << 16), 0);
    Pump(500);
}

// -- the registry

void RegRead(const Args &a)
{
    std::string sub;
    HKEY root = RootKey(a[1], &sub), key;
    if (RegOpenKeyExA(root, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        Result("no key");
        return;
    }
    BYTE data[8192];
    DWORD type = 0, size = sizeof data;
    LONG status = RegQueryValueExA(key, a[2] == "@" ? 0 : a[2].c_str(), 0, &type, data, &size);
    RegCloseKey(key);
    Result(status == ERROR_SUCCESS ? ValueText(type, data, size) : "missing");
}

void RegDump(const Args &a)
{
    std::string sub;
    HKEY root = RootKey(a[1], &sub), key;
    if (RegOpenKeyExA(root, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        Result("no key");
        return;
    }
    DWORD values = 0, subkeys = 0;
    RegQueryInfoKeyA(key, 0, 0, 0, &subkeys, 0, 0, &values, 0, 0, 0, 0);
    Result("key values=" + std::to_string(values) + " subkeys=" + std::to_string(subkeys));
    for (DWORD i = 0; i < values; i++) {
        char name[512];
        BYTE data[8192];
        DWORD nameSize = sizeof name, type = 0, size = sizeof data;
        if (RegEnumValueA(key, i, name, &nameSize, 0, &type, data, &size) == ERROR_SUCCESS)
            Result(std::string(name) + " " + ValueText(type, data, size));
    }
    RegCloseKey(key);
}

void RegSet(const Args &a)
{
    std::string sub;
    HKEY root = RootKey(a[1], &sub), key;
    if (RegCreateKeyExA(root, sub.c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0) != ERROR_SUCCESS)
        Fail("cannot create " + a[1]);
    LONG status;
    if (a[3] == "dword") {
        DWORD value = Number(a[4]);
        status = RegSetValueExA(key, a[2].c_str(), 0, REG_DWORD, (BYTE *)&value, 4);
    } else if (a[3] == "binary") {
        std::vector<BYTE> bytes;
        for (size_t i = 0; i + 1 < a[4].size(); i += 2)
            bytes.push_back((BYTE)strtoul(a[4].substr(i, 2).c_str(), 0, 16));
        status = RegSetValueExA(key, a[2].c_str(), 0, REG_BINARY, bytes.data(), bytes.size());
    } else {
        status = RegSetValueExA(key, a[2].c_str(), 0, a[3] == "expand" ? REG_EXPAND_SZ : REG_SZ,
                                (const BYTE *)a[4].c_str(), a[4].size() + 1);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        Fail("cannot set " + a[2]);
}

void RegDel(const Args &a)
{
    std::string sub;
    HKEY root = RootKey(a[1], &sub);
    RegDeleteTreeA(root, sub.c_str());
    RegDeleteKeyA(root, sub.c_str());
}

// Creates KEY and leaves it readable only (or with the access of the SDDL
// given), so that opening it with the rights to set values fails (error 5).
// Wine keeps key security only while its wineserver runs.
void RegDeny(const Args &a)
{
    std::string sddl = a.size() > 2 ? a[2] : "D:P(A;;KR;;;WD)";
    std::string sub;
    HKEY root = RootKey(a[1], &sub), key;
    if (RegCreateKeyExA(root, sub.c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0) != ERROR_SUCCESS)
        Fail("cannot create " + a[1]);
    PSECURITY_DESCRIPTOR sd = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, 0) ||
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd) != ERROR_SUCCESS)
        Fail("cannot restrict " + a[1]);
    LocalFree(sd);
    RegCloseKey(key);
}

// -- stand-in windows of the driver

void StandIn(const Args &a)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = StandInProc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = a[1].c_str();
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, a[1].c_str(), a.size() > 2 ? a[2].c_str() : a[1].c_str(),
                                  WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, wc.hInstance, 0);
    if (!window)
        Fail("cannot create a window of class " + a[1]);
    g_windows[a[1]] = window;
}

void Closed(const Args &a)
{
    Result("WM_CLOSE " + std::to_string(g_closeCount[a[1]]) +
           (FindWindowA(a[1].c_str(), 0) ? " window open" : " window gone"));
}

void DestroyStandIn(const Args &a)
{
    auto it = g_windows.find(a[1]);
    if (it == g_windows.end())
        Fail("no stand-in window of class " + a[1]);
    DestroyWindow(it->second);
    g_windows.erase(it);
}

// -- files, modules, the screen

void Exists(const Args &a)
{
    DWORD attributes = GetFileAttributesA(a[1].c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        Result("missing");
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        Result("folder");
    else
        Result("file");
}

// Where the started program took a library from.
void Module(const Args &a)
{
    for (const std::string &path : Modules()) {
        size_t slash = path.find_last_of('\\');
        if (lstrcmpiA(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), a[1].c_str()) == 0) {
            Result(path);
            return;
        }
    }
    Result("not loaded");
}

// The started program's modules from outside the Windows folder, the
// program's own file excepted: one result each, or "none".
void ForeignModules(const Args &)
{
    char windows[MAX_PATH];
    UINT length = GetWindowsDirectoryA(windows, MAX_PATH - 1);
    lstrcatA(windows, "\\");
    length++;
    std::vector<std::string> paths = Modules();
    int foreign = 0;
    for (size_t i = 1; i < paths.size(); i++)
        if (CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, paths[i].c_str(),
                           paths[i].size() < length ? -1 : (int)length, windows, (int)length) != CSTR_EQUAL) {
            Result(paths[i]);
            foreign++;
        }
    if (!foreign)
        Result("none");
}

// The size of TEXT in the font CreateFont makes of FACE, HEIGHT, WEIGHT,
// ITALIC (0 or 1) and FAMILY (pitch and family): what the program under
// test sees when it draws in that font in this prefix.
void Extent(const Args &a)
{
    HFONT font = CreateFontA((int)Number(a[2]), 0, 0, 0, (int)Number(a[3]), Number(a[4]) != 0, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             (BYTE)Number(a[5]), a[1].c_str());
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {};
    BOOL measured = GetTextExtentPoint32A(dc, a[6].c_str(), (int)a[6].size(), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    if (!font || !measured)
        Fail("cannot measure " + Escape(a[6]));
    Result("extent " + std::to_string(size.cx) + " " + std::to_string(size.cy));
}

void Shot(const Args &a)
{
    Pump(300);
    Screenshot(a[1]);
}

void Pause(const Args &a)
{
    Pump(Number(a[1]));
}

void Echo(const Args &a)
{
    std::string text;
    for (size_t i = 1; i < a.size(); i++)
        text += (i > 1 ? " " : "") + a[i];
    Result(text);
}

struct Verb {
    const char *name;
    size_t words; // the fewest words after the verb
    const char *usage;
    void (*run)(const Args &a);
};

const Verb kVerbs[] = {
    {"start", 1, "start PATH [ARGUMENTS...]", StartProgram},
    {"wait-exit", 0, "wait-exit [MS]", WaitExit},
    {"kill", 0, "kill", KillProgram},
    {"setenv", 2, "setenv NAME VALUE", SetEnv},
    {"wait-frame", 0, "wait-frame [MS]", WaitFrame},
    {"page", 0, "page", ShowPage},
    {"wait-page", 1, "wait-page INDEX [MS]", WaitPage},
    {"buttons", 0, "buttons", Buttons},
    {"press", 1, "press back|next|finish|cancel...", Press},
    {"frames", 0, "frames", Frames},
    {"text", 2, "text page|frame|box ID", Text},
    {"savetext", 3, "savetext page|frame|box ID FILE", SaveText},
    {"settext", 3, "settext page|frame|box ID TEXT", SetText},
    {"sel", 2, "sel page|frame|box ID", Selection},
    {"progress", 2, "progress T ID", Progress},
    {"check", 2, "check page|frame|box ID", Check},
    {"checks", 0, "checks ID...", Checks},
    {"state", 2, "state page|frame|box ID", ControlState},
    {"click", 2, "click page|frame|box ID", Click},
    {"post-click", 2, "click page|frame|box ID", PostClick},
    {"colour", 2, "colour T ID", Colour},
    {"wait-box", 0, "wait-box [MS]", WaitBox},
    {"no-box", 0, "no-box [MS]", NoBox},
    {"answer", 1, "answer ok|yes|no|retry|cancel", Answer},
    {"dismiss", 0, "dismiss", Dismiss},
    {"centred", 1, "centred frame|box", Centred},
    {"wait-window", 1, "wait-window|cancel-window|ok-window TITLE [MS]", WaitWindow},
    {"ok-window", 1, "wait-window|cancel-window|ok-window TITLE [MS]", OkWindow},
    {"cancel-window", 1, "wait-window|cancel-window|ok-window TITLE [MS]", CancelWindow},
    {"wait-class", 1, "wait-class|close-class CLASS [MS]", WaitClass},
    {"close-class", 1, "wait-class|close-class CLASS [MS]", CloseClass},
    {"background", 0, "background", Background},
    {"post-main", 1, "post-main COMMAND [CODE]", PostMain},
    {"reg", 2, "reg KEY NAME", RegRead},
    {"regdump", 1, "regdump KEY", RegDump},
    {"regset", 4, "regset KEY NAME sz|expand|dword|binary VALUE", RegSet},
    {"regdel", 1, "regdel KEY", RegDel},
    {"regdeny", 1, "regdeny KEY [SDDL]", RegDeny},
    {"window", 1, "window CLASS [TITLE]", StandIn},
    {"closed", 1, "closed CLASS", Closed},
    {"destroy", 1, "destroy CLASS", DestroyStandIn},
    {"exists", 1, "exists PATH", Exists},
    {"module", 1, "module NAME", Module},
    {"foreign-modules", 0, "foreign-modules", ForeignModules},
    {"extent", 6, "extent FACE HEIGHT WEIGHT ITALIC FAMILY TEXT", Extent},
    {"shot", 1, "shot FILE.bmp", Shot},
    {"sleep", 1, "sleep MS", Pause},
    {"echo", 0, "echo TEXT...", Echo},
};

void Run(const Args &a)
{
    for (const Verb &verb : kVerbs)
        if (a[0] == verb.name) {
            Need(a, verb.words, verb.usage);
            verb.run(a);
            return;
        }
    Fail("unknown verb " + a[0]);
}

// Splits a line into words; double quotes group words (no escapes inside).
Args Split(const std::string &line)
{
    Args words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        if (i >= line.size())
            break;
        std::string word;
        if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos)
                close = line.size();
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t end = line.find_first_of(" \t", i);
            if (end == std::string::npos)
                end = line.size();
            word = line.substr(i, end - i);
            i = end;
        }
        words.push_back(word);
    }
    return words;
}

int RunScript(FILE *in)
{
    g_scriptMode = true;
    char buffer[8192];
    while (fgets(buffer, sizeof buffer, in)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#' || line[first] == '=')
            continue;
        line = line.substr(first);
        printf("> %s\n", line.c_str());
        fflush(stdout);
        try {
            Run(Split(line));
        } catch (const Failure &failure) {
            printf("! %s\n", failure.message.c_str());
            if (g_started && WaitForSingleObject(g_process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(g_process.hProcess, 99);
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "-f") == 0) {
        FILE *in = strcmp(argv[2], "-") == 0 ? stdin : fopen(argv[2], "r");
        if (!in) {
            printf("! cannot read %s\n", argv[2]);
            return 1;
        }
        return RunScript(in);
    }
    if (argc < 2) {
        printf("usage: driver.exe -f SCRIPT | driver.exe VERB ARGS...\n");
        return 2;
    }
    try {
        Run(Args(argv + 1, argv + argc));
    } catch (const Failure &failure) {
        printf("! %s\n", failure.message.c_str());
        return 1;
    }
    return 0;
}
