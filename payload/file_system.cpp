// The destination folder as the extraction's plan and swap see it: the
// Win32 file calls behind FileSystemCalls, the recovery of what a run that
// died left there, and the room on its volume.
#include "extract_internal.h"

#include "paths.h"
#include "staging.h"

static int Look(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PLACE_FREE;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PLACE_FOLDER;
    return attributes & FILE_ATTRIBUTE_READONLY ? PLACE_READ_ONLY_FILE : PLACE_FILE;
}

static HANDLE OpenExisting(const char *path, DWORD access)
{
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, OPEN_EXISTING, 0, 0);
}

// Opened as the swap will need it, to be written and replaced: a file
// another program holds open without sharing both, or has loaded, refuses.
static bool Held(const char *path)
{
    HANDLE file = OpenExisting(path, GENERIC_WRITE | DELETE);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    return false;
}

// Never over another file. The file keeps its own creation time, which
// NTFS would otherwise take from the file that left the name `to` a moment
// before (its tunnelling of names removed and added within seconds): the
// handle, opened for the attributes alone, shares everything and follows
// the file to its new name.
static bool Rename(const char *from, const char *to)
{
    HANDLE file = OpenExisting(from, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME created;
    bool renamed = GetFileTime(file, &created, 0, 0) && MoveFileExA(from, to, 0);
    if (renamed) SetFileTime(file, &created, 0, 0);
    CloseHandle(file);
    return renamed;
}

// A staged file may carry the cabinet's read-only attribute: only a
// deletion refused is tried again without it.
static bool Remove(const char *path)
{
    if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path);
}

const FileSystemCalls DestinationFiles = {Look, Held, Rename, Remove};

bool RecoverLeftovers(const char *folder)
{
    char pattern[PATH_ROOM];
    WIN32_FIND_DATAA found;
    HANDLE search = JoinPath(pattern, sizeof pattern, folder, "*") ? FindFirstFileA(pattern, &found)
                                                                    : INVALID_HANDLE_VALUE;
    bool recovered = true;
    if (search == INVALID_HANDLE_VALUE) return recovered;
    do recovered &= RecoverLeftover(folder, found.cFileName, &DestinationFiles);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return recovered;
}

bool HasRoom(const char *folder, uint64_t bytes)
{
    ULARGE_INTEGER available;
    return GetDiskFreeSpaceExA(folder, &available, 0, 0) && available.QuadPart >= bytes;
}
