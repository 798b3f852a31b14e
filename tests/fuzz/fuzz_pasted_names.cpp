// libFuzzer target for the pasted-names parser: any bytes, read as the clipboard's text, must give
// files and counts that add up, and never crash. Built with -DVELLISK_FUZZ=ON under clang; run as
//   build-fuzz/tests/fuzz/fuzz_pasted_names -max_total_time=60 tests/fuzz/corpus
#include "PastedNamesCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString fault = pastedNamesFault(text);
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
