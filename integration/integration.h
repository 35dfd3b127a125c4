// The integration layer as the shell calls it: the settings key, the
// post-copy registration and the completion step; and the shell's folders,
// which the destination page takes its proposal from too. Everything here
// runs on the GUI thread.
#ifndef INTEGRATION_INTEGRATION_H
#define INTEGRATION_INTEGRATION_H

#include <windows.h>

// Opens (creating it when missing) the settings key; with values, writes all
// thirteen of them. Records in g_setup.SettingsKeyOk whether the key could
// be had, and returns it.
BOOL SaveSettings(BOOL withValues);
void PostCopyRegister(void);     // CMD_REGISTER: every step, in order
void CompleteSetup(void);        // after the wizard; destroys the background window
void SettleShellExtension(void); // after the main loop, when the shell extension was in use
// shell32's SHGetSpecialFolderPathA, looked up at run time: the folder of a
// CSIDL_ id, not created; FALSE with an empty path when there is none.
BOOL FindSpecialFolder(int folderId, char *path);

#endif
