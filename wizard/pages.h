// What the wizard's files share among themselves: the page procedures the
// sheet is built from and the conventions of every page.
#ifndef WIZARD_PAGES_H
#define WIZARD_PAGES_H

#include "../shell/services.h"

// ---- the pages, one file each ----------------------------------------------
// In wizard order (sheet.cpp); the copy page selects the finish page by its
// index.
#define FINISH_PAGE_INDEX 5
INT_PTR CALLBACK WelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LicencePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DestinationPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK OptionsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CopyPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FinishPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// ---- copy.cpp ---------------------------------------------------------------
// ExtractPayload with its progress drawn on g_setup.CopyPageWindow's status
// line and bar, at most once per display frame; its result.
int ExtractWithProgress(const char *archivePath);

// ---- conventions.cpp --------------------------------------------------------
void SetWizardButtons(HWND page, DWORD buttons);
BOOL AskCancel(HWND page);

// ---- previous.cpp -----------------------------------------------------------
// The settings key (COMMON_KEY_PATH) opened for reading; null when absent.
HKEY OpenPreviousSettings(void);
void ReadFlag(HKEY key, const char *name, DWORD *flag);

// ---- folder.cpp -------------------------------------------------------------
BOOL EnsureDestFolder(HWND owner, char *folder);
BOOL PickFolder(char *path, HWND owner, const char *title);

#endif
