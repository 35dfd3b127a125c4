// The disk-backed window of the Quantum decoder: its records (page buffers,
// the page table and the recently-used list) and the operations that the
// rest of the decoder calls (quantum_paged.cpp).
#ifndef CAB_QUANTUM_PAGED_H
#define CAB_QUANTUM_PAGED_H

#include <stdint.h>

enum {
    QUANTUM_PAGE_SIZE = 4096,
    QUANTUM_MIN_PAGES = 3
};

// One page buffer of the disk-backed window.
struct QuantumPage {
    QuantumPage *prev;
    QuantumPage *next;
    int32_t pageNumber; // window page held, -1 for none
    uint32_t dirty;     // differs from the file's copy, or has none yet
    uint8_t data[QUANTUM_PAGE_SIZE];
};

struct QuantumPageSlot {
    QuantumPage *page;
    uint32_t onDisk; // written to the file since the last reset
};

struct QuantumPagedWindow {
    int tempFile;
    uint32_t pageCount; // windowSize / 4096, at least 3: table size and buffers wanted
    // Windows under 4096 * 3 bytes have fewer real pages than pageCount: the
    // write position cycles through usedPages pages of pageBytes bytes, so
    // that it names the same window bytes as the match sources, which are
    // taken modulo windowSize.
    uint32_t usedPages; // max(1, windowSize / 4096)
    uint32_t pageBytes; // min(4096, windowSize)
    QuantumPageSlot *pageTable;
    QuantumPage *lruHead; // most recently used
    QuantumPage *lruTail;
    QuantumPage *writePage;
    uint8_t *pageEnd; // end of writePage's data in use
};

// Over the decoder's record: setup obtains the file, the table and the
// buffers for quantum.windowSize through the current handle.
int QuantumPagedSetup(void); // 1 on success
void QuantumPagedReset(void);
void QuantumPagedTeardown(void);
void QuantumPagedEmitLiteral(uint8_t b);
void QuantumPagedCopyMatch(uint32_t length, uint32_t offset);

#endif
