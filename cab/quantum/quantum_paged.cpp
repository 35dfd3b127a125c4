// The disk-backed window of the Quantum decoder: used when the window cannot
// be allocated in one piece. The window lives in pages of 4096 bytes, a few
// buffers in memory kept as a least-recently-used cache over a temporary file
// that the caller's open supplies for the name "*".
//
// Window page n holds window positions n * 4096 to n * 4096 + 4095 and lies
// in the file at offset n * 4096.
#include "quantum_state.h"

// The temporary file: opened for reading and writing, created, without text
// translation (0x8102), with read and write permission (0x180).
enum {
    QUANTUM_TEMP_FLAGS = CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_READ_WRITE,
    QUANTUM_TEMP_MODE = CAB_MODE_READ_WRITE
};

#define PW quantum.paged

// ---- Recently-used list ------------------------------------------------------------

static void Unlink(QuantumPage *p)
{
    if (p->prev) p->prev->next = p->next; else PW.lruHead = p->next;
    if (p->next) p->next->prev = p->prev; else PW.lruTail = p->prev;
    p->prev = p->next = 0;
}

static void PushHead(QuantumPage *p)
{
    p->prev = 0;
    p->next = PW.lruHead;
    if (PW.lruHead) PW.lruHead->prev = p; else PW.lruTail = p;
    PW.lruHead = p;
}

// ---- Pages ---------------------------------------------------------------------------

static int PageIo(uint32_t index, uint8_t *data, int writing)
{
    QuantumHandle *h = quantum.currentHandle;
    int32_t offset = (int32_t)(index * QUANTUM_PAGE_SIZE);
    if (h->seek(PW.tempFile, offset, CAB_SEEK_SET) != offset) return 0;
    int32_t done = writing ? h->write(PW.tempFile, data, QUANTUM_PAGE_SIZE)
                           : h->read(PW.tempFile, data, QUANTUM_PAGE_SIZE);
    return done == QUANTUM_PAGE_SIZE;
}

// The buffer holding window page index, loaded or made if need be; null on
// failure. forWrite marks it dirty.
static QuantumPage *QuantumGetPage(uint32_t index, int forWrite)
{
    QuantumPageSlot *slot = &PW.pageTable[index];
    QuantumPage *p = slot->page;
    if (p) {
        if (p != PW.lruHead) {
            Unlink(p);
            PushHead(p);
        }
        p->dirty |= (uint32_t)forWrite;
        return p;
    }

    QuantumPage *victim = PW.lruTail;
    if (victim == PW.writePage) return 0;
    if (victim->pageNumber != -1) {
        PW.pageTable[victim->pageNumber].page = 0;
        if (victim->dirty) {
            if (!PageIo((uint32_t)victim->pageNumber, victim->data, 1)) return 0;
            PW.pageTable[victim->pageNumber].onDisk = 1;
        }
    }
    Unlink(victim);
    PushHead(victim);
    slot->page = victim;
    if (slot->onDisk) {
        if (!PageIo(index, victim->data, 0)) return 0;
    } else if (!forWrite) {
        return 0; // never written since the reset: nothing to read
    } else {
        // A fresh page: bytes read before they are written come out as
        // zeros, as from the in-memory window, not as an older page's.
        for (uint32_t i = 0; i < QUANTUM_PAGE_SIZE; i++) victim->data[i] = 0;
    }
    victim->dirty = (uint32_t)forWrite;
    victim->pageNumber = (int32_t)index;
    return victim;
}

// Moves output to the next window page; 0 when it cannot be had.
static int NextWritePage(void)
{
    uint32_t next = (uint32_t)PW.writePage->pageNumber + 1;
    if (next == PW.usedPages) next = 0;
    QuantumPage *p = QuantumGetPage(next, 1);
    if (!p) return 0;
    PW.writePage = p;
    quantum.writePtr = p->data;
    PW.pageEnd = p->data + PW.pageBytes;
    return 1;
}

static void PageFailed(void)
{
    quantum.diskError = 1;
    quantum.remaining = 0;
}

// ---- Output operations ---------------------------------------------------------------

void QuantumPagedEmitLiteral(uint8_t b)
{
    quantum.remaining--;
    quantum.position++;
    *quantum.outCursor++ = b;
    *quantum.writePtr++ = b;
    if (quantum.writePtr == PW.pageEnd && !NextWritePage()) PageFailed();
}

