// Three-way text merge: folds the server's text (incoming) into a pushed text (local), both
// descended from a stored base. Tokenisation, diff, grouping and tie-breaks match the client's
// merge exactly, so both sides give the same answer for the same three texts. Each side's diff
// matches whole lines first and compares words only inside the lines that changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tb::merge {

inline constexpr std::int64_t merge_budget = 60'000'000;
inline constexpr std::size_t merge_max_tokens = 400'000;
inline constexpr std::int64_t max_diff_edits = 2'000;

struct Hunk {
  std::int64_t a_start, a_end, b_start, b_end;
  bool operator==(const Hunk&) const = default;
};

// Shared work counter; a diff gives up once it is below zero.
struct WorkBudget {
  std::int64_t remaining;
};

// Shortest edit script of a and b; nothing when over the edit cap or the budget.
std::optional<std::vector<Hunk>> diff_sequences(
    std::span<const std::int32_t> a, std::span<const std::int32_t> b, WorkBudget& budget,
    const std::function<bool(std::int32_t)>& is_break = {});

// As diff_sequences, over a[a_start, a_end) and b[b_start, b_end) only, in the sequences' own
// indices; hunks slide only inside the region, but see the elements around it.
std::optional<std::vector<Hunk>> diff_within(
    std::span<const std::int32_t> a, std::span<const std::int32_t> b, const Hunk& region,
    WorkBudget& budget, const std::function<bool(std::int32_t)>& is_break = {});

// Splits text into merge tokens (views into it); joining them gives the text back.
std::vector<std::string_view> merge_tokens(std::string_view text);
bool is_blank_token(std::string_view token);
bool is_boundary_token(std::string_view token);

struct MergeResult {
  std::string text;
  bool conflicted = false;
};

// Nothing when the texts are too long or too different to merge.
std::optional<MergeResult> merge_text(std::string_view base, std::string_view local,
                                      std::string_view incoming, bool local_wins);

}  // namespace tb::merge
