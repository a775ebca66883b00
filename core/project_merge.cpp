#include "core/project_merge.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/clips.h"
#include "core/mask.h"

namespace quillora_core::project {

namespace {

// Items carry no identity of their own. Saving and loading keep every number exactly, so an
// item a writer kept compares equal to base's; one a writer changed keeps its place among the
// others (the window and the tools change items in place and never reorder the rest), so it is
// found between the same two unchanged neighbours, and most like what it was.
auto key(const zoom::Zoom& z) { return std::tie(z.start, z.end, z.scale, z.x, z.y); }
auto key(const mask::Mask& m) { return std::tie(m.start, m.end, m.x, m.y, m.w, m.h, m.cover); }
auto key(const music::Music& s) { return std::tie(s.start, s.end, s.file, s.name, s.from, s.volume, s.fade); }

template <class... A, size_t... I>
int equal_fields(const std::tuple<A...>& a, const std::tuple<A...>& b, std::index_sequence<I...>) {
    return (int(std::get<I>(a) == std::get<I>(b)) + ...);
}
template <class T>
int alike(const T& a, const T& b) {
    auto ka = key(a), kb = key(b);
    return equal_fields(ka, kb, std::make_index_sequence<std::tuple_size_v<decltype(ka)>>{});
}

template <class T>
size_t hash_of(const T& item) {
    size_t h = 0;
    auto mix = [&](const auto& field) { h = h * 1000003 ^ std::hash<std::decay_t<decltype(field)>>{}(field); };
    std::apply([&](const auto&... fields) { (mix(fields), ...); }, key(item));
    return h;
}

// Ids of items grouped by the items' values, found by value, each group handing out its ids in
// ascending order. Flat arrays rather than a node per item: a document may hold hundreds of
// thousands of items, and the window's save waits on the merge.
template <class T>
struct Groups {
    std::function<const T&(size_t)> value_of;
    std::vector<std::pair<size_t, size_t>> entries;  // (hash, id); a group's ids side by side, ascending
    std::vector<size_t> next;                        // at a group's first entry: its first entry not handed out
    std::vector<size_t> table;                       // open addressing: a group's first entry + 1, or 0

    Groups(std::vector<size_t> ids, std::function<const T&(size_t)> of) : value_of(std::move(of)) {
        entries.reserve(ids.size());
        for (size_t id : ids) entries.emplace_back(hash_of(value_of(id)), id);
        std::sort(entries.begin(), entries.end());
        // Unequal values of one hash: each value's ids together, still ascending.
        for (size_t a = 0, b = 0; a < entries.size(); a = b) {
            for (b = a + 1; b < entries.size() && entries[b].first == entries[a].first;) ++b;
            for (size_t s = a; s + 1 < b;) {
                const T& v = value_of(entries[s].second);
                auto same = [&](const auto& e) { return value_of(e.second) == v; };
                s = size_t(std::stable_partition(entries.begin() + s, entries.begin() + b, same) - entries.begin());
            }
        }
        next.resize(entries.size());
        size_t size = 2;
        while (size < 2 * entries.size()) size *= 2;
        table.assign(size, 0);
        for (size_t e = 0; e < entries.size(); ++e) {
            next[e] = e;
            if (e > 0 && in_group(e, e - 1)) continue;
            size_t at = entries[e].first & (size - 1);
            while (table[at] != 0) at = (at + 1) & (size - 1);
            table[at] = e + 1;
        }
    }

    // The first entry of the group holding `v`, or none.
    std::optional<size_t> group_of(const T& v) const {
        const size_t h = hash_of(v), mask = table.size() - 1;
        for (size_t at = h & mask; table[at] != 0; at = (at + 1) & mask) {
            const size_t e = table[at] - 1;
            if (entries[e].first == h && value_of(entries[e].second) == v) return e;
        }
        return std::nullopt;
    }

