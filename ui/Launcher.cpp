// The command `vellisk`: starts the program proper, vellisk-window, with the environment that gets its
// large blocks huge pages (see LargePages.h). Started through this small program, which loads only the C
// and C++ run-time libraries, the window's program loads its own (Qt, the editor component) once; started
// directly, it would start itself again for the same environment and load them twice.
//
// vellisk-window is beside this program in a build, and in VELLISK_WINDOW_FROM_BIN (relative to this
// program's folder unless absolute) once installed. The arguments go to it unchanged, its name included.

#include "LargePages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// The folder this program runs from, or nothing when /proc cannot tell.
std::string folderOfThisProgram()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string program(path, std::size_t(length));
    return program.substr(0, program.rfind('/'));
}

std::string installedWindowProgram(const std::string& folder)
{
    const std::string fromBin = VELLISK_WINDOW_FROM_BIN;
    return fromBin.front() == '/' ? fromBin : folder + '/' + fromBin;
}

} // namespace

int main(int, char** argv)
{
    askForHugePagesInEnvironment();
    const std::string folder = folderOfThisProgram();
    const std::string places[] = {folder + "/vellisk-window", installedWindowProgram(folder)};
    int failure = ENOENT;
    for (const std::string& program : places) {
        ::execv(program.c_str(), argv);
        if (errno != ENOENT)
            failure = errno;
    }
    std::fprintf(stderr, "vellisk: cannot start %s: %s\n", places[1].c_str(), std::strerror(failure));
    return 127;
}
