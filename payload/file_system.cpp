// The destination folder as the extraction's plan and swap see it: the
// Win32 file calls behind FileSystemCalls, the clearing up of what a run
// that died left there, and the room on its volume.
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

// Over an old file, NTFS hands the old file's creation time on to the one
// renamed into its name (its tunnelling of names removed and added within
// seconds); the new file gets its own back, which is its last-write time.
static bool Rename(const char *from, const char *to)
{
    if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return false;
    HANDLE file = OpenExisting(to, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    FILETIME written;
    if (file != INVALID_HANDLE_VALUE) {
        if (GetFileTime(file, 0, 0, &written)) SetFileTime(file, &written, 0, 0);
        CloseHandle(file);
    }
    return true;
}

// A staged file may carry the cabinet's read-only attribute.
static bool Remove(const char *path)
{
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

const FileSystemCalls DestinationFiles = {Look, Held, Rename, Remove};

void RemoveLeftovers(const char *folder)
{
    char pattern[PATH_ROOM];
    WIN32_FIND_DATAA found;
    HANDLE search = JoinPath(pattern, sizeof pattern, folder, "*") ? FindFirstFileA(pattern, &found)
                                                                    : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) return;
    do RemoveLeftover(folder, found.cFileName, &DestinationFiles);
    while (FindNextFileA(search, &found));
    FindClose(search);
}

bool HasRoom(const char *folder, uint64_t bytes)
{
    ULARGE_INTEGER available;
    return GetDiskFreeSpaceExA(folder, &available, 0, 0) && available.QuadPart >= bytes;
}
