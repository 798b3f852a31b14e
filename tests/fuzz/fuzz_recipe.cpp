// libFuzzer target for the recipe reader: any bytes read as a recipe must give QJsonDocument's verdict on
// the JSON, the same in pieces, and a recipe that reads back as itself, and never crash. Built with
// -DVELLISK_FUZZ=ON under clang; run as
//   build-fuzz/tests/fuzz/fuzz_recipe -max_total_time=60 -dict=tests/fuzz/recipe.dict tests/fuzz/recipe-corpus
#include "RecipeCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString fault = recipecheck::recipeFault(bytes);
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
