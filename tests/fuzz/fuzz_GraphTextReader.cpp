// SPDX-License-Identifier: MIT
// Any bytes as "Graph.txt": the reader gives the numbers a plain tokeniser finds, or fails with code
// 106 at the first token that is not integer text, and never crashes, hangs or grows without bound.
// Many numbers at once are the numbers one at a time, with the same failure and the same reads.
#include "Errors.h"
#include "GraphTextFile.h"
#include "IntegerText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// read(2) of at most g_chunk bytes (0: as asked), every call recorded.
std::size_t g_chunk = 0;
std::vector<std::pair<std::size_t, ssize_t>> g_calls;

ssize_t RecordedRead(int fd, void* data, size_t size)
{
    const ssize_t got = ::read(fd, data, g_chunk && size > g_chunk ? g_chunk : size);
    g_calls.emplace_back(size, got);
    return got;
}

struct RecordedFiles : plexaro::FileSystem {
    ssize_t Read(int fd, void* data, std::size_t size) const override { return RecordedRead(fd, data, size); }
};

struct Outcome {
    std::vector<std::int32_t> numbers;
    int error = 0;
    std::vector<std::pair<std::size_t, ssize_t>> calls;
    std::vector<std::size_t> callsByBand; // the reads made by the end of each band of numbers
    bool operator==(const Outcome& o) const
    {
        return numbers == o.numbers && error == o.error && calls == o.calls && callsByBand == o.callsByBand;
    }
};

// `count` numbers through `take`, then a few more one at a time, each part with its reads.
std::vector<Outcome> Read(const std::string& path, std::size_t count,
                          const std::function<void(plexaro::GraphTextReader&, std::size_t, Outcome&)>& take)
{
    std::vector<Outcome> o(2);
    const RecordedFiles files;
    g_calls.clear();
    plexaro::GraphTextReader reader(path, files);
    try {
        take(reader, count, o[0]);
    } catch (const plexaro::EInOutError& e) {
        o[0].error = e.ErrorCode;
    }
    o[0].calls.swap(g_calls);
    try {
        for (int i = 0; i < 3; ++i)
            o[1].numbers.push_back(reader.NextNumber());
    } catch (const plexaro::EInOutError& e) {
        o[1].error = e.ErrorCode;
    }
    o[1].calls.swap(g_calls);
    reader.Finish();
    return o;
}

void Backwards(std::size_t count, const std::function<void(std::size_t)>& job)
{
    for (std::size_t i = count; i-- > 0;)
        job(i);
}

// The fuzzed bytes decide the size of the reads, of the bands asked for at once and whether the parts
// run backwards and how many numbers are asked for; a plain stretch before them puts them at the end
// of text parsed in parts.
void CompareManyAtOnce(const std::uint8_t* data, std::size_t size, const std::string& path, std::size_t length,
                       std::size_t numbers)
{
    const std::uint8_t a = size > 1 ? data[1] : 0;
    const std::uint8_t b = size > 2 ? data[2] : 0;
    const std::uint8_t c = size > 3 ? data[3] : 0;
    g_chunk = a % 4 == 0 ? 0 : a % 4 == 1 ? 1 + a / 4 : std::size_t{4096} * (a / 4 + 1) + a;
    // Reads of a few bytes over a long text would take most of the fuzzer's time.
    if (g_chunk && g_chunk < 4096 && length > 4096)
        g_chunk += 4096;
    const std::size_t band = b % 2 ? numbers + 1 : 1 + std::size_t{b} * b * 37;
    const plexaro::JobRunner run = b % 4 < 2 ? plexaro::JobRunner() : plexaro::JobRunner(Backwards);
    const std::size_t count = c % 2 ? numbers + 2 : numbers * c / 256;
    const auto one = Read(path, count, [&](plexaro::GraphTextReader& r, std::size_t n, Outcome& o) {
        for (std::size_t i = 0; i < n; ++i) {
            o.numbers.push_back(r.NextNumber());
            if ((i + 1) % band == 0 || i + 1 == n)
                o.callsByBand.push_back(g_calls.size());
        }
    });
    const auto many = Read(path, count, [&](plexaro::GraphTextReader& r, std::size_t n, Outcome& o) {
        std::vector<std::int32_t> out(std::min(band, n));
        for (std::size_t done = 0; done < n;) {
            const std::size_t asked = std::min(band, n - done);
            std::size_t delivered = 0;
            try {
                r.ReadNumbers(out.data(), asked, delivered, run);
            } catch (...) {
                if (delivered >= asked)
                    Fail("a failure after every number asked for", done + delivered);
                o.numbers.insert(o.numbers.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(delivered));
                throw;
            }
            if (delivered != asked)
                Fail("fewer numbers than asked for", done + delivered);
            o.numbers.insert(o.numbers.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(asked));
            o.callsByBand.push_back(g_calls.size());
            done += asked;
        }
    });
    if (!(one[0] == many[0]))
        Fail("many at once not the numbers, failure or reads one at a time", many[0].numbers.size());
    if (!(one[1] == many[1]))
        Fail("not going on where one at a time stands", many[0].numbers.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes;
    // A first byte ending in two set bits puts the rest near the end of the reader's first block,
    // so that texts also straddle a refill and both of its paths meet every kind of input.
    if (size > 0 && (data[0] & 3) == 3)
        bytes.assign(plexaro::GraphTextReader::kBufferSize - 40 + data[0] / 2 % 64, ' ');
    // One with bit 2 set puts plain numbers first, so many at once are parsed in parts.
    if (size > 0 && (data[0] & 7) == 4) {
        for (int i = 0; i < 60000; ++i)
            bytes += std::to_string(i % 1000 - 500) + (i % 97 ? " " : " \r\n");
    }
    bytes.append(reinterpret_cast<const char*>(data), size);

    const int fd = MemoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    const auto expected = Tokens(bytes);

    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CompareManyAtOnce(data, size, path, bytes.size(), expected.size());
    plexaro::GraphTextReader reader(path);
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
