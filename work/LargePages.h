#pragma once

// Large blocks on huge pages, for the programs that opt in.
//
// The output area's text and its undo records, the buffers of Load and Save and of Create's script are
// blocks of many megabytes, written from end to end at once. Touched 4 KiB page by 4 KiB page for the first
// time, a hundred megabytes cost more in a virtual machine than the copy they serve. The C library's
// malloc asks the system for huge pages for such blocks when its tunable glibc.malloc.hugetlb is 1; it reads
// it only as the process starts.

#include <string_view>

// The kernel's setting of transparent huge pages: "always [madvise] never", the one in use bracketed.
inline constexpr char TransparentHugePagesSetting[] = "/sys/kernel/mm/transparent_hugepage/enabled";

// Whether the tunable gets large blocks huge pages under `transparentHugePages` (the setting's text): the C
// library then asks for them with madvise(), which only the "madvise" mode waits for. Under "always" every
// large block gets them anyway, under "never" (or without the setting) none does, and the C library leaves
// the tunable unused.
bool tunableAsksForHugePages(std::string_view transparentHugePages);

// Set in the environment of the program started again, and so of every program below it: none of them
// starts again.
inline constexpr char HugePagesRestartMarker[] = "VELLISK_HUGE_PAGES_RESTARTED";

// Sets that tunable, and HugePagesRestartMarker, in this process's environment for the program it is to
// start next, unless GLIBC_TUNABLES names it already, the marker is set already, this process runs in
// secure-execution mode, or the tunable would change nothing (see useHugePagesForLargeBlocks). False when
// it set nothing.
bool askForHugePagesInEnvironment();

// Starts the program again, once, with that tunable set, unless GLIBC_TUNABLES names it already (so a
// user's own choice stands), the program was started again already (HugePagesRestartMarker), it runs in
// secure-execution mode (setuid, file capabilities), where the C library ignores the tunable, or the
// tunable would change nothing (see tunableAsksForHugePages). Call it first thing in main(); when the
// program cannot be started again, it goes on as it is.
void useHugePagesForLargeBlocks(char** argv);