    bool in_group(size_t e, size_t group) const {
        return e < entries.size() && entries[e].first == entries[group].first &&
               value_of(entries[e].second) == value_of(entries[group].second);
    }
    // The group's first id for which `fits` holds; those that don't fit are passed over for good.
    template <class Fits>
    std::optional<size_t> first_fitting(size_t group, Fits fits) {
        for (size_t& e = next[group]; in_group(e, group); ++e)
            if (fits(entries[e].second)) return entries[e].second;
        return std::nullopt;
    }
    // Passes over the group's first id for good.
    void pass(size_t group) { ++next[group]; }
};

// A change leaves at least this many of an item's fields as they were (a move keeps the size
// and the times, a retiming the rectangle); two items less alike are one gone and one new.
constexpr int least_alike = 2;

// How many table cells one merge of a list may weigh items with, all its gaps and runs together,
// and the most one table may hold: past these items are paired in order, which takes one pass.
// Either writer may hold lists as long as a document allows, and the window saves behind the merge.
struct Budget {
    size_t left = size_t{1} << 24;
    static constexpr size_t one_table = size_t{1} << 22;
    bool take(size_t cells) {
        if (cells > left || cells > one_table) return false;
        left -= cells;
        return true;
    }
};

using Index = std::optional<size_t>;

// A candidate in base for a place of the other list: an item, or one of the places not yet
// matched in the run of equal items that starts at `at`.
struct Slot {
    size_t at;
    bool pooled;
};

// Pairs the slots with the items `other[at[k]]` in order, the most alike first; `pair` gets
// (slot index, item index) for each pair.
template <class T, class Pair>
void pair_gap(const std::vector<T>& base, const std::vector<T>& other, const std::vector<Slot>& slots,
              const std::vector<size_t>& at, Budget& budget, Pair&& pair) {
    const size_t n = slots.size(), m = at.size();
    if (n == 0 || m == 0) return;
    auto score = [&](size_t i, size_t j) {
        int a = alike(base[slots[i].at], other[at[j]]);
        return a >= least_alike ? a : 0;
    };
    if (!budget.take((n + 1) * (m + 1))) {
        // In order, passing over the longer side's items where two are unlike.
        for (size_t i = 0, j = 0; i < n && j < m;) {
            if (score(i, j) > 0) pair(i++, at[j++]);
            else if (n - i > m - j) ++i;
            else ++j;
        }
        return;
    }
    // best[i][j]: the most likeness pairing the first i slots with the first j items.
    std::vector<int> best((n + 1) * (m + 1), 0);
    auto cell = [&](size_t i, size_t j) -> int& { return best[i * (m + 1) + j]; };
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            int s = score(i - 1, j - 1);
            cell(i, j) = std::max({cell(i - 1, j), cell(i, j - 1), s > 0 ? cell(i - 1, j - 1) + s : 0});
        }
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        int s = score(i - 1, j - 1);
        if (s > 0 && cell(i, j) == cell(i - 1, j - 1) + s) {
            pair(i - 1, at[j - 1]);
            --i, --j;
        } else if (cell(i, j) == cell(i - 1, j)) {
            --i;
        } else {
            --j;
        }
    }
}

