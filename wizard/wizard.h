// The wizard layer as the shell calls it.
#ifndef WIZARD_WIZARD_H
#define WIZARD_WIZARD_H

#include <windows.h>

// The six pages in a modal property sheet over parent; returns when the
// sheet closes, its choices left in g_setup.
void RunWizard(HWND parent);

#endif
