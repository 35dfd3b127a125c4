// The error record: every failure inside the engine is written to the
// caller's CabError here and nowhere else, and the names of the codes.
// Calls nothing: every other file of the engine calls into this one.
#include "cab_internal.h"

int CabFail(CabExtractor *ex, int code)
{
    ex->error->code = code;
    ex->error->detail = 0;
    ex->error->hasError = 1;
    return code;
}

int CabFailVersion(CabExtractor *ex, uint16_t version)
{
    CabFail(ex, CAB_ERROR_VERSION);
    ex->error->detail = version;
    return CAB_ERROR_VERSION;
}

const char *CabErrorName(int code)
{
    static const char *const names[] = {
        "CAB_ERROR_NONE",          "CAB_ERROR_OPEN_FAILED", "CAB_ERROR_NOT_CABINET",
        "CAB_ERROR_VERSION",       "CAB_ERROR_CORRUPT",     "CAB_ERROR_NO_MEMORY",
        "CAB_ERROR_METHOD",        "CAB_ERROR_DECODER",     "CAB_ERROR_OUTPUT",
        "CAB_ERROR_RESERVE_SIZE",  "CAB_ERROR_SET_MISMATCH", "CAB_ERROR_ABORTED"};
    if (code < 0 || code > CAB_ERROR_ABORTED) return "CAB_ERROR_UNKNOWN";
    return names[code];
}