// Which item of `other` each item of `base` became: the equal one, in order; the rest paired
// within the gaps between those; none for an item the other writer removed. Equal items side by
// side in base are one run: any of its places may be the one an equal item of `other` kept, so
// a changed one is paired with the run's unmatched places wherever it stands among the equal
// ones, before, between or after them.
template <class T>
std::vector<Index> became(const std::vector<T>& base, const std::vector<T>& other, Budget& budget) {
    std::vector<Index> out(base.size());
    // A change usually touches a few items: the equal ends need no lookup.
    size_t first = 0, last_b = base.size(), last_o = other.size();
    for (; first < last_b && first < last_o && base[first] == other[first]; ++first) out[first] = first;
    for (; last_b > first && last_o > first && base[last_b - 1] == other[last_o - 1]; --last_b, --last_o)
        out[last_b - 1] = last_o - 1;

    struct Run {
        size_t start, end, taken = 0;  // places matched so far
        std::vector<size_t> to;        // the items of `other` they became
    };
    std::vector<Run> runs;
    for (size_t i = first; i < last_b; ++i)
        if (runs.empty() || !(base[i] == base[i - 1])) runs.push_back({i, i + 1});
        else runs.back().end = i + 1;
    std::vector<size_t> run_at(base.size());
    for (size_t r = 0; r < runs.size(); ++r) run_at[runs[r].start] = r;
    // Built at the first item that isn't where the last one left off.
    std::optional<Groups<T>> runs_of;
    auto by_value = [&]() -> Groups<T>& {
        if (runs_of) return *runs_of;
        std::vector<size_t> ids(runs.size());
        for (size_t r = 0; r < runs.size(); ++r) ids[r] = r;
        return runs_of.emplace(std::move(ids), [&](size_t r) -> const T& { return base[runs[r].start]; });
    };

    // Equal items that keep their order mark where the gaps lie: (run, item of other). A run
    // that lies before the current one, or is full, is passed over.
    std::vector<std::pair<size_t, size_t>> anchors;
    size_t current = 0;
    auto fits = [&](size_t r) { return r >= current && runs[r].taken < runs[r].end - runs[r].start; };
    for (size_t j = first; j < last_o; ++j) {
        std::optional<size_t> r;
        for (size_t next : {current, current + 1})
            if (!r && next < runs.size() && fits(next) && base[runs[next].start] == other[j]) r = next;
        if (!r) {
            Groups<T>& groups = by_value();
            if (const auto group = groups.group_of(other[j])) r = groups.first_fitting(*group, fits);
        }
        if (!r) continue;
        current = *r;
        Run& run = runs[current];
        run.taken++;
        if (run.end - run.start == 1) out[run.start] = j;
        else run.to.push_back(j);
        anchors.emplace_back(current, j);
    }

    std::vector<Slot> slots;
    std::vector<size_t> items;
    // Up to `most` of the run's unmatched places, as slots.
    auto pool = [&](std::optional<size_t> r, size_t most) {
        if (!r) return;
        const Run& run = runs[*r];
        for (size_t k = run.end - run.start - run.taken; k > 0 && most > 0; --k, --most)
            slots.push_back({run.start, true});
    };
    auto pair_all = [&] {
        pair_gap(base, other, slots, items, budget, [&](size_t slot, size_t j) {
            if (!slots[slot].pooled) return void(out[slots[slot].at] = j);
            Run& run = runs[run_at[slots[slot].at]];
            run.taken++;
            run.to.push_back(j);
        });
        slots.clear();
        items.clear();
    };
    size_t b = first, o = first;
    std::optional<size_t> previous;
    for (size_t g = 0; g < anchors.size();) {
        const size_t r = anchors[g].first, j_first = anchors[g].second;
        // The gap before the run: the previous run's places left, the items between, the run's.
        for (size_t j = o; j < j_first; ++j) items.push_back(j);
        pool(previous, items.size());
        for (size_t i = b; i < runs[r].start; ++i) slots.push_back({i, false});
        pool(r, items.size());
        pair_all();
        // Items among the run's equal ones.
        size_t j_last = j_first;
        for (++g; g < anchors.size() && anchors[g].first == r; ++g) {
            for (size_t j = j_last + 1; j < anchors[g].second; ++j) items.push_back(j);
            j_last = anchors[g].second;
        }
        pool(r, items.size());
        pair_all();
        previous = r, b = runs[r].end, o = j_last + 1;
    }
    for (size_t j = o; j < last_o; ++j) items.push_back(j);
    pool(previous, items.size());
    for (size_t i = b; i < last_b; ++i) slots.push_back({i, false});
    pair_all();

    for (Run& run : runs) {
        if (run.to.empty()) continue;
        std::sort(run.to.begin(), run.to.end());
        for (size_t k = 0; k < run.to.size(); ++k) out[run.start + k] = run.to[k];
    }
    return out;
}

