// SPDX-License-Identifier: MIT
#include "DecimalTextIndex.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace plexaro {

namespace {

// Entries are grouped by the first five digits of their magnitudes' texts, or all of them when
// fewer: a group is that number, and the numbers of one to five digits that begin with a text of
// at most five digits make up five runs of groups. Distinct values share a group with at most
// 111,110 others, so the part of a group that a longer text picks out is read in well under a
// millisecond. Negative values have groups of their own, after those of the others.
constexpr std::uint32_t kDigits = 5;
constexpr std::uint32_t kGroupsPerSign = 100000;
constexpr std::size_t kGroups = 2 * kGroupsPerSign;
constexpr std::size_t kBlock = 256;
// The build sorts the rows in two passes, by blocks of 2^kFine groups and then by group, so that
// each pass writes to few places at a time; a row and its group within the block share a word.
constexpr unsigned kFine = 7;
constexpr unsigned kRowBits = 32 - kFine;

std::uint32_t Group(std::int32_t value)
{
    const bool negative = value < 0;
    std::uint32_t m = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // Down to the first five digits: m has at most ten.
    if (m >= 1000000000u)
        m /= 100000u;
    else if (m >= 100000000u)
        m /= 10000u;
    else if (m >= 10000000u)
        m /= 1000u;
    else if (m >= 1000000u)
        m /= 100u;
    else if (m >= 100000u)
        m /= 10u;
    return m + (negative ? kGroupsPerSign : 0u);
}

bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool DecimalTextBeginsWith(std::int32_t value, std::string_view text)
{
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const auto size = static_cast<std::size_t>(end - buffer);
    return text.size() <= size && std::memcmp(buffer, text.data(), text.size()) == 0;
}

bool IsDecimalText(std::string_view text, std::int32_t& value)
{
    const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (digits.empty() || !AllDigits(digits) || (digits[0] == '0' && (digits.size() > 1 || digits != text)))
        return false;
    std::int32_t parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

DecimalTextIndex::DecimalTextIndex(std::vector<std::int32_t> values)
    : values_(std::move(values))
{
    const std::size_t n = values_.size();
    if (n > UINT32_MAX)
        throw std::length_error("too many entries");
    // A counting sort by group, stable, so each group's rows stay ascending.
    start_.assign(kGroups + 1, 0);
    for (const std::int32_t v : values_)
        ++start_[Group(v) + 1];
    for (std::size_t g = 0; g < kGroups; ++g)
        start_[g + 1] += start_[g];
    rows_.resize(n);
    if (n >> kRowBits != 0) {
        std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
        for (std::size_t row = 0; row < n; ++row)
            rows_[next[Group(values_[row])]++] = static_cast<std::uint32_t>(row);
    } else {
        // Writing each row straight to its group's place misses the cache at nearly every row;
        // by blocks of groups first, then within each block, each pass keeps its places in cache.
        // The first pass writes into rows_ itself, and each block is sorted through a copy of it.
        constexpr std::size_t kFineGroups = std::size_t(1) << kFine;
        const std::size_t blocks = (kGroups + kFineGroups - 1) / kFineGroups;
        auto blockStart = [&](std::size_t b) { return start_[std::min(kGroups, b * kFineGroups)]; };
        std::vector<std::uint32_t> next(blocks);
        std::size_t largest = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            next[b] = blockStart(b);
            largest = std::max<std::size_t>(largest, blockStart(b + 1) - blockStart(b));
        }
        for (std::size_t row = 0; row < n; ++row) {
            const std::uint32_t g = Group(values_[row]);
            rows_[next[g >> kFine]++] = (g & (kFineGroups - 1)) << kRowBits | static_cast<std::uint32_t>(row);
        }
        std::vector<std::uint32_t> block(largest);
        std::uint32_t place[kFineGroups];
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t from = blockStart(b);
            const std::size_t size = blockStart(b + 1) - from;
            std::copy_n(rows_.begin() + static_cast<std::ptrdiff_t>(from), size, block.begin());
            for (std::size_t j = 0; j < kFineGroups; ++j)
                place[j] = start_[std::min(kGroups, b * kFineGroups + j)];
            for (std::size_t i = 0; i < size; ++i)
                rows_[place[block[i] >> kRowBits]++] = block[i] & ((1u << kRowBits) - 1);
        }
    }
    blockFirst_.assign((kGroups + kBlock - 1) / kBlock, UINT32_MAX);
    for (std::size_t g = 0; g < kGroups; ++g)
        if (start_[g] != start_[g + 1])
            blockFirst_[g / kBlock] = std::min(blockFirst_[g / kBlock], rows_[start_[g]]);
}

DecimalTextIndex::Groups DecimalTextIndex::GroupsOf(std::string_view text) const
{
    Groups groups;
    if (values_.empty())
        return groups;
    if (text.empty()) {
        groups.none = false;
        groups.all = true;
        return groups;
    }
    const bool negative = text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    const std::uint32_t base = negative ? kGroupsPerSign : 0;
    groups.none = false;
    if (digits.empty()) {
        groups.runs[groups.count++] = {base, base + kGroupsPerSign};
        return groups;
    }
    // No text of a magnitude has more than ten digits or begins with 0, except that of 0 itself.
    if (!AllDigits(digits) || digits.size() > 10 || (digits[0] == '0' && (negative || digits.size() > 1))) {
        groups.none = true;
        return groups;
    }
    std::uint32_t head = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(digits.size(), kDigits); ++i)
        head = head * 10 + static_cast<std::uint32_t>(digits[i] - '0');
    if (digits.size() > kDigits || head == 0) {
        groups.runs[groups.count++] = {base + head, base + head + 1};
        groups.filter = digits.size() > kDigits;
        return groups;
    }
    // The numbers of each length from the text's own to five digits that begin with it.
    for (std::uint32_t from = head, to = head + 1; from < kGroupsPerSign; from *= 10, to *= 10)
        groups.runs[groups.count++] = {base + from, base + to};
    return groups;
}

