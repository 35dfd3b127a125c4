// Placeholder until the extraction driver lands.
#include "../shell/setup.h"
int ExtractPayload(const char *) { return 1; }
