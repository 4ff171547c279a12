/*
 * Merges two edited texts against their common base, token by token. merge_text cuts the texts
 * into tokens, gives equal tokens equal ids, diffs the base against each side by lines and then by
 * words, and gathers overlapping or close edits into groups. A group that one side changed takes
 * that side's text; one that both changed differently is a conflict, unless both inserted
 * paragraphs at the same place. Tokens are views into the caller's strings. Both diffs draw on one
 * WorkBudget, and when a diff gives up the result is empty and the caller must choose a text.
 */
#include "merge/text_merge.hpp"

#include <algorithm>
#include <unordered_map>

#include "util/text.hpp"

namespace tb::merge {
namespace detail {

// Runs of these characters form one token. Other characters, Chinese ones among them, stand alone,
// so text without spaces still merges character by character.
bool is_word(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         (c >= 0xc0 && c <= 0x24f) || (c >= 0x370 && c <= 0x3ff) || (c >= 0x400 && c <= 0x4ff);
}

// White space that runs together; carriage return and line feed are line breaks instead.
bool is_run_space(char32_t c) {
  return c != '\r' && c != '\n' && text::is_space(c);
}

using Seq = std::span<const std::int32_t>;

struct Step {
  std::int64_t x, y;
  bool insertion;
};

// Rebuilds the edit path from its end, then turns it into hunks in reading order. Turning 1 2 into
// 2 3, the walk from (2, 2) finds an insertion at (2, 1), then a deletion at (0, 0). That gives
// two hunks, a[0, 1) deleted and b[1, 2) inserted at a's end, with the shared 2 between them.
std::vector<Hunk> trace_back(const std::vector<std::vector<std::int64_t>>& rounds, std::int64_t pa,
                             std::int64_t pb, std::int64_t n, std::int64_t m) {
  std::vector<Step> steps;
  std::int64_t x = n;
  std::int64_t y = m;
  for (std::int64_t d = static_cast<std::int64_t>(rounds.size()) - 1; d > 0; --d) {
    const auto& prev = rounds[static_cast<std::size_t>(d - 1)];
    auto at = [&](std::int64_t k) { return prev[static_cast<std::size_t>(k + d - 1)]; };
    std::int64_t k = x - y;
    // This must be the same choice, ties included, as in myers; otherwise the walk leaves the
    // recorded path.
    bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    std::int64_t prev_k = down ? k + 1 : k - 1;
    std::int64_t px = at(prev_k);
    std::int64_t py = px - prev_k;
    steps.push_back({px, py, down});
    x = px;
    y = py;
  }
  std::vector<Hunk> hunks;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    std::int64_t as = pa + it->x;
    std::int64_t bs = pb + it->y;
    // Edits with no matched token between them join, so a replacement becomes one hunk with both
    // ranges filled.
    if (!hunks.empty() && hunks.back().a_end == as && hunks.back().b_end == bs) {
      if (it->insertion) {
        ++hunks.back().b_end;
      } else {
        ++hunks.back().a_end;
      }
    } else {
      hunks.push_back({as, it->insertion ? as : as + 1, bs, it->insertion ? bs + 1 : bs});
    }
  }
  return hunks;
}

// Myers' greedy search: round d stores in v[k] the furthest x reached with d edits on diagonal k =
// x - y. diff_within has trimmed the equal ends and calls this only with n and m above zero. Gives
// up with nullopt when the rounds reach the cap or the budget runs out.
std::optional<std::vector<Hunk>> myers(Seq a, Seq b, std::int64_t pa, std::int64_t pb,
                                       std::int64_t n, std::int64_t m, WorkBudget& budget) {
  const std::int64_t cap = std::min(n + m, max_diff_edits);
  const std::int64_t offset = cap + 1;
  std::vector<std::int64_t> v(static_cast<std::size_t>(2 * cap + 3), 0);
  auto vat = [&](std::int64_t k) -> std::int64_t& {
    return v[static_cast<std::size_t>(offset + k)];
  };
  // rounds[d] holds v[-d..d] as it stood after round d, for the trace back.
  std::vector<std::vector<std::int64_t>> rounds;
  auto snapshot = [&](std::int64_t d) {
    rounds.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
  };
  for (std::int64_t d = 0; d <= cap; ++d) {
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x =
          (k == -d || (k != d && vat(k - 1) < vat(k + 1))) ? vat(k + 1) : vat(k - 1) + 1;
      std::int64_t y = x - k;
      const std::int64_t start = x;
      while (x < n && y < m &&
             a[static_cast<std::size_t>(pa + x)] == b[static_cast<std::size_t>(pb + y)]) {
        ++x;
        ++y;
      }
      vat(k) = x;
      // Each diagonal costs one plus its matched tokens. The total is checked only after a full
      // round, so a round that overspends but reaches the end still succeeds.
      budget.remaining -= x - start + 1;
      if (x >= n && y >= m) {
        // trace_back never reads the values of this last snapshot; it is needed because the number
        // of rounds gives d.
        snapshot(d);
        return trace_back(rounds, pa, pb, n, m);
      }
    }
    snapshot(d);
    if (budget.remaining < 0) return std::nullopt;
  }
  return std::nullopt;
}

