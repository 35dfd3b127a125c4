// Names and paths of the extraction, held in fixed buffers: which cabinet
// entry names may become files, and the bounded joins and splits.
#ifndef PAYLOAD_PATHS_H
#define PAYLOAD_PATHS_H

// True for a plain file name that stays inside the folder it is joined to
// and keeps its name there: not empty, no folder separator ('\\' or '/'),
// no drive, device or stream prefix (':'), no trailing dot or space (which
// Windows drops, so "." and ".." and other names of dots and spaces go too),
// and not a reserved device name in any letter case, with or without an
// extension and with spaces before it: CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// and COM and LPT followed by a superscript 1, 2 or 3 (code page 1252 bytes
// B9, B2, B3). Such names open a device wherever they are joined.
bool IsPlainEntryName(const char *name);

// out = folder followed by name, in a buffer of `size` bytes; false (and
// out empty) when the result would not fit.
bool JoinPath(char *out, int size, const char *folder, const char *name);

// The setup's path buffers, the terminating zero included.
#define PATH_ROOM 260

// The extraction's own names for a file in the destination folder, a
// product file's name followed by a suffix:
// - STAGED_SUFFIX: its new copy, written there whole before the swap;
// - SET_ASIDE_SUFFIX: its old copy, moved aside by the swap just before the
//   new one takes the name, and removed once every new file is in place.
// No product file's name ends in either, in any letter case (as Windows
// compares names): the builder refuses such names, and every such file a
// run finds is what a run that died left. That run died between the two
// renames of a file where NAME is missing and NAME.setup-old is there: the
// old copy goes back to its name; then every file ending in either suffix
// is removed, before anything else is done.
#define STAGED_SUFFIX ".setup-new"
#define SET_ASIDE_SUFFIX ".setup-old"
#define STAGING_ROOM 10 // the characters either suffix adds to a name

// True for a name that ends in `suffix` in any letter case (ASCII letters
// folded, every other byte equal).
bool HasSuffix(const char *name, const char *suffix);

// True for a name that ends in STAGED_SUFFIX or SET_ASIDE_SUFFIX.
bool IsExtractionName(const char *name);

// Whether folder + name, and so its staged name, fits PATH_ROOM.
bool FitsWithStaging(const char *folder, const char *name);

// Splits an archive path at its last backslash: folder gets everything up
// to and including it (empty without one), name everything behind it. Each
// buffer holds `size` bytes; false when either part would not fit.
bool SplitArchivePath(const char *path, char *folder, char *name, int size);

#endif
