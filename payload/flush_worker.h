// The staged files' flushes and closes on a second thread (Windows), so
// that the disk writes each file's bytes while the next ones are decoded:
// in one thread the flush, the disk's own time, cannot overlap the
// decoding. The worker only flushes and closes the descriptors handed to
// it; the extraction's thread stays the only one that touches a window,
// the setup record or the engine. At most FLUSH_QUEUE files are handed over
// and not yet closed, whatever the number of files.
#ifndef PAYLOAD_FLUSH_WORKER_H
#define PAYLOAD_FLUSH_WORKER_H

#define FLUSH_QUEUE 4

// Starts the worker for one extraction. Without it (no thread can be made)
// each file is flushed and closed by the call that hands it over.
void StartFlushing(void);

// Flushes the data of the written file `descriptor` to the disk and closes
// it; waits while FLUSH_QUEUE files are outstanding.
void FlushAndClose(int descriptor);

// Waits until every file handed over is flushed and closed, and ends the
// worker: true when every flush succeeded.
bool FinishFlushing(void);

#endif
