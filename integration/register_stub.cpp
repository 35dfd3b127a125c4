// Placeholder until the registration sequence and the restart land.
#include "../shell/setup.h"
void PostCopyRegister(void) { g_setup.PendingCommand = 0; }
void SettleShellExtension(void) {}
BOOL DeleteKeyTree(HKEY, const char *) { return FALSE; }