// Slides each pure deletion (in a) and pure insertion (in b) to its best-scoring place in the
// region.
void slide_hunks(std::vector<Hunk>& hunks, Seq a, Seq b, const Hunk& region,
                 const std::function<bool(std::int32_t)>& is_break) {
  auto brk = [&](std::int32_t e) { return is_break ? is_break(e) : false; };
  for (std::size_t i = 0; i < hunks.size(); ++i) {
    Hunk& h = hunks[i];
    const bool in_a = h.b_start == h.b_end;
    if (!in_a && h.a_start != h.a_end) continue;
    Seq u = in_a ? a : b;
    auto at = [&](std::int64_t j) { return u[static_cast<std::size_t>(j)]; };
    const std::int64_t d = in_a ? h.a_start : h.b_start;
    const std::int64_t f = in_a ? h.a_end : h.b_end;
    const std::int64_t prev_end = i > 0 ? (in_a ? hunks[i - 1].a_end : hunks[i - 1].b_end)
                                        : (in_a ? region.a_start : region.b_start);
    const std::int64_t next_start = i + 1 < hunks.size()
                                        ? (in_a ? hunks[i + 1].a_start : hunks[i + 1].b_start)
                                        : (in_a ? region.a_end : region.b_end);
    // A range can move back one token when the token before it equals its last one, and forward
    // when its first equals the one after it; the resulting text is the same.
    std::int64_t back = 0;
    while (d - back - 1 >= prev_end && at(d - back - 1) == at(f - back - 1)) ++back;
    std::int64_t fwd = 0;
    while (f + fwd < next_start && at(d + fwd) == at(f + fwd)) ++fwd;
    if (back == 0 && fwd == 0) continue;
    std::int64_t best = -back;
    int best_score = -1;
    for (std::int64_t o = -back; o <= fwd; ++o) {
      const std::int64_t start = d + o;
      // A start after a line break counts 2 and an end on one counts 1. A line X inserted between
      // lines A and B can be read as break-X or X-break: the first scores 0, the second 2 + 1 = 3
      // and wins. When is_break is empty the leftmost place wins.
      int score = (start == 0 || brk(at(start - 1)) ? 2 : 0) + (brk(at(f + o - 1)) ? 1 : 0);
      // Strictly greater: ties keep the leftmost placement.
      if (score > best_score) {
        best_score = score;
        best = o;
      }
    }
    // The tokens passed over are equal in both texts, so the empty range in the other text moves
    // by the same amount.
    h.a_start += best;
    h.a_end += best;
    h.b_start += best;
    h.b_end += best;
  }
}

enum class Side { local, incoming };

struct SideHunk {
  Hunk h;
  Side side;
};

