#include "core/project_merge.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace quillora_core::project {

namespace {

// Items carry no identity of their own: equal values are the same item. Saving and loading keep
// every number exactly, so an item both writers kept compares equal on both sides.
auto key(const zoom::Zoom& z) { return std::tie(z.start, z.end, z.scale, z.x, z.y); }
auto key(const mask::Mask& m) { return std::tie(m.start, m.end, m.x, m.y, m.w, m.h, m.cover); }
auto key(const music::Music& s) { return std::tie(s.start, s.end, s.file, s.name, s.from, s.volume, s.fade); }

template <class T>
struct ByValue {
    bool operator()(const T& a, const T& b) const { return key(a) < key(b); }
};

// How many copies of one value the result holds, from the copies in base, ours and theirs.
long wanted(long base, long ours, long theirs) {
    if (ours == base) return theirs;
    if (theirs == base || theirs == ours) return ours;
    return std::clamp(theirs + ours - base, 0L, std::max(ours, theirs));
}

// The items in our order; an item only they added follows the item it follows in their list, so
// an item either side changed in place keeps its place.
template <class T>
std::vector<T> merged_items(const std::vector<T>& base, const std::vector<T>& ours, const std::vector<T>& theirs) {
    if (ours == base) return theirs;
    if (theirs == base || theirs == ours) return ours;
    struct Count {
        long base = 0, ours = 0, theirs = 0, left = 0;
        std::vector<size_t> placed;  // where our copies went in `kept`
        size_t seen = 0;             // their copies walked so far
    };
    std::map<std::reference_wrapper<const T>, Count, ByValue<T>> counts;
    for (const auto& item : base) ++counts[item].base;
    for (const auto& item : ours) ++counts[item].ours;
    for (const auto& item : theirs) ++counts[item].theirs;
    for (auto& [_, c] : counts) c.left = wanted(c.base, c.ours, c.theirs);

    std::vector<const T*> kept;
    for (const auto& item : ours) {
        auto& c = counts.find(item)->second;
        if (c.left == 0) continue;
        --c.left;
        c.placed.push_back(kept.size());
        kept.push_back(&item);
    }
    // (slot, item): slot 0 is before the first kept item, slot i right after kept item i - 1.
    std::vector<std::pair<size_t, const T*>> added;
    size_t slot = 0;
    for (const auto& item : theirs) {
        auto& c = counts.find(item)->second;
        if (c.seen < c.placed.size()) slot = c.placed[c.seen] + 1;
        else if (c.left > 0) {
            --c.left;
            added.emplace_back(slot, &item);
        }
        ++c.seen;
    }
    std::stable_sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<T> out;
    out.reserve(kept.size() + added.size());
    auto next = added.begin();
    for (size_t i = 0; i <= kept.size(); ++i) {
        for (; next != added.end() && next->first == i; ++next) out.push_back(*next->second);
        if (i < kept.size()) out.push_back(*kept[i]);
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
std::optional<std::vector<T>> merged_track(const std::vector<T>& base, const std::vector<T>& ours,
                                           const std::vector<T>& theirs) {
    auto out = merged_items(base, ours, theirs);
    std::stable_sort(out.begin(), out.end(), [](const T& a, const T& b) { return a.start < b.start; });
    if (overlapping(out) && !overlapping(ours) && !overlapping(theirs)) return std::nullopt;
    return out;
}

}  // namespace

std::expected<Project, Clash> merged(const Project& base, const Project& ours, const Project& theirs) {
    Project out = theirs;
    auto keep = [](auto& into, const auto& b, const auto& o) {
        if (!(o == b)) into = o;
    };
    keep(out.duration, base.duration, ours.duration);
    keep(out.width, base.width, ours.width);
    keep(out.height, base.height, ours.height);
    auto zooms = merged_track(base.zooms, ours.zooms, theirs.zooms);
    if (!zooms) return std::unexpected(Clash::Zooms);
    out.zooms = std::move(*zooms);
    out.masks = merged_items(base.masks, ours.masks, theirs.masks);
    keep(out.style, base.style, ours.style);
    if (ours.blanks != base.blanks || ours.cuts != base.cuts) {
        out.blanks = ours.blanks;
        out.cuts = ours.cuts;
    }
    if (ours.splits != base.splits || ours.removed != base.removed) {
        out.splits = ours.splits;
        out.removed = ours.removed;
    }
    keep(out.speed, base.speed, ours.speed);
    auto music = merged_track(base.music, ours.music, theirs.music);
    if (!music) return std::unexpected(Clash::Songs);
    out.music = std::move(*music);
    keep(out.duck, base.duck, ours.duck);
    keep(out.denoise, base.denoise, ours.denoise);
    if (out.nothing_remains() && !ours.nothing_remains() && !theirs.nothing_remains())
        return std::unexpected(Clash::NothingRemains);
    return out;
}

}  // namespace quillora_core::project