// Equal items side by side in base are told apart only by their order: which of them a writer
// kept, changed or removed is known up to that. Each writer's share of such a run goes on the
// places that keep both writers' edits: a removal lands on an item the other writer kept as it
// was, or removed too, rather than on one it changed, and two changes on different items.
template <class T>
void align_runs(const std::vector<T>& base, const std::vector<T>& ours, const std::vector<T>& theirs,
                std::vector<Index>& in_ours, std::vector<Index>& in_theirs, Budget& budget) {
    std::vector<size_t> o, t;  // the places in ours and theirs that a run became, in order
    for (size_t r0 = 0, r1 = 0; r0 < base.size(); r0 = r1) {
        for (r1 = r0 + 1; r1 < base.size() && base[r1] == base[r0];) ++r1;
        const size_t n = r1 - r0;
        if (n < 2) continue;
        o.clear(), t.clear();
        for (size_t i = r0; i < r1; ++i) {
            if (in_ours[i]) o.push_back(*in_ours[i]);
            if (in_theirs[i]) t.push_back(*in_theirs[i]);
        }
        if (o.size() == n && t.size() == n) continue;
        std::sort(o.begin(), o.end());
        std::sort(t.begin(), t.end());
        // Each place of the run in turn takes an item of ours, of theirs, of both or of neither;
        // an item of one whose place the other removed is one of the other's removals.
        const size_t o_removed = n - o.size(), t_removed = n - t.size();
        auto changed_o = [&](size_t a) { return !(ours[o[a]] == base[r0]); };
        auto changed_t = [&](size_t b) { return !(theirs[t[b]] == base[r0]); };
        // A change given way to a removal costs most, two different changes of one item less, a
        // removal of an item the other kept least.
        auto both = [&](size_t a, size_t b) {
            return changed_o(a) && changed_t(b) && !(ours[o[a]] == theirs[t[b]]) ? 2 : 0;
        };
        auto only_o = [&](size_t a) { return changed_o(a) ? 4 : 1; };
        auto only_t = [&](size_t b) { return changed_t(b) ? 4 : 1; };
        enum Step { Both, OnlyOurs, OnlyTheirs };
        std::vector<Step> steps;
        const size_t no = o.size() + 1, nso = t_removed + 1, nst = o_removed + 1;
        if (budget.take(no * nso * nst)) {
            // least[a][so][st]: the least cost of placing o[a..] and t[a - so + st..], with so of
            // ours' items and st of theirs' already placed alone.
            constexpr int never = 1 << 28;
            std::vector<int> least(no * nso * nst, never);
            auto cell = [&](size_t a, size_t so, size_t st) -> int& { return least[(a * nso + so) * nst + st]; };
            auto cost = [&](size_t a, size_t so, size_t st, Step step) {
                const size_t b = a + st - so;
                switch (step) {
                    case Both:
                        if (a == o.size() || b == t.size()) return never;
                        return cell(a + 1, so, st) == never ? never : cell(a + 1, so, st) + both(a, b);
                    case OnlyOurs:
                        if (a == o.size() || so == t_removed) return never;
                        return cell(a + 1, so + 1, st) == never ? never : cell(a + 1, so + 1, st) + only_o(a);
                    case OnlyTheirs:
                        if (b == t.size() || st == o_removed) return never;
                        return cell(a, so, st + 1) == never ? never : cell(a, so, st + 1) + only_t(b);
                }
                return never;
            };
            for (size_t a = no; a-- > 0;)
                for (size_t st = nst; st-- > 0;)
                    for (size_t so = 0; so < nso; ++so) {
                        if (a + st < so || a + st - so > t.size()) continue;
                        if (a == o.size() && a + st - so == t.size()) {
                            cell(a, so, st) = 0;
                            continue;
                        }
                        cell(a, so, st) = std::min({cost(a, so, st, Both), cost(a, so, st, OnlyOurs),
                                                    cost(a, so, st, OnlyTheirs)});
                    }
            // Taking both first keeps the order-first pairing on ties.
            for (size_t a = 0, so = 0, st = 0; steps.size() < n && (a < o.size() || a + st - so < t.size());) {
                // One step always costs the cell's least: the cells were filled from these steps.
                Step step = OnlyTheirs;
                for (Step s : {OnlyOurs, Both})
                    if (cost(a, so, st, s) == cell(a, so, st)) step = s;
                steps.push_back(step);
                if (step != OnlyTheirs) ++a;
                if (step == OnlyOurs) ++so;
                if (step == OnlyTheirs) ++st;
            }
        } else {
            for (size_t a = 0, b = 0; a < o.size() || b < t.size();) {
                const Step step = a == o.size() ? OnlyTheirs : b == t.size() ? OnlyOurs : Both;
                steps.push_back(step);
                if (step != OnlyTheirs) ++a;
                if (step != OnlyOurs) ++b;
            }
        }
        // The places after the steps are those both removed.
        for (size_t i = 0, a = 0, b = 0; i < n; ++i) {
            const bool placed = i < steps.size();
            in_ours[r0 + i] = placed && steps[i] != OnlyTheirs ? Index{o[a++]} : Index{};
            in_theirs[r0 + i] = placed && steps[i] != OnlyOurs ? Index{t[b++]} : Index{};
        }
    }
}