std::size_t DecimalTextIndex::MinFirstRow(std::size_t from, std::size_t to) const
{
    std::uint32_t first = UINT32_MAX;
    auto group = [&](std::size_t g) {
        if (start_[g] != start_[g + 1])
            first = std::min(first, rows_[start_[g]]);
    };
    std::size_t g = from;
    for (; g < to && g % kBlock != 0; ++g)
        group(g);
    for (; g + kBlock <= to; g += kBlock)
        first = std::min(first, blockFirst_[g / kBlock]);
    for (; g < to; ++g)
        group(g);
    return first == UINT32_MAX ? npos : first;
}

std::size_t DecimalTextIndex::Count(std::string_view text) const
{
    const Groups groups = GroupsOf(text);
    if (groups.none)
        return 0;
    if (groups.all)
        return values_.size();
    std::size_t count = 0;
    if (groups.filter) {
        for (std::size_t i = start_[groups.runs[0].from]; i < start_[groups.runs[0].to]; ++i)
            count += DecimalTextBeginsWith(values_[rows_[i]], text);
        return count;
    }
    for (std::size_t r = 0; r < groups.count; ++r)
        count += start_[groups.runs[r].to] - start_[groups.runs[r].from];
    return count;
}

std::size_t DecimalTextIndex::First(std::string_view text) const
{
    const Groups groups = GroupsOf(text);
    if (groups.none)
        return npos;
    if (groups.all)
        return 0;
    if (groups.filter) {
        for (std::size_t i = start_[groups.runs[0].from]; i < start_[groups.runs[0].to]; ++i)
            if (DecimalTextBeginsWith(values_[rows_[i]], text))
                return rows_[i];
        return npos;
    }
    std::size_t first = npos;
    for (std::size_t r = 0; r < groups.count; ++r)
        first = std::min(first, MinFirstRow(groups.runs[r].from, groups.runs[r].to));
    return first;
}

std::size_t DecimalTextIndex::Find(std::int32_t value) const
{
    if (values_.empty())
        return npos;
    const std::size_t g = Group(value);
    for (std::size_t i = start_[g]; i < start_[g + 1]; ++i)
        if (values_[rows_[i]] == value)
            return rows_[i];
    return npos;
}

DecimalTextIndex::Walk DecimalTextIndex::Matches(std::string_view text) const
{
    Walk walk;
    walk.index_ = this;
    const Groups groups = GroupsOf(text);
    if (groups.none)
        return walk;
    if (groups.all) {
        walk.everything_ = true;
        return walk;
    }
    for (std::size_t r = 0; r < groups.count; ++r)
        for (std::size_t g = groups.runs[r].from; g < groups.runs[r].to; ++g)
            if (start_[g] != start_[g + 1])
                walk.heap_.push_back({rows_[start_[g]], start_[g], start_[g + 1]});
    walk.filtered_ = groups.filter;
    walk.text_.assign(text.begin(), text.end());
    // The heap puts the least next row on top.
    std::make_heap(walk.heap_.begin(), walk.heap_.end(),
                   [](const Walk::Cursor& a, const Walk::Cursor& b) { return a.row > b.row; });
    return walk;
}

DecimalTextIndex::Walk DecimalTextIndex::Equal(std::int32_t value) const
{
    Walk walk;
    walk.index_ = this;
    if (values_.empty())
        return walk;
    const std::size_t g = Group(value);
    if (start_[g] != start_[g + 1])
        walk.heap_.push_back({rows_[start_[g]], start_[g], start_[g + 1]});
    walk.filtered_ = true;
    walk.byValue_ = true;
    walk.value_ = value;
    return walk;
}

std::size_t DecimalTextIndex::Walk::Next()
{
    if (everything_)
        return all_ < index_->values_.size() ? all_++ : npos;
    if (heap_.empty())
        return npos;
    const std::vector<std::uint32_t>& rows = index_->rows_;
    if (filtered_) {
        // One group, read in order.
        Cursor& cursor = heap_.front();
        const std::string_view text(text_.data(), text_.size());
        while (cursor.at < cursor.end) {
            const std::uint32_t row = rows[cursor.at++];
            const std::int32_t v = index_->values_[row];
            if (byValue_ ? v == value_ : DecimalTextBeginsWith(v, text))
                return row;
        }
        return npos;
    }
    auto later = [](const Cursor& a, const Cursor& b) { return a.row > b.row; };
    std::pop_heap(heap_.begin(), heap_.end(), later);
    Cursor& cursor = heap_.back();
    const std::uint32_t row = cursor.row;
    if (++cursor.at < cursor.end) {
        cursor.row = rows[cursor.at];
        std::push_heap(heap_.begin(), heap_.end(), later);
    } else {
        heap_.pop_back();
    }
    return row;
}

} // namespace plexaro