void QuantumPagedCopyMatch(uint32_t length, uint32_t offset)
{
    if (quantum.remaining < length) {
        quantum.matchOverrun = 1;
        quantum.remaining = 0;
        return;
    }
    quantum.remaining = (uint16_t)(quantum.remaining - length);
    uint32_t source = (quantum.position - offset) & quantum.windowMask;
    quantum.position += length;
    // The write page becomes the most recently used before any fault.
    if (!QuantumGetPage((uint32_t)PW.writePage->pageNumber, 0)) {
        PageFailed();
        return;
    }
    while (length > 0) {
        uint32_t chunk = (uint32_t)(PW.pageEnd - quantum.writePtr);
        if (chunk > length) chunk = length;
        QuantumPage *src = QuantumGetPage(source / QUANTUM_PAGE_SIZE, 0);
        if (!src) {
            PageFailed();
            return;
        }
        uint32_t at = source % QUANTUM_PAGE_SIZE;
        if (chunk > PW.pageBytes - at) chunk = PW.pageBytes - at;
        length -= chunk;
        source = (source + chunk) & quantum.windowMask;
        // One byte at a time: a source in the write page repeats fresh bytes.
        const uint8_t *from = src->data + at;
        for (uint32_t i = 0; i < chunk; i++) {
            uint8_t b = from[i];
            *quantum.writePtr++ = b;
            *quantum.outCursor++ = b;
        }
        if (quantum.writePtr == PW.pageEnd && !NextWritePage()) {
            PageFailed();
            return;
        }
    }
}

// ---- Setup, reset, teardown ------------------------------------------------------------

void QuantumPagedTeardown(void)
{
    QuantumHandle *h = quantum.currentHandle;
    if (PW.pageTable) h->free(PW.pageTable);
    PW.pageTable = 0;
    while (PW.lruHead) {
        QuantumPage *p = PW.lruHead;
        PW.lruHead = p->next;
        h->free(p);
    }
    PW.lruTail = 0;
    PW.writePage = 0;
    if (PW.tempFile != -1) h->close(PW.tempFile);
    PW.tempFile = -1;
}

void QuantumPagedReset(void)
{
    for (QuantumPage *p = PW.lruHead; p; p = p->next) {
        p->pageNumber = -1;
        p->dirty = 0;
    }
    for (uint32_t i = 0; i < PW.pageCount; i++) {
        PW.pageTable[i].page = 0;
        PW.pageTable[i].onDisk = 0;
    }
    // Forget the old write page first, or it could be refused as the victim.
    PW.writePage = 0;
    PW.writePage = QuantumGetPage(0, 1); // cannot fail: no buffer holds a page
    quantum.writePtr = PW.writePage->data;
    PW.pageEnd = PW.writePage->data + PW.pageBytes;
}

int QuantumPagedSetup(void)
{
    QuantumHandle *h = quantum.currentHandle;
    PW.tempFile = -1;
    PW.pageTable = 0;
    PW.lruHead = PW.lruTail = PW.writePage = 0;
    if (!h->open) return 0;

    // The name reads "*"; the wanted size follows its terminating zero.
    char name[6];
    name[0] = '*';
    name[1] = 0;
    for (int i = 0; i < 4; i++) name[2 + i] = (char)(quantum.windowSize >> (8 * i));
    PW.tempFile = h->open(name, QUANTUM_TEMP_FLAGS, QUANTUM_TEMP_MODE);
    if (PW.tempFile == -1) return 0;

    PW.pageCount = quantum.windowSize / QUANTUM_PAGE_SIZE;
    if (PW.pageCount < QUANTUM_MIN_PAGES) PW.pageCount = QUANTUM_MIN_PAGES;
    PW.usedPages = 1;
    PW.pageBytes = quantum.windowSize;
    if (quantum.windowSize >= QUANTUM_PAGE_SIZE) {
        PW.usedPages = quantum.windowSize / QUANTUM_PAGE_SIZE;
        PW.pageBytes = QUANTUM_PAGE_SIZE;
    }

    PW.pageTable = (QuantumPageSlot *)h->alloc(PW.pageCount * sizeof(QuantumPageSlot));
    if (!PW.pageTable) {
        QuantumPagedTeardown();
        return 0;
    }
    uint32_t buffers = 0;
    while (buffers < PW.pageCount) {
        QuantumPage *p = (QuantumPage *)h->alloc(sizeof(QuantumPage));
        if (!p) break;
        PushHead(p);
        buffers++;
    }
    if (buffers < QUANTUM_MIN_PAGES) {
        QuantumPagedTeardown();
        return 0;
    }
    QuantumPagedReset();
    return 1;
}
