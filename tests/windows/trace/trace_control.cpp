// The counter-check of the planting test: loads each named library the
// ordinary way (LoadLibraryA with the bare name, the system's default
// search) and prints where it came from, "NAME PATH", or "NAME -" when it
// could not be loaded. Run from the folder where the trace library was
// planted, it shows which names the system takes from a program's folder
// at all, and that the planted library leaves its trace.
#include <windows.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        char name[MAX_PATH], path[MAX_PATH];
        wsprintfA(name, "%s.dll", argv[i]);
        UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        HMODULE module = LoadLibraryA(name);
        SetErrorMode(previous);
        if (module && GetModuleFileNameA(module, path, MAX_PATH))
            printf("%s %s\n", argv[i], path);
        else
            printf("%s -\n", argv[i]);
    }
    return 0;
}
