// replace_lines FILE SEARCH REPLACEMENT: prints FILE with SEARCH replaced in every line, as the Replace
// command does (lines end at "\n"; the count of changed lines goes to stderr).
#include "ScriptEngine.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: replace_lines FILE SEARCH REPLACEMENT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << '\n';
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.emplace_back(text, start, end - start);
    const bool finalBreak = start == text.size();
    if (!finalBreak)
        lines.emplace_back(text, start);

    const std::size_t changed = engine::ReplaceInLines(lines, argv[2], argv[3]);

    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || finalBreak)
            out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::cerr << changed << " lines changed\n";
    return 0;
}
