// SPDX-License-Identifier: MIT
#pragma once
// A list of values searched by the beginnings of their decimal texts, as a combo box completes and
// looks up what is typed, without writing the texts: a list of twelve million weights answers a
// typed key in microseconds.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plexaro {

// True when the decimal text of the value begins with the text; every text begins with the empty one.
bool DecimalTextBeginsWith(std::int32_t value, std::string_view text);

// The value whose decimal text the text is, exactly: no sign but a minus, no leading zero, no blank.
bool IsDecimalText(std::string_view text, std::int32_t& value);

// The entries of a list of values, in their order, found by the decimal texts they would be shown as.
// The entries are grouped by the first digits of their texts, and each group keeps its entries in
// list order: a text of up to that many digits is then a few runs of whole groups, a longer one a
// part of a single group.
class DecimalTextIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    DecimalTextIndex() = default;
    explicit DecimalTextIndex(std::vector<std::int32_t> values);

    const std::vector<std::int32_t>& Values() const { return values_; }
    std::size_t Size() const { return values_.size(); }

    // How many entries have texts that begin with the text.
    std::size_t Count(std::string_view text) const;
    // The first entry, in list order, whose text begins with the text; npos when there is none.
    std::size_t First(std::string_view text) const;
    // The first entry whose value is the value; npos when there is none.
    std::size_t Find(std::int32_t value) const;

    // The entries whose texts begin with a text, or whose value is a value, in list order.
    class Walk {
    public:
        // The next entry; npos after the last.
        std::size_t Next();

    private:
        friend class DecimalTextIndex;
        struct Cursor {
            std::uint32_t row;
            std::uint32_t at;
            std::uint32_t end;
        };
        const DecimalTextIndex* index_ = nullptr;
        // Every entry, from `all_` on, when the text is empty.
        bool everything_ = false;
        std::size_t all_ = 0;
        // Otherwise the groups' cursors, merged by a heap on their next rows; a single group's
        // entries are filtered by the text or the value.
        std::vector<Cursor> heap_;
        bool filtered_ = false;
        bool byValue_ = false;
        std::int32_t value_ = 0;
        std::vector<char> text_;
    };
    Walk Matches(std::string_view text) const;
    Walk Equal(std::int32_t value) const;

private:
    struct Run {
        std::uint32_t from;
        std::uint32_t to;
    };
    struct Groups {
        // No entry can match.
        bool none = true;
        // Every entry matches.
        bool all = false;
        // The runs of groups [from, to) that hold the matches; with `filter`, only some of the
        // entries of the one group.
        Run runs[5] = {};
        std::size_t count = 0;
        bool filter = false;
    };
    Groups GroupsOf(std::string_view text) const;
    std::size_t MinFirstRow(std::size_t from, std::size_t to) const;

    std::vector<std::int32_t> values_;
    // The entries' rows, group after group, each group's rows ascending.
    std::vector<std::uint32_t> rows_;
    // Where each group begins in rows_, and one past the last.
    std::vector<std::uint32_t> start_;
    // The least first row of each block of groups, for the first match of a run of groups.
    std::vector<std::uint32_t> blockFirst_;
};

} // namespace plexaro
