// The wizard: six pages from in-memory copies of their dialog templates,
// each rewritten to the system's GUI font, in a modal property sheet over
// the background window.
#include "wizard.h"
#include "pages.h"
#include "../res/resource.h"
#include "template_font.h"
#include <commctrl.h>
#include <prsht.h>
#include <stddef.h>

// The records in their first, 40-byte layouts: every system that runs the
// setup knows them.
static_assert(sizeof(PROPSHEETPAGEA_V1) == 40, "page record of 40 bytes");
static_assert(offsetof(PROPSHEETHEADERA, pfnCallback) + sizeof(PFNPROPSHEETCALLBACK) == 40,
              "sheet header of 40 bytes");

struct PageEntry {
    WORD templateId;
    DLGPROC procedure;
};

static constexpr PageEntry kPages[6] = {
    {IDD_WELCOME, WelcomePage},     {IDD_LICENCE, LicencePage}, {IDD_DESTINATION, DestinationPage},
    {IDD_OPTIONS, OptionsPage},     {IDD_COPY, CopyPage},       {IDD_FINISH, FinishPage},
};
static_assert(kPages[FINISH_PAGE_INDEX].templateId == IDD_FINISH, "the finish page at its index");

uint32_t FaceToUnits(const char *face, uint16_t *units, uint32_t room)
{
    int count = MultiByteToWideChar(CP_ACP, 0, face, -1, (WCHAR *)units, (int)room);
    if (count == 0 && room > 0) { // too long: keep what fits and end it
        MultiByteToWideChar(CP_ACP, 0, face, (int)room - 1, (WCHAR *)units, (int)room - 1);
        units[room - 1] = 0;
        count = (int)room;
    }
    return (uint32_t)count;
}

// The face and point size of the system's default GUI font ("System" at 10
// points when no stock font can be read).
static void ChooseTemplateFont(char *face, int *pointSize)
{
    lstrcpyA(face, "System");
    *pointSize = 10;
    HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
    if (!font)
        font = GetStockObject(SYSTEM_FONT);
    LOGFONTA logical;
    if (!font || !GetObjectA(font, sizeof logical, &logical))
        return;
    lstrcpynA(face, logical.lfFaceName, LF_FACESIZE);
    HDC screen = GetDC(0);
    int height = logical.lfHeight < 0 ? -logical.lfHeight : logical.lfHeight;
    *pointSize = MulDiv(height, 72, GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(0, screen);
}

void LoadPageTemplate(PROPSHEETPAGEA_V1 *page)
{
    HINSTANCE instance = page->hInstance;
    HRSRC resource = FindResourceA(instance, page->pszTemplate, (LPCSTR)RT_DIALOG);
    HGLOBAL loaded = resource ? LoadResource(instance, resource) : 0;
    const BYTE *dialog = loaded ? (const BYTE *)LockResource(loaded) : 0;
    if (!dialog)
        return; // no template at all: the sheet reports the page itself
    uint32_t size = TemplateSize(dialog, SizeofResource(instance, resource));
    HGLOBAL copy = size ? GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size + TEMPLATE_SPARE) : 0;
    if (copy) {
        CopyMemory((void *)copy, dialog, size);
        PageTemplate pageTemplate = {(uint8_t *)copy, size, size + TEMPLATE_SPARE};
        char face[LF_FACESIZE];
        int pointSize;
        ChooseTemplateFont(face, &pointSize);
        SetTemplateFont(&pageTemplate, face, pointSize);
        page->lParam = (LPARAM)copy;
        page->pResource = (LPCDLGTEMPLATEA)copy;
    } else {
        page->pResource = (LPCDLGTEMPLATEA)dialog;
    }
    page->dwFlags |= PSP_DLGINDIRECT;
}

void RunWizard(HWND parent)
{
    HINSTANCE instance = GetModuleHandleA(0);
    PROPSHEETPAGEA_V1 pages[6];
    ZeroMemory(pages, sizeof pages);
    for (int i = 0; i < 6; i++) {
        pages[i].dwSize = sizeof pages[i];
        pages[i].dwFlags = PSP_USETITLE;
        pages[i].hInstance = instance;
        pages[i].pszTemplate = MAKEINTRESOURCEA(kPages[i].templateId);
        pages[i].pszTitle = g_setup.Caption;
        pages[i].pfnDlgProc = kPages[i].procedure;
    }
    for (int i = 0; i < 6; i++)
        LoadPageTemplate(&pages[i]);

    PROPSHEETHEADERA header;
    ZeroMemory(&header, sizeof header);
    header.dwSize = 40;
    header.dwFlags = PSH_WIZARD | PSH_PROPSHEETPAGE | PSH_USEICONID;
    header.hwndParent = parent;
    header.hInstance = instance;
    header.pszIcon = MAKEINTRESOURCEA(IDI_SETUP);
    header.pszCaption = g_setup.Caption;
    header.nPages = 6;
    header.nStartPage = 0;
    header.ppsp = (LPCPROPSHEETPAGEA)pages;
    g_system.PropertySheetA(&header);

    for (int i = 0; i < 6; i++)
        if (pages[i].lParam)
            GlobalFree((HGLOBAL)pages[i].lParam);
}
