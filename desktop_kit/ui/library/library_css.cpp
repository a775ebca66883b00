/*
 * Supplies the rules for the library list, the pipeline calendar and the card dragged across it.
 * Colours come from the same --kit-* page properties as the header's, each with a dark fallback,
 * so the application recolours all of them in one place. Status colours take a second route: a
 * status class sets --kit-status, and the dots, status selectors and calendar chips read it.
 */
#include "desktop_kit/ui/library/library.h"

namespace desktop_kit::ui::library {

// A status colour is defined once and reaches its users by inheritance: kit-status-ready on an
// element sets --kit-status to #57ab5a, and a dot on or inside that element is filled with it,
// while a chip gets it as its 3-pixel left edge. There is no fallback value, so a dot without a
// status class on itself or an ancestor is transparent, and a chip or selector loses its coloured
// edge. A new status needs its own class here before its items show a colour.
const std::string& stylesheet() {
    // The raw string lets the CSS keep its quotes and line breaks without escapes; it ends at the
    // first closing parenthesis followed by css and a quote, so that sequence may not occur in the
    // rules. The calendar's lines are not borders: the grid has the line colour as its background
    // and 1-pixel gaps, and the cells cover the rest, so a cell without its own background would
    // appear as a block of line colour. Columns use minmax(0, 1fr) and cells min-width: 0, so that
    // a long title is cut with an ellipsis instead of widening its day.
    static const std::string text = R"css(/* The shared media library's list and pipeline calendar. Colours come from the --kit-* custom
   properties the application sets on the page body; the value after the comma is the fallback. */
.kit-library, .kit-cal { display: flex; flex-direction: column; gap: 12px; padding: 16px 20px; box-sizing: border-box; min-height: 100%; color: var(--kit-text, #e6e8ec); font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif; font-size: 13px; }
.kit-library.kit-drop-over { outline: 2px dashed var(--kit-accent, #6ea8fe); outline-offset: -6px; }
.kit-lib-bar { display: flex; flex-wrap: wrap; align-items: center; gap: 8px; }
.kit-lib-search { flex: 1; min-width: 180px; height: 30px; box-sizing: border-box; padding: 0 10px; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 6px; background: var(--kit-bar, #1a1d24); color: inherit; font: inherit; }
.kit-lib-select, .kit-lib-tags { height: 28px; box-sizing: border-box; padding: 0 8px; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 6px; background: var(--kit-bar, #1a1d24); color: inherit; font: inherit; font-size: 12.5px; }
.kit-lib-chips { display: flex; flex-wrap: wrap; gap: 4px; }
.kit-chip { display: inline-flex; align-items: center; gap: 6px; height: 26px; padding: 0 10px; box-sizing: border-box; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 13px; background: transparent; color: var(--kit-muted, #8a909c); font: inherit; font-size: 12px; cursor: pointer; white-space: nowrap; }
.kit-chip:hover { color: var(--kit-text, #e6e8ec); background: var(--kit-hover, rgba(255, 255, 255, 0.06)); }
.kit-chip.kit-on { color: var(--kit-text, #e6e8ec); border-color: var(--kit-accent, #6ea8fe); }
.kit-lib-count { margin-left: auto; color: var(--kit-muted, #8a909c); font-size: 12px; font-variant-numeric: tabular-nums; }
.kit-lib-error { margin: 0; padding: 8px 10px; border-radius: 6px; background: rgba(240, 90, 90, 0.12); color: #f08a8a; }
.kit-lib-empty { color: var(--kit-muted, #8a909c); text-align: center; padding: 40px 0; }
.kit-lib-empty p { margin: 4px 0; }
.kit-lib-hint { margin: 0; color: var(--kit-muted, #8a909c); font-size: 12px; text-align: center; }
.kit-lib-list { display: flex; flex-direction: column; gap: 6px; }
.kit-lib-row { display: flex; gap: 16px; align-items: flex-start; padding: 10px 12px; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 8px; background: var(--kit-bar, #1a1d24); }
.kit-lib-main { flex: 1; min-width: 0; display: flex; flex-direction: column; gap: 5px; }
.kit-lib-title { display: flex; align-items: baseline; gap: 8px; min-width: 0; }
.kit-lib-kind { flex-shrink: 0; font-size: 11px; text-transform: uppercase; letter-spacing: 0.4px; color: var(--kit-muted, #8a909c); }
.kit-lib-name { border: 0; padding: 0; background: none; color: inherit; font: inherit; font-weight: 600; font-size: 14px; text-align: left; cursor: pointer; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.kit-lib-name:hover { color: var(--kit-accent, #6ea8fe); }
.kit-lib-meta { display: flex; flex-wrap: wrap; gap: 4px 12px; color: var(--kit-muted, #8a909c); font-size: 12px; }
.kit-lib-file { max-width: 260px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.kit-missing { color: #e5a050; }
.kit-lib-file.kit-missing { text-decoration: line-through; }
.kit-lib-links { display: flex; flex-wrap: wrap; gap: 4px; }
.kit-link { border: 0; padding: 2px 6px; border-radius: 4px; background: var(--kit-hover, rgba(255, 255, 255, 0.06)); color: var(--kit-accent, #6ea8fe); font: inherit; font-size: 12px; cursor: pointer; }
.kit-lib-side { display: flex; flex-direction: column; gap: 6px; align-items: stretch; width: 190px; flex-shrink: 0; }
.kit-lib-actions { display: flex; gap: 4px; flex-wrap: wrap; }
.kit-dot { width: 8px; height: 8px; border-radius: 50%; display: inline-block; background: var(--kit-status); }
/* One colour per status, everywhere. */
.kit-status-planned { --kit-status: #5fb3b3; }
.kit-status-recording { --kit-status: #e5534b; }
.kit-status-polishing { --kit-status: #e5a050; }
.kit-status-ready { --kit-status: #57ab5a; }
.kit-status-queued { --kit-status: #6ea8fe; }
.kit-status-posted { --kit-status: #b083f0; }
.kit-status-published { --kit-status: #8a909c; }
.kit-status-select { border-left: 4px solid var(--kit-status); }
.kit-cal-month { margin: 0 6px; font-size: 15px; font-weight: 600; min-width: 140px; text-align: center; }
.kit-cal-legend { margin-left: auto; }
.kit-legend { display: inline-flex; align-items: center; gap: 5px; color: var(--kit-muted, #8a909c); font-size: 12px; margin-left: 8px; }
.kit-cal-grid { display: grid; grid-template-columns: repeat(7, minmax(0, 1fr)); gap: 1px; background: var(--kit-line, #2a2f3a); border: 1px solid var(--kit-line, #2a2f3a); border-radius: 8px; overflow: hidden; }
.kit-cal-head { padding: 6px 8px; background: var(--kit-bar, #1a1d24); color: var(--kit-muted, #8a909c); font-size: 11px; text-transform: uppercase; }
.kit-cal-day { min-height: 92px; padding: 4px; background: var(--kit-bar, #1a1d24); display: flex; flex-direction: column; gap: 3px; min-width: 0; }
.kit-cal-out { opacity: 0.45; }
.kit-cal-today .kit-cal-num { color: var(--kit-accent, #6ea8fe); font-weight: 700; }
.kit-cal-num { font-size: 11px; color: var(--kit-muted, #8a909c); padding: 0 2px; }
.kit-cal-item { display: block; width: 100%; box-sizing: border-box; padding: 2px 6px; border: 0; border-left: 3px solid var(--kit-status); border-radius: 3px; background: var(--kit-hover, rgba(255, 255, 255, 0.06)); color: inherit; font: inherit; font-size: 11.5px; text-align: left; cursor: pointer; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.kit-cal-item:hover { filter: brightness(1.2); }
.kit-cal-item { display: flex; align-items: center; }
.kit-cal-label { flex: 1; min-width: 0; overflow: hidden; text-overflow: ellipsis; }
/* The chip itself takes every press, so the grab is measured from its corner. */
.kit-cal-time, .kit-cal-label { pointer-events: none; }
.kit-cal-movable { cursor: grab; }
.kit-cal-pen { flex: none; margin-left: 4px; padding: 0 2px; border-radius: 3px; color: var(--kit-muted, #8a909c); cursor: pointer; visibility: hidden; }
.kit-cal-item:hover .kit-cal-pen { visibility: visible; }
.kit-cal-pen:hover { color: inherit; background: var(--kit-hover, rgba(255, 255, 255, 0.1)); }
/* Nothing gets selected on the way during a drag. */
.kit-cal-grid { -webkit-user-select: none; user-select: none; }
.kit-cal-dragging, .kit-cal-dragging .kit-cal-item { cursor: grabbing; }
.kit-cal-held { opacity: 0.45; }
.kit-cal-ghost { width: 180px; z-index: 1000; opacity: 0.92; cursor: grabbing; background: var(--kit-bar, #1a1d24); box-shadow: 0 6px 18px rgba(0, 0, 0, 0.35); }
.kit-cal-drop { box-shadow: inset 0 0 0 2px var(--kit-accent, #6ea8fe); }
.kit-cal-edit { align-items: center; margin-bottom: 8px; }
.kit-cal-edit-title { font-size: 12.5px; max-width: 360px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.kit-cal-time { color: var(--kit-muted, #8a909c); margin-right: 4px; font-variant-numeric: tabular-nums; }
.kit-lib-plan { display: flex; flex-wrap: wrap; gap: 8px; align-items: flex-start; padding: 10px 12px; border: 1px dashed var(--kit-line, #2a2f3a); border-radius: 8px; }
.kit-lib-notes-input { flex-basis: 100%; min-height: 60px; box-sizing: border-box; padding: 6px 8px; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 6px; background: var(--kit-bar, #1a1d24); color: inherit; font: inherit; font-size: 12.5px; resize: vertical; }
.kit-lib-notes { margin: 0; color: var(--kit-muted, #8a909c); font-size: 12px; white-space: pre-wrap; display: -webkit-box; -webkit-line-clamp: 3; -webkit-box-orient: vertical; overflow: hidden; }
)css";
    // The chip rules depend on their order. The second kit-cal-item rule turns the block into a
    // flex row, so the label can shrink while the pen keeps its width. The pen is hidden by
    // visibility, not display, so its space stays reserved and the title doesn't jump on hover;
    // unlike the time and label it still takes its own presses. The grab cursor follows the chip's
    // pointer cursor and so replaces it, and the two-class dragging rule outweighs both. Drop
    // targets are marked by an inset shadow or an outline, neither of which takes up room, so
    // nothing moves under the pointer during a drag.
    return text;
}

}  // namespace desktop_kit::ui::library