template <class T>
struct Items {
    std::vector<T> items;
    bool overruled = false;  // an item both changed keeps their version
};

// The items in our order; an item only they have follows the item it follows in their list.
template <class T>
Items<T> merged_items(const std::vector<T>& base, const std::vector<T>& ours, const std::vector<T>& theirs) {
    if (ours == base) return {theirs};
    if (theirs == base || theirs == ours) return {ours};
    Budget budget;
    auto in_ours = became(base, ours, budget), in_theirs = became(base, theirs, budget);
    align_runs(base, ours, theirs, in_ours, in_theirs, budget);
    std::vector<Index> ours_from(ours.size()), theirs_from(theirs.size());
    for (size_t i = 0; i < base.size(); ++i) {
        if (in_ours[i]) ours_from[*in_ours[i]] = i;
        if (in_theirs[i]) theirs_from[*in_theirs[i]] = i;
    }
    Items<T> out;
    // What each item of base is in the result: none when gone.
    std::vector<const T*> result(base.size(), nullptr);
    for (size_t i = 0; i < base.size(); ++i) {
        const T* o = in_ours[i] ? &ours[*in_ours[i]] : nullptr;
        const T* t = in_theirs[i] ? &theirs[*in_theirs[i]] : nullptr;
        const bool o_same = o && *o == base[i], t_same = t && *t == base[i];
        if (!o && !t) continue;
        // A change outlives a removal; where ours gave way, the window is told.
        if (!o) result[i] = t_same ? nullptr : t, out.overruled = out.overruled || !t_same;
        else if (!t) result[i] = o_same ? nullptr : o;
        else if (o_same) result[i] = t;
        else if (t_same || *o == *t) result[i] = o;
        else {
            result[i] = t;
            out.overruled = true;
        }
    }
    // An item both added alike is one.
    std::vector<size_t> ours_added;
    for (size_t j = 0; j < ours.size(); ++j)
        if (!ours_from[j]) ours_added.push_back(j);
    Groups<T> ours_new(std::move(ours_added), [&](size_t j) -> const T& { return ours[j]; });
    std::vector<Index> twin(theirs.size());
    for (size_t k = 0; k < theirs.size(); ++k) {
        if (theirs_from[k]) continue;
        const auto group = ours_new.group_of(theirs[k]);
        if (!group) continue;
        twin[k] = ours_new.first_fitting(*group, [](size_t) { return true; });
        if (twin[k]) ours_new.pass(*group);
    }

    std::vector<const T*> kept;
    std::vector<Index> base_at(base.size()), ours_at(ours.size());  // where each went in `kept`
    for (size_t j = 0; j < ours.size(); ++j) {
        const T* item = &ours[j];
        if (auto i = ours_from[j]) {
            if (!result[*i]) continue;
            item = result[*i];
            base_at[*i] = kept.size();
        }
        ours_at[j] = kept.size();
        kept.push_back(item);
    }
    // (slot, item): slot 0 is before the first kept item, slot i right after kept item i - 1.
    std::vector<std::pair<size_t, const T*>> added;
    size_t slot = 0;
    for (size_t k = 0; k < theirs.size(); ++k) {
        Index placed = theirs_from[k] ? base_at[*theirs_from[k]] : twin[k] ? ours_at[*twin[k]] : Index{};
        if (placed) {
            slot = *placed + 1;
        } else if (!theirs_from[k]) {
            added.emplace_back(slot, &theirs[k]);
        } else if (const T* item = result[*theirs_from[k]]) {  // we removed it, they changed it
            added.emplace_back(slot, item);
        }
    }
    std::stable_sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.items.reserve(kept.size() + added.size());
    auto next = added.begin();
    for (size_t i = 0; i <= kept.size(); ++i) {
        for (; next != added.end() && next->first == i; ++next) out.items.push_back(*next->second);
        if (i < kept.size()) out.items.push_back(*kept[i]);
    }
    return out;
}

