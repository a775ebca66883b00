/*
 * Stores ideas for later items and folds an idea into the real item once that exists. Both jobs
 * hold the folder's write lock while they read and change its item files, so what they checked
 * still stands when they write, as far as other writers take the same lock. The forms without a
 * folder look it up and pass it on. Refusals and failed steps come back as error results.
 */
#include "desktop_kit/library/plans.h"

#include <algorithm>
#include <system_error>

#include "base/text.h"
#include "desktop_kit/foundation/dates.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/store.h"

namespace desktop_kit::library {
namespace fs = std::filesystem;

namespace {

// The day part zero-padded when it is a real day written without padding; else as given.
std::string padded_date(std::string_view date) {
    // Only the part before "T" is padded and the rest is put back as it was: "2026-1-2T09:00"
    // becomes "2026-01-02T09:00".
    const size_t t = date.find('T');
    const std::string_view day = date.substr(0, t);
    auto padded = dates::padded_day(day);
    if (!padded) return std::string(date);
    return *padded + std::string(t == std::string_view::npos ? std::string_view() : date.substr(t));
}

}  // namespace

// Goes by whole characters, so a letter of several bytes is copied complete. Runs aren't collapsed
// and ends aren't trimmed: "A & B!" gives "a---b-".
std::string slug(std::string_view title) {
    const std::string lower = base::text::lower(title);
    std::string out;
    for (size_t at = 0; at < lower.size();) {
        const size_t start = at;
        const char32_t c = base::text::next(lower, at);
        if (base::text::is_letter_or_digit(c)) out.append(lower, start, at - start);
        else out += '-';
    }
    return out;
}

base::Result<Item> plan_in(const fs::path& folder, Kind kind, std::string_view title, std::string_view date,
                           std::string_view notes, std::vector<std::string> tags) {
    Item item;
    item.id = "plan:" + std::to_string(now()) + "-" + slug(title);
    item.app = "library";
    item.kind = kind;
    item.title = std::string(base::text::trim(title));
    item.status = Status::Planned;
    item.date = padded_date(base::text::trim(date));
    item.notes = std::string(base::text::trim(notes));
    item.tags = std::move(tags);
    item.updated = now();
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Held from the clash check through the upsert, so no other holder of the lock can store the
    // same id in between.
    const WriteLock hold = lock_for_writing(folder);
    // The same title in the same second makes the same id, and a merge would silently replace
    // the first idea's notes and date with the second's.
    if (auto stored = read_item(file_of(folder, item.id)); stored && stored->id == item.id)
        return base::fail("an idea titled " + item.title + " was planned in this same second already (" + item.id +
                          "): plan it again in a moment");
    return upsert_held(hold, folder, std::move(item));
}

base::Result<Item> plan(Kind kind, std::string_view title, std::string_view date, std::string_view notes,
                        std::vector<std::string> tags) {
    return plan_in(TRY(require_dir()), kind, title, date, notes, std::move(tags));
}

base::Result<Item> fulfil_in(const fs::path& folder, std::string_view idea_id, std::string_view real_id) {
    // Files are compared rather than ids, so two ids that lead to the same file are refused too.
    const fs::path idea_file = file_of(folder, idea_id);
    // Merging an idea into itself and then deleting it would lose the item.
    if (idea_file == file_of(folder, real_id)) return base::fail("an idea can't fulfil itself");
    const WriteLock hold = lock_for_writing(folder);
    const Item idea = TRY(read_item(idea_file));
    if (idea.status != Status::Planned) return base::fail(std::string(idea_id) + " isn't a planned idea");
    Item real = TRY(read_item(file_of(folder, real_id)));
    if (real.notes.empty()) real.notes = idea.notes;
    else if (!idea.notes.empty()) real.notes = idea.notes + "\n\n" + real.notes;
    for (const auto& tag : idea.tags)
        if (std::find(real.tags.begin(), real.tags.end(), tag) == real.tags.end()) real.tags.push_back(tag);
    // The target alone decides whether a link is a duplicate; the real item's own link is the one
    // kept.
    for (const Link& link : idea.links)
        if (std::none_of(real.links.begin(), real.links.end(), [&](const Link& l) { return l.target == link.target; }))
            real.links.push_back(link);
    real.updated = now();
    // Written before the idea is deleted: if this fails the idea is untouched, and a failed
    // deletion leaves both files.
    TRY_VOID(write(folder, real));
    std::error_code ec;
    // remove answers false without setting ec when the file is already gone, so that case gets its
    // message here.
    if (!fs::remove(idea_file, ec))
        return base::fail("Can't delete " + idea_file.string() + ": " +
                          (ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message()));
    return real;
}

base::Result<Item> fulfil(std::string_view idea_id, std::string_view real_id) {
    return fulfil_in(TRY(require_dir()), idea_id, real_id);
}

}  // namespace desktop_kit::library