struct Group {
  std::int64_t start, end;
  std::vector<SideHunk> hunks;
};

using Tokens = std::vector<std::string_view>;

// Running counts over the base, so a stretch [x, y) is judged by two subtractions; x must not
// exceed y. Two non-blank tokens, or one sentence or line end, keep edits apart.
struct FarApart {
  std::vector<std::int64_t> non_blank, boundary;
  explicit FarApart(const Tokens& base)
      : non_blank(base.size() + 1, 0), boundary(base.size() + 1, 0) {
    for (std::size_t j = 0; j < base.size(); ++j) {
      non_blank[j + 1] = non_blank[j] + (is_blank_token(base[j]) ? 0 : 1);
      boundary[j + 1] = boundary[j] + (is_boundary_token(base[j]) ? 1 : 0);
    }
  }
  bool operator()(std::int64_t x, std::int64_t y) const {
    auto ux = static_cast<std::size_t>(x);
    auto uy = static_cast<std::size_t>(y);
    return non_blank[uy] - non_blank[ux] >= 2 || boundary[uy] - boundary[ux] >= 1;
  }
};

// Edits that touch or overlap form one group, and so do edits of different sides with too little
// base text between them. For base "red car", local "blue car" and incoming "red bus", only a
// space separates the edits; they become one conflict instead of "blue bus", which neither side
// wrote.
std::vector<Group> group_hunks(const std::vector<Hunk>& local, const std::vector<Hunk>& incoming,
                               const FarApart& far_apart) {
  std::vector<SideHunk> all;
  all.reserve(local.size() + incoming.size());
  for (const auto& h : local) all.push_back({h, Side::local});
  for (const auto& h : incoming) all.push_back({h, Side::incoming});
  // Stable: on a full tie the local hunk, listed first, stays first.
  std::stable_sort(all.begin(), all.end(), [](const SideHunk& x, const SideHunk& y) {
    if (x.h.a_start != y.h.a_start) return x.h.a_start < y.h.a_start;
    return x.h.a_end < y.h.a_end;
  });
  std::vector<Group> groups;
  Side end_side = Side::local;
  for (const auto& sh : all) {
    bool joins =
        !groups.empty() && (sh.h.a_start <= groups.back().end ||
                            (sh.side != end_side && !far_apart(groups.back().end, sh.h.a_start)));
    if (joins) {
      Group& g = groups.back();
      g.hunks.push_back(sh);
      // end_side is the side that reaches furthest; only a hunk of the other side may join across
      // a gap.
      if (sh.h.a_end >= g.end) {
        g.end = sh.h.a_end;
        end_side = sh.side;
      }
    } else {
      groups.push_back({sh.h.a_start, sh.h.a_end, {sh}});
      end_side = sh.side;
    }
  }
  return groups;
}

std::optional<Tokens> side_text(const Group& g, Side side, const Tokens& tokens) {
  const SideHunk* first = nullptr;
  const SideHunk* last = nullptr;
  for (const auto& sh : g.hunks) {
    if (sh.side != side) continue;
    if (first == nullptr) first = &sh;
    last = &sh;
  }
  if (first == nullptr) return std::nullopt;
  // Outside its hunks a side equals the base, so the range widens by as many tokens as in the
  // base. In the "red car" case the group is [0, 3) and the local hunk ends at 1 in both texts: to
  // = 1 + (3 - 1) = 3, which takes in all of "blue car".
  auto from = first->h.b_start - (first->h.a_start - g.start);
  auto to = last->h.b_end + (g.end - last->h.a_end);
  return Tokens(tokens.begin() + from, tokens.begin() + to);
}

bool is_line_break(std::string_view t) {
  return t == "\n" || t == "\r\n";
}

