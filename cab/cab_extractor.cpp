// The engine's context: CabCreate fills a CabExtractor with the caller's
// functions and the "nothing yet" state every other file starts from;
// CabDestroy releases whatever the context still holds (decoder, buffers,
// records, the two cabinet handles) and the context itself.
#include "cab_internal.h"
#include <string.h>

CabExtractor *CabCreate(const CabIo *io, int32_t decoderOption, CabError *error)
{
    CabExtractor *ex = (CabExtractor *)io->alloc(sizeof(CabExtractor));
    if (!ex) {
        error->code = CAB_ERROR_NO_MEMORY;
        error->detail = 0;
        error->hasError = 1;
        return 0;
    }
    // Every field starts at zero (no buffer, no count, no name) unless it
    // is set here.
    memset(ex, 0, sizeof *ex);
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
    ex->headerReserveSize = CAB_UNKNOWN_SIZE;
    ex->folderEntrySize = CAB_UNKNOWN_SIZE;
    ex->dataHeaderSize = CAB_UNKNOWN_SIZE;
    ex->dirHandle = -1;
    ex->dataHandle = -1;
    ex->outputHandle = -1;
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
