// The engine's context: creation, destruction, the error record and the
// names of the error codes.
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

CabExtractor *CabCreate(const CabIo *io, int32_t decoderOption, CabError *error)
{
    CabExtractor *ex = (CabExtractor *)io->alloc(sizeof(CabExtractor));
    if (!ex) {
        error->code = CAB_ERROR_NO_MEMORY;
        error->detail = 0;
        error->hasError = 1;
        return 0;
    }
    ex->error = error;
    ex->free = io->free;
    ex->alloc = io->alloc;
    ex->open = io->open;
    ex->read = io->read;
    ex->write = io->write;
    ex->close = io->close;
    ex->seek = io->seek;
    ex->decoderOption = decoderOption;
    ex->method = CAB_NO_METHOD;
    ex->decoder = 0;
    ex->inputBuffer = 0;
    ex->outputBuffer = 0;
    ex->folderEntry = 0;
    ex->dataHeader = 0;
    ex->headerReserve = 0;
    ex->headerReserveSize = CAB_UNKNOWN_SIZE;
    ex->folderEntrySize = CAB_UNKNOWN_SIZE;
    ex->dataHeaderSize = CAB_UNKNOWN_SIZE;
    ex->dirHandle = -1;
    ex->dataHandle = -1;
    ex->outputHandle = -1;
    ex->marks = 0;
    ex->proofBuffer = 0;
    ex->markFolder = CAB_NO_MARKS;
    return ex;
}

int CabDestroy(CabExtractor *ex)
{
    // A failing Destroy is recorded by the dispatch; the buffers it keeps
    // then are released here all the same, since the context goes away.
    if (SelectMethod(ex, CAB_NO_METHOD, 0) != 0) {
        if (ex->inputBuffer) ex->free(ex->inputBuffer);
        if (ex->outputBuffer) ex->free(ex->outputBuffer);
    }
    FreeRestartBuffers(ex);
    if (ex->headerReserve) ex->free(ex->headerReserve);
    if (ex->folderEntry) ex->free(ex->folderEntry);
    if (ex->dataHeader) ex->free(ex->dataHeader);
    if (ex->dirHandle != -1) ex->close(ex->dirHandle);
    if (ex->dataHandle != -1) ex->close(ex->dataHandle);
    ex->free(ex);
    return 1;
}