// True only when the group is one pure insertion from each side at the same base position and both
// hold a line break; then both texts can be kept.
bool both_insert_paragraphs(const Group& g, const Tokens& local, const Tokens& incoming) {
  if (g.hunks.size() != 2) return false;
  const auto& x = g.hunks[0];
  const auto& y = g.hunks[1];
  auto pure_insert = [](const SideHunk& s) { return s.h.a_start == s.h.a_end; };
  return x.side != y.side && pure_insert(x) && pure_insert(y) && x.h.a_start == y.h.a_start &&
         std::any_of(local.begin(), local.end(), is_line_break) &&
         std::any_of(incoming.begin(), incoming.end(), is_line_break);
}

void append(std::string& out, const Tokens& tokens) {
  for (auto t : tokens) out.append(t);
}

bool has_crlf(const Tokens& tokens) {
  return std::find(tokens.begin(), tokens.end(), std::string_view("\r\n")) != tokens.end();
}

// A text's token ids and its lines: line k's content (without its break) is tokens
// [starts[k], ends[k]). Equal contents get equal ids across the three texts.
struct Lines {
  Seq tokens;
  std::vector<std::int64_t> starts, ends;
  std::vector<std::int32_t> ids;
};

// Splits at line breaks; a text of n breaks has n + 1 lines, the last one perhaps empty.
Lines split_lines(const Tokens& words, Seq tokens,
                  const std::function<bool(std::int32_t)>& is_break,
                  std::unordered_map<std::string_view, std::int32_t>& line_ids) {
  Lines out{tokens, {0}, {}, {}};
  auto close = [&](std::int64_t end) {
    const auto start = out.starts.back();
    out.ends.push_back(end);
    std::string_view content;
    // The tokens are neighbouring views into one string, so the first and last bound the line's
    // text without a copy. An empty line keeps the empty view, which gives all empty lines one id.
    if (end > start) {
      const auto first = words[static_cast<std::size_t>(start)];
      const auto last = words[static_cast<std::size_t>(end - 1)];
      content = std::string_view(
          first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
    }
    auto [it, fresh] = line_ids.try_emplace(content, static_cast<std::int32_t>(line_ids.size()));
    out.ids.push_back(it->second);
  };
  for (std::size_t j = 0; j < tokens.size(); ++j) {
    if (!is_break(tokens[j])) continue;
    close(static_cast<std::int64_t>(j));
    out.starts.push_back(static_cast<std::int64_t>(j) + 1);
  }
  close(static_cast<std::int64_t>(tokens.size()));
  return out;
}

// The token hunks that turn base into side. Lines of equal content are matched first; the tokens
// between two matched lines' contents (the line breaks, and any lines that changed) are then
// diffed word by word, each stretch on its own. When nearly every line changed, too many line
// edits to match, the words of the whole texts are compared instead.
std::optional<std::vector<Hunk>> line_first_diff(
    const Lines& base, const Lines& side, WorkBudget& budget,
    const std::function<bool(std::int32_t)>& is_break) {
  auto line_hunks = diff_sequences(base.ids, side.ids, budget);
  // The failed line diff has used part of the budget; this one gets what is left.
  if (!line_hunks) return diff_sequences(base.tokens, side.tokens, budget, is_break);
  std::vector<Hunk> out;
  std::int64_t a_from = 0;
  std::int64_t b_from = 0;
  auto stretch = [&](std::int64_t a_end, std::int64_t b_end) {
    auto hunks =
        diff_within(base.tokens, side.tokens, {a_from, a_end, b_from, b_end}, budget, is_break);
    if (!hunks) return false;
    out.insert(out.end(), hunks->begin(), hunks->end());
    return true;
  };
  std::size_t x = 0;
  std::size_t y = 0;
  for (std::size_t h = 0; h <= line_hunks->size(); ++h) {
    const bool more = h < line_hunks->size();
    const auto matched_to =
        more ? static_cast<std::size_t>((*line_hunks)[h].a_start) : base.ids.size();
    // For base lines A, B, C and side lines A, X, C, the tokens are 0 to 4 with breaks at 1 and 3,
    // and B against X is the line hunk. Reaching the matched C diffs tokens [1, 4) of both texts
    // and finds the one change at 2.
    for (; x < matched_to; ++x, ++y) {
      if (!stretch(base.starts[x], side.starts[y])) return std::nullopt;
      a_from = base.ends[x];
      b_from = side.ends[y];
    }
    if (more) {
      // a_from and b_from stay behind here, so the changed lines fall into the next stretch.
      x = static_cast<std::size_t>((*line_hunks)[h].a_end);
      y = static_cast<std::size_t>((*line_hunks)[h].b_end);
    }
  }
  if (!stretch(static_cast<std::int64_t>(base.tokens.size()),
               static_cast<std::int64_t>(side.tokens.size()))) {
    return std::nullopt;
  }
  return out;
}

}  // namespace detail