template <class T>
bool overlapping(const std::vector<T>& items) {
    for (size_t i = 1; i < items.size(); ++i)
        if (items[i - 1].end > items[i].start) return true;
    return false;
}

// Zooms and songs stay ascending by start and apart; none when the merge would make two overlap.
template <class T>
std::optional<Items<T>> merged_track(const std::vector<T>& base, const std::vector<T>& ours,
                                     const std::vector<T>& theirs) {
    auto out = merged_items(base, ours, theirs);
    std::stable_sort(out.items.begin(), out.items.end(), [](const T& a, const T& b) { return a.start < b.start; });
    if (overlapping(out.items) && !overlapping(ours) && !overlapping(theirs)) return std::nullopt;
    return out;
}

using Ranges = std::vector<clips::Range>;

Ranges normalised(const Ranges& ranges) {
    Ranges out;
    clips::remove_all(out, ranges);
    return out;
}

// Whether ascending moments lie in the sorted, apart ranges: asked in order, it walks them once.
struct Inside {
    const Ranges& ranges;
    size_t at = 0;
    bool operator()(double t) {
        while (at < ranges.size() && !(t < ranges[at].second)) ++at;
        return at < ranges.size() && ranges[at].first <= t;
    }
};

// The list ascending; most lists a document holds are so already.
std::vector<double> ascending(std::vector<double> list) {
    if (!std::is_sorted(list.begin(), list.end())) std::sort(list.begin(), list.end());
    return list;
}

// Left-out time moment by moment: where we changed whether a moment is left out, ours; elsewhere
// theirs. A moment both changed, both changed alike.
Ranges merged_removed(const Ranges& base, const Ranges& ours, const Ranges& theirs) {
    if (ours == base) return theirs;
    if (theirs == base || theirs == ours) return ours;
    const Ranges b = normalised(base), o = normalised(ours), t = normalised(theirs);
    std::vector<double> edges;
    for (const Ranges* list : {&b, &o, &t})
        for (const auto& [s, e] : *list) edges.insert(edges.end(), {s, e});
    edges = ascending(std::move(edges));
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    Ranges pieces;
    Inside in_base{b}, in_ours{o}, in_theirs{t};
    for (size_t i = 1; i < edges.size(); ++i) {
        const double mid = edges[i - 1] + (edges[i] - edges[i - 1]) / 2;
        const bool ours_left_out = in_ours(mid), base_left_out = in_base(mid), theirs_left_out = in_theirs(mid);
        if (ours_left_out != base_left_out ? ours_left_out : theirs_left_out) pieces.emplace_back(edges[i - 1], edges[i]);
    }
    return normalised(pieces);
}

// For each of the ascending values, whether the ascending set holds it.
std::vector<bool> held(const std::vector<double>& values, const std::vector<double>& set) {
    std::vector<bool> out(values.size());
    for (size_t i = 0, k = 0; i < values.size(); ++i) {
        while (k < set.size() && set[k] < values[i]) ++k;
        out[i] = k < set.size() && set[k] == values[i];
    }
    return out;
}

// Split points as a set: ours added and removed laid over theirs. One of ours closer than a split
// spacing to one only they added is the same cut, made twice.
std::vector<double> merged_splits(const std::vector<double>& base, const std::vector<double>& ours,
                                  const std::vector<double>& theirs) {
    if (ours == base) return theirs;
    if (theirs == base || theirs == ours) return ours;
    const std::vector<double> in_base = ascending(base), in_ours = ascending(ours), in_theirs = ascending(theirs);
    const auto theirs_in_base = held(in_theirs, in_base), theirs_in_ours = held(in_theirs, in_ours);
    std::vector<double> out, theirs_new;
    for (size_t k = 0; k < in_theirs.size(); ++k) {
        if (theirs_in_base[k] && !theirs_in_ours[k]) continue;
        out.push_back(in_theirs[k]);
        if (!theirs_in_base[k]) theirs_new.push_back(in_theirs[k]);
    }
    const auto ours_in_base = held(in_ours, in_base), ours_in_out = held(in_ours, out);
    std::vector<double> ours_new;
    auto near = theirs_new.begin();
    for (size_t k = 0; k < in_ours.size(); ++k) {
        const double s = in_ours[k];
        if (ours_in_base[k] || ours_in_out[k] || (!ours_new.empty() && ours_new.back() == s)) continue;
        while (near != theirs_new.end() && !(*near > s - clips::min_spacing)) ++near;
        const bool twice = near != theirs_new.end() && *near < s + clips::min_spacing;
        if (!twice) ours_new.push_back(s);
    }
    std::vector<double> both;
    both.reserve(out.size() + ours_new.size());
    std::merge(out.begin(), out.end(), ours_new.begin(), ours_new.end(), std::back_inserter(both));
    return both;
}

}  // namespace

