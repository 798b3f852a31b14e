// Blocks of a megabyte or more ask the system for huge pages.
//
// Such blocks are the output area's text and its undo records: the editor component allocates them and
// writes them from end to end at once. Touched 4 KiB page by 4 KiB page for the first time, a hundred
// megabytes cost more in a virtual machine than the copy they serve (see newBuffer in the file layer,
// which does the same for the program's own buffers). Everything else allocates as before, and freeing
// stays with the standard operator delete, which calls free(); the standard operator new[] and the
// nothrow forms call this one.
//
// Compiled into each program that shows the output area. Left out under AddressSanitizer, which brings
// its own operator new.

#include "TextBytes.h"

#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)

namespace {

constexpr std::size_t LargeBlock = std::size_t{1} << 20;

} // namespace

void* operator new(std::size_t size)
{
    const std::size_t bytes = size == 0 ? 1 : size;
    for (;;) {
        if (void* block = std::malloc(bytes)) {
            if (bytes >= LargeBlock)
                scriptfile::detail::adviseHugePages(static_cast<char*>(block), qsizetype(bytes));
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

#endif
