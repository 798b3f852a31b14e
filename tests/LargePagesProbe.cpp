// A program that starts as Vellisk's main() does, asking for huge pages, and tells how often it started.
//
//   largepages_probe COUNTFILE [lose-tunables]
//
// Each start adds a line to COUNTFILE; past ten starts it gives up with exit status 3. With lose-tunables
// each start drops GLIBC_TUNABLES first, as a secure-execution start does. At the end it prints the number
// of starts, whether it ran in secure-execution mode, and GLIBC_TUNABLES ("-" when unset or empty).

#include "LargePages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/auxv.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    int starts = 1;
    {
        std::ifstream in(argv[1]);
        for (std::string line; std::getline(in, line);)
            ++starts;
    }
    std::ofstream(argv[1], std::ios::app) << "started\n";
    if (starts > 10) {
        std::printf("endless\n");
        return 3;
    }
    if (argc > 2 && std::strcmp(argv[2], "lose-tunables") == 0)
        ::unsetenv("GLIBC_TUNABLES");
    useHugePagesForLargeBlocks(argv);
    const char* const tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("%d %d %s\n", starts, int(::getauxval(AT_SECURE)), tunables && *tunables ? tunables : "-");
    return 0;
}