std::expected<Merged, Clash> merged(const Project& base, const Project& ours, const Project& theirs) {
    Merged m{theirs, {}};
    Project& out = m.project;
    // One setting: ours where only we changed it; where both did, each its own way, theirs.
    auto one = [&](auto& into, const auto& b, const auto& o, std::optional<Part> part) {
        if (o == b || o == into) return;
        if (!(into == b) && part) return m.overruled.push_back(*part);
        into = o;
    };
    one(out.duration, base.duration, ours.duration, std::nullopt);
    one(out.width, base.width, ours.width, std::nullopt);
    one(out.height, base.height, ours.height, std::nullopt);

    auto zooms = merged_track(base.zooms, ours.zooms, theirs.zooms);
    if (!zooms) return std::unexpected(Clash::Zooms);
    out.zooms = std::move(zooms->items);
    if (zooms->overruled) m.overruled.push_back(Part::Zoom);
    auto masks = merged_items(base.masks, ours.masks, theirs.masks);
    const size_t most = mask::max_count();
    if (masks.items.size() > most && ours.masks.size() <= most && theirs.masks.size() <= most)
        return std::unexpected(Clash::HiddenAreas);
    out.masks = std::move(masks.items);
    if (masks.overruled) m.overruled.push_back(Part::HiddenArea);

    const Style &bs = base.style, &os = ours.style;
    Style& s = out.style;
    one(s.background, bs.background, os.background, Part::Background);
    one(s.padding, bs.padding, os.padding, Part::Padding);
    one(s.radius, bs.radius, os.radius, Part::Radius);
    one(s.shadow, bs.shadow, os.shadow, Part::Shadow);
    one(s.aspect, bs.aspect, os.aspect, Part::Aspect);
    one(s.cursor_scale, bs.cursor_scale, os.cursor_scale, Part::CursorScale);
    one(s.cursor_smoothing, bs.cursor_smoothing, os.cursor_smoothing, Part::CursorSmoothing);
    one(s.click_effect, bs.click_effect, os.click_effect, Part::ClickRings);
    one(s.hide_idle_cursor, bs.hide_idle_cursor, os.hide_idle_cursor, Part::IdleCursor);

    // Pause cutting only makes sense with the pauses it was detected with.
    auto pauses = [](const Project& p) { return std::tie(p.blanks, p.cuts); };
    if (pauses(ours) != pauses(base) && pauses(ours) != pauses(out)) {
        if (pauses(out) != pauses(base)) m.overruled.push_back(Part::Pauses);
        else out.blanks = ours.blanks, out.cuts = ours.cuts;
    }
    out.splits = merged_splits(base.splits, ours.splits, theirs.splits);
    out.removed = merged_removed(base.removed, ours.removed, theirs.removed);
    one(out.speed, base.speed, ours.speed, Part::Speed);
    auto music = merged_track(base.music, ours.music, theirs.music);
    if (!music) return std::unexpected(Clash::Songs);
    out.music = std::move(music->items);
    if (music->overruled) m.overruled.push_back(Part::Song);
    one(out.duck, base.duck, ours.duck, Part::Ducking);
    one(out.denoise, base.denoise, ours.denoise, Part::Noise);
    if (out.nothing_remains() && !ours.nothing_remains() && !theirs.nothing_remains())
        return std::unexpected(Clash::NothingRemains);
    std::sort(m.overruled.begin(), m.overruled.end());
    return m;
}

}  // namespace quillora_core::project
