#include "core/project_merge.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <unordered_map>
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

// Items by value, each value with the places it holds in one list, taken in order.
template <class T>
struct ValueHash {
    size_t operator()(const T& item) const {
        size_t h = 0;
        auto mix = [&](const auto& field) { h = h * 1000003 ^ std::hash<std::decay_t<decltype(field)>>{}(field); };
        std::apply([&](const auto&... fields) { (mix(fields), ...); }, key(item));
        return h;
    }
};
template <class T>
struct ValueEqual {
    bool operator()(const T& a, const T& b) const { return key(a) == key(b); }
};
struct Places {
    std::vector<size_t> at;  // ascending
    size_t next = 0;         // the first not taken
};
template <class T>
using PlacesOf = std::unordered_map<std::reference_wrapper<const T>, Places, ValueHash<T>, ValueEqual<T>>;

// A change leaves at least this many of an item's fields as they were (a move keeps the size
// and the times, a retiming the rectangle); two items less alike are one gone and one new.
constexpr int least_alike = 2;
// Gaps larger than this are paired in order rather than by likeness, which costs their product.
constexpr size_t largest_weighed_gap = 1 << 20;

using Index = std::optional<size_t>;

// Pairs base[b0, b1) with other[o0, o1) in order, the most alike first.
template <class T>
void pair_gap(const std::vector<T>& base, const std::vector<T>& other, size_t b0, size_t b1, size_t o0, size_t o1,
              std::vector<Index>& out) {
    const size_t n = b1 - b0, m = o1 - o0;
    if (n == 0 || m == 0) return;
    auto score = [&](size_t i, size_t j) {
        int a = alike(base[b0 + i], other[o0 + j]);
        return a >= least_alike ? a : 0;
    };
    if (n * m > largest_weighed_gap) {
        for (size_t i = 0; i < std::min(n, m); ++i)
            if (score(i, i) > 0) out[b0 + i] = o0 + i;
        return;
    }
    // best[i][j]: the most likeness pairing the first i of base with the first j of other.
    std::vector<int> best((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> int& { return best[i * (m + 1) + j]; };
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            int s = score(i - 1, j - 1);
            at(i, j) = std::max({at(i - 1, j), at(i, j - 1), s > 0 ? at(i - 1, j - 1) + s : 0});
        }
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        int s = score(i - 1, j - 1);
        if (s > 0 && at(i, j) == at(i - 1, j - 1) + s) {
            out[b0 + i - 1] = o0 + j - 1;
            --i, --j;
        } else if (at(i, j) == at(i - 1, j)) {
            --i;
        } else {
            --j;
        }
    }
}

// Which item of `other` each item of `base` became: the equal one, in order; the rest paired
// within the gaps between those; none for an item the other writer removed.
template <class T>
std::vector<Index> became(const std::vector<T>& base, const std::vector<T>& other) {
    std::vector<Index> out(base.size());
    // A change usually touches a few items: the equal ends need no lookup.
    size_t first = 0, last_b = base.size(), last_o = other.size();
    for (; first < last_b && first < last_o && base[first] == other[first]; ++first) out[first] = first;
    for (; last_b > first && last_o > first && base[last_b - 1] == other[last_o - 1]; --last_b, --last_o)
        out[last_b - 1] = last_o - 1;
    PlacesOf<T> unused;
    unused.reserve(last_b - first);
    for (size_t i = first; i < last_b; ++i) unused[base[i]].at.push_back(i);
    // Equal items that keep their order mark where the gaps lie.
    std::vector<std::pair<size_t, size_t>> anchors;
    for (size_t j = first; j < last_o; ++j) {
        auto found = unused.find(other[j]);
        if (found == unused.end()) continue;
        auto& left = found->second;
        const size_t after = anchors.empty() ? first : anchors.back().first + 1;
        while (left.next < left.at.size() && left.at[left.next] < after) ++left.next;
        if (left.next == left.at.size()) continue;
        const size_t i = left.at[left.next++];
        anchors.emplace_back(i, j);
        out[i] = j;
    }
    size_t b = first, o = first;
    for (const auto& [ab, ao] : anchors) {
        pair_gap(base, other, b, ab, o, ao, out);
        b = ab + 1, o = ao + 1;
    }
    pair_gap(base, other, b, last_b, o, last_o, out);
    return out;
}

// Equal items side by side in base are told apart only by their order: which of them a writer
// kept, changed or removed is known up to that. Each writer's share of such a run goes on the
// places that keep both writers' edits: a removal lands on an item the other writer kept as it
// was, or removed too, rather than on one it changed, and two changes on different items.
constexpr size_t longest_aligned_run = 64;

