// SPDX-License-Identifier: MIT
// Any bytes as "Graph.txt": the reader gives the numbers a plain tokeniser finds, or fails with code
// 106 at the first token that is not integer text, and never crashes, hangs or grows without bound.
#include "Errors.h"
#include "GraphTextFile.h"
#include "IntegerText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what, std::size_t index)
{
    std::fprintf(stderr, "%s at number %zu\n", what, index);
    std::abort();
}

// Separators are the bytes up to the blank, byte 26 ends the data, a text is cut after 32 bytes.
// nullopt stands for a text that is not integer text.
std::vector<std::optional<std::int32_t>> Tokens(const std::string& bytes)
{
    std::vector<std::optional<std::int32_t>> out;
    std::size_t i = 0;
    for (;;) {
        while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) <= 32 && bytes[i] != 26)
            ++i;
        if (i == bytes.size() || bytes[i] == 26)
            return out;
        std::size_t j = i;
        while (j < bytes.size() && j - i < 32 && static_cast<unsigned char>(bytes[j]) > 32)
            ++j;
        std::int32_t v = 0;
        if (plexaro::TryStrToInt(std::string_view(bytes).substr(i, j - i), v))
            out.emplace_back(v);
        else
            out.emplace_back(std::nullopt);
        i = j;
    }
}

int MemoryFile()
{
    static const int fd = memfd_create("Graph.txt", 0);
    if (fd < 0)
        std::abort();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes;
    // A first byte ending in two set bits puts the rest near the end of the reader's first block,
    // so that texts also straddle a refill and both of its paths meet every kind of input.
    if (size > 0 && (data[0] & 3) == 3)
        bytes.assign(plexaro::GraphTextReader::kBufferSize - 40 + data[0] / 2 % 64, ' ');
    bytes.append(reinterpret_cast<const char*>(data), size);

    const int fd = MemoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    const auto expected = Tokens(bytes);

    plexaro::GraphTextReader reader("/proc/self/fd/" + std::to_string(fd));
    for (std::size_t k = 0; k <= expected.size(); ++k) {
        try {
            const std::int32_t v = reader.NextNumber();
            if (k == expected.size()) {
                if (v != 0 || reader.NextNumber() != 0)
                    Fail("a number after the end of the data", k);
            } else if (!expected[k] || v != *expected[k]) {
                Fail("a number the tokeniser does not give", k);
            }
        } catch (const plexaro::EInOutError& e) {
            if (k == expected.size() || expected[k] || e.ErrorCode != 106
                || std::string(e.what()) != "Invalid numeric input")
                Fail("a failure where none is due, or not code 106", k);
            return 0;
        }
    }
    reader.Finish();
    return 0;
}