// The tokens joined again give s exactly. "Hi 你好" becomes "Hi", " ", "你" and "好". A carriage
// return without a line feed is a token of its own and no line break.
std::vector<std::string_view> merge_tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    if (s.compare(pos, 2, "\r\n") == 0) {
      pos += 2;
    } else if (s[pos] == '\n') {
      pos += 1;
    } else {
      char32_t c = text::next_code_point(s, pos);
      auto run = [&](bool (*same)(char32_t)) {
        while (pos < s.size()) {
          std::size_t next = pos;
          if (!same(text::next_code_point(s, next))) break;
          pos = next;
        }
      };
      if (detail::is_word(c)) {
        run(detail::is_word);
      } else if (detail::is_run_space(c)) {
        run(detail::is_run_space);
      }
    }
    out.push_back(s.substr(start, pos - start));
  }
  return out;
}

bool is_blank_token(std::string_view token) {
  return text::trim(token).empty();
}

bool is_boundary_token(std::string_view token) {
  static constexpr std::string_view ends[] = {"。", "！", "？", "；", "!",
                                              "?",  ";",  "…",  "．", "."};
  if (token.find('\n') != std::string_view::npos) return true;
  return std::find(std::begin(ends), std::end(ends), token) != std::end(ends);
}

std::optional<std::vector<Hunk>> diff_sequences(std::span<const std::int32_t> a,
                                                std::span<const std::int32_t> b, WorkBudget& budget,
                                                const std::function<bool(std::int32_t)>& is_break) {
  const Hunk whole{0, static_cast<std::int64_t>(a.size()), 0, static_cast<std::int64_t>(b.size())};
  return diff_within(a, b, whole, budget, is_break);
}

std::optional<std::vector<Hunk>> diff_within(std::span<const std::int32_t> a,
                                             std::span<const std::int32_t> b, const Hunk& region,
                                             WorkBudget& budget,
                                             const std::function<bool(std::int32_t)>& is_break) {
  auto at_a = [&](std::int64_t j) { return a[static_cast<std::size_t>(j)]; };
  auto at_b = [&](std::int64_t j) { return b[static_cast<std::size_t>(j)]; };
  const std::int64_t min_len =
      std::min(region.a_end - region.a_start, region.b_end - region.b_start);
  std::int64_t p = 0;
  while (p < min_len && at_a(region.a_start + p) == at_b(region.b_start + p)) ++p;
  // Limited to what the prefix left: for a a against a a a, p is 2 and s stays 0, so one insertion
  // remains and the equal ends do not overlap.
  std::int64_t s = 0;
  while (s < min_len - p && at_a(region.a_end - 1 - s) == at_b(region.b_end - 1 - s)) ++s;
  const std::int64_t pa = region.a_start + p;
  const std::int64_t pb = region.b_start + p;
  const std::int64_t n = region.a_end - region.a_start - p - s;
  const std::int64_t m = region.b_end - region.b_start - p - s;
  if (n == 0 && m == 0) return std::vector<Hunk>{};
  std::vector<Hunk> hunks;
  if (n == 0) {
    hunks.push_back({pa, pa, pb, pb + m});
  } else if (m == 0) {
    hunks.push_back({pa, pa + n, pb, pb});
  } else {
    auto middle = detail::myers(a, b, pa, pb, n, m, budget);
    if (!middle) return std::nullopt;
    hunks = std::move(*middle);
  }
  // The slide gets the whole region and not the trimmed middle, so a hunk can move into the equal
  // ends.
  detail::slide_hunks(hunks, a, b, region, is_break);
  return hunks;
}