template <class T>
void align_runs(const std::vector<T>& base, const std::vector<T>& ours, const std::vector<T>& theirs,
                std::vector<Index>& in_ours, std::vector<Index>& in_theirs) {
    enum State { Removed, Same, Changed };
    for (size_t r0 = 0, r1 = 0; r0 < base.size(); r0 = r1) {
        for (r1 = r0 + 1; r1 < base.size() && base[r1] == base[r0];) ++r1;
        const size_t n = r1 - r0;
        if (n < 2 || n > longest_aligned_run) continue;
        std::vector<size_t> o, t;  // the places in ours and theirs that the run became, in order
        for (size_t i = r0; i < r1; ++i) {
            if (in_ours[i]) o.push_back(*in_ours[i]);
            if (in_theirs[i]) t.push_back(*in_theirs[i]);
        }
        if (o.size() == n && t.size() == n) continue;
        auto state = [&](const std::vector<T>& list, const std::vector<size_t>& at, size_t k, bool taken) {
            return !taken ? Removed : list[at[k]] == base[r0] ? Same : Changed;
        };
        auto cost = [&](size_t a, bool take_o, size_t b, bool take_t) {
            const State so = state(ours, o, a, take_o), st = state(theirs, t, b, take_t);
            if ((so == Changed && st == Removed) || (so == Removed && st == Changed)) return 4;
            if (so == Changed && st == Changed) return ours[o[a]] == theirs[t[b]] ? 0 : 2;
            if ((so == Removed) != (st == Removed)) return 1;
            return 0;
        };
        // least[i][a][b]: the least cost of slots i.. with o[a..] and t[b..] still to place.
        const size_t no = o.size() + 1, nt = t.size() + 1;
        constexpr int never = 1 << 20;
        std::vector<int> least((n + 1) * no * nt, never);
        auto at = [&](size_t i, size_t a, size_t b) -> int& { return least[(i * no + a) * nt + b]; };
        at(n, o.size(), t.size()) = 0;
        for (size_t i = n; i-- > 0;)
            for (size_t a = 0; a < no; ++a)
                for (size_t b = 0; b < nt; ++b)
                    for (int take = 3; take >= 0; --take) {  // taking first keeps the order-first pairing on ties
                        const bool take_o = take & 2, take_t = take & 1;
                        if ((take_o && a == o.size()) || (take_t && b == t.size())) continue;
                        const int next = at(i + 1, a + take_o, b + take_t);
                        if (next == never) continue;
                        at(i, a, b) = std::min(at(i, a, b), next + cost(a, take_o, b, take_t));
                    }
        for (size_t i = 0, a = 0, b = 0; i < n; ++i)
            for (int take = 3; take >= 0; --take) {
                const bool take_o = take & 2, take_t = take & 1;
                if ((take_o && a == o.size()) || (take_t && b == t.size())) continue;
                const int next = at(i + 1, a + take_o, b + take_t);
                if (next == never || next + cost(a, take_o, b, take_t) != at(i, a, b)) continue;
                in_ours[r0 + i] = take_o ? Index{o[a++]} : Index{};
                in_theirs[r0 + i] = take_t ? Index{t[b++]} : Index{};
                break;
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
    auto in_ours = became(base, ours), in_theirs = became(base, theirs);
    align_runs(base, ours, theirs, in_ours, in_theirs);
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
    PlacesOf<T> ours_new;
    for (size_t j = 0; j < ours.size(); ++j)
        if (!ours_from[j]) ours_new[ours[j]].at.push_back(j);
    std::vector<Index> twin(theirs.size());
    for (size_t k = 0; k < theirs.size(); ++k) {
        if (theirs_from[k]) continue;
        auto found = ours_new.find(theirs[k]);
        if (found == ours_new.end() || found->second.next == found->second.at.size()) continue;
        twin[k] = found->second.at[found->second.next++];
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
    for (const auto& [s, e] : ranges) clips::remove(out, s, e);
    return out;
}

bool inside(const Ranges& ranges, double t) {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), t,
                                  [](double v, const clips::Range& r) { return v < r.first; });
    return after != ranges.begin() && t < std::prev(after)->second;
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
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    Ranges out;
    for (size_t i = 1; i < edges.size(); ++i) {
        const double mid = edges[i - 1] + (edges[i] - edges[i - 1]) / 2;
        const bool ours_left_out = inside(o, mid);
        if (ours_left_out != inside(b, mid) ? ours_left_out : inside(t, mid))
            clips::remove(out, edges[i - 1], edges[i]);
    }
    return out;
}

// Split points as a set: ours added and removed laid over theirs. One of ours closer than a split
// spacing to one only they added is the same cut, made twice.
std::vector<double> merged_splits(const std::vector<double>& base, const std::vector<double>& ours,
                                  const std::vector<double>& theirs) {
    if (ours == base) return theirs;
    if (theirs == base || theirs == ours) return ours;
    auto has = [](const std::vector<double>& list, double v) {
        return std::find(list.begin(), list.end(), v) != list.end();
    };
    std::vector<double> out;
    for (double s : theirs)
        if (!has(base, s) || has(ours, s)) out.push_back(s);
    const std::vector<double> from_theirs = out;
    for (double s : ours) {
        if (has(base, s) || has(out, s)) continue;
        bool twice = false;
        for (double t : from_theirs) twice = twice || (!has(base, t) && std::abs(t - s) < clips::min_spacing);
        if (!twice) out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end());
    return out;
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
