#include "LargePages.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/auxv.h>
#include <unistd.h>

bool tunableAsksForHugePages(std::string_view transparentHugePages)
{
    return transparentHugePages.find("[madvise]") != std::string_view::npos;
}

namespace {

std::string transparentHugePagesMode()
{
    std::ifstream in(TransparentHugePagesSetting);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

bool askForHugePagesInEnvironment()
{
    // A setuid program, or one with file capabilities, runs in secure-execution mode, where the C library
    // drops GLIBC_TUNABLES: started again, it would find the tunable unset and start again for ever.
    if (::getauxval(AT_SECURE) != 0)
        return false;
    // Once per process tree, whatever the environment loses on the way: a program this one started again
    // (or any program below it) does not start again.
    if (std::getenv(HugePagesRestartMarker))
        return false;
    const char* const set = std::getenv("GLIBC_TUNABLES");
    std::string tunables = set ? set : "";
    if (tunables.find("glibc.malloc.hugetlb") != std::string::npos)
        return false;
    // Where the tunable would change nothing, a second start would only load the libraries again.
    if (!tunableAsksForHugePages(transparentHugePagesMode()))
        return false;
    tunables += std::string(tunables.empty() ? "" : ":") + "glibc.malloc.hugetlb=1";
    return ::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) == 0
        && ::setenv(HugePagesRestartMarker, "1", 1) == 0;
}

void useHugePagesForLargeBlocks(char** argv)
{
    if (!askForHugePagesInEnvironment())
        return;
    ::execv("/proc/self/exe", argv);
    // Still here: the program goes on without huge pages.
}