std::optional<MergeResult> merge_text(std::string_view base, std::string_view local,
                                      std::string_view incoming, bool local_wins) {
  // These answers need no diff and hold for texts of any length, even above merge_max_tokens.
  if (local == incoming) return MergeResult{std::string(local), false};
  if (base == local) return MergeResult{std::string(incoming), false};
  if (base == incoming) return MergeResult{std::string(local), false};

  const detail::Tokens texts[3] = {merge_tokens(base), merge_tokens(local), merge_tokens(incoming)};
  for (const auto& t : texts) {
    if (t.size() > merge_max_tokens) return std::nullopt;
  }
  std::unordered_map<std::string_view, std::int32_t> ids;
  std::vector<bool> line_break_ids;
  std::vector<std::int32_t> seqs[3];
  for (int j = 0; j < 3; ++j) {
    seqs[j].reserve(texts[j].size());
    for (auto tok : texts[j]) {
      auto [it, fresh] = ids.try_emplace(tok, static_cast<std::int32_t>(ids.size()));
      // Ids are given in order, so a new token's flag lands at the index of its id.
      if (fresh) line_break_ids.push_back(tok.find('\n') != std::string_view::npos);
      seqs[j].push_back(it->second);
    }
  }
  WorkBudget budget{merge_budget};
  const std::function<bool(std::int32_t)> is_break = [&](std::int32_t id) {
    return line_break_ids[static_cast<std::size_t>(id)];
  };
  std::unordered_map<std::string_view, std::int32_t> line_ids;
  detail::Lines lines[3];
  for (int j = 0; j < 3; ++j) lines[j] = detail::split_lines(texts[j], seqs[j], is_break, line_ids);
  auto local_hunks = detail::line_first_diff(lines[0], lines[1], budget, is_break);
  if (!local_hunks) return std::nullopt;
  auto incoming_hunks = detail::line_first_diff(lines[0], lines[2], budget, is_break);
  if (!incoming_hunks) return std::nullopt;

  const auto& base_tokens = texts[0];
  const detail::FarApart far_apart(base_tokens);
  MergeResult result;
  std::int64_t copied = 0;
  auto copy_base = [&](std::int64_t from, std::int64_t to) {
    for (auto j = from; j < to; ++j) result.text.append(base_tokens[static_cast<std::size_t>(j)]);
  };
  for (const auto& group : detail::group_hunks(*local_hunks, *incoming_hunks, far_apart)) {
    copy_base(copied, group.start);
    auto lt = detail::side_text(group, detail::Side::local, texts[1]);
    auto it = detail::side_text(group, detail::Side::incoming, texts[2]);
    if (!lt || !it || *lt == *it) {
      detail::append(result.text, lt ? *lt : *it);
    } else if (detail::both_insert_paragraphs(group, *lt, *it)) {
      const auto& first = local_wins ? *it : *lt;
      const auto& second = local_wins ? *lt : *it;
      detail::append(result.text, first);
      // Both lists hold a line break, so neither is empty here. A break is added only where
      // neither side has one at the seam, as CRLF if either side uses it.
      if (!detail::is_line_break(first.back()) && !detail::is_line_break(second.front())) {
        result.text.append(detail::has_crlf(first) || detail::has_crlf(second) ? "\r\n" : "\n");
      }
      detail::append(result.text, second);
    } else {
      // The losing text is left out of the result and this flag is the caller's sign of it;
      // merge_note then asks for a conflict copy.
      result.conflicted = true;
      detail::append(result.text, local_wins ? *lt : *it);
    }
    copied = group.end;
  }
  copy_base(copied, static_cast<std::int64_t>(base_tokens.size()));
  return result;
}

}  // namespace tb::merge
