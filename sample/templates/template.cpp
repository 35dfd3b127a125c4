// New C++ file
#include <stdio.h>

int main(void)
{
    return 0;
}
