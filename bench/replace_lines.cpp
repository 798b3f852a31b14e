// replace_lines FILE SEARCH REPLACEMENT: prints FILE with SEARCH replaced in every line, as the Replace
// command does (lines end at "\n"; the count of changed lines goes to stderr).
#include "EngineReference.h"
#include "ScriptEngine.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool readWhole(const char* path, std::string& text)
{
    std::FILE* in = std::fopen(path, "rb");
    if (!in)
        return false;
    // The size only reserves memory: a file that cannot seek, such as a pipe, is still read by the
    // loop below.
    if (std::fseek(in, 0, SEEK_END) == 0) {
        if (const long size = std::ftell(in); size > 0)
            text.reserve(static_cast<std::size_t>(size));
        std::rewind(in);
    }
    char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        text.append(chunk, n);
    // fread returns 0 at the end and on an error alike; the stream's error flag tells them apart
    // and must be read before fclose.
    const bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: replace_lines FILE SEARCH REPLACEMENT\n", stderr);
        return 2;
    }
    std::string text;
    if (!readWhole(argv[1], text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.emplace_back(text, start, end - start);
    // "a\nb\n" leaves start at 4, the size: two lines and a final break. "a\nb" leaves it at 2, so
    // "b" is added below and printed without a break.
    const bool finalBreak = start == text.size();
    if (!finalBreak)
        lines.emplace_back(text, start);

    const std::size_t changed = engine::ReplaceInLines(lines, argv[2], argv[3]);

    // Static because stdout still uses this buffer at exit, after main's locals are gone.
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::fwrite(lines[i].data(), 1, lines[i].size(), stdout);
        if (i + 1 < lines.size() || finalBreak)
            std::fputc('\n', stdout);
    }
    std::fprintf(stderr, "%zu lines changed\n", changed);
    // Flushing here lets a failed write of the buffered rest give exit status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
