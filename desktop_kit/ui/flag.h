#pragma once
// A small flag for an AI region, drawn as inline SVG, and which regions are closed just now.
#include <string>
#include <vector>

#include "ui/node.h"
#include "ui/signal.h"

namespace desktop_kit::ui::flag {

struct RegionFlagProps {
    std::string region;  // a region id, compared exactly: no trimming, letter case counts

    bool operator==(const RegionFlagProps&) const = default;
};

// An svg of class "kit-flag" (view box 30 × 20); a grey rectangle for an id outside the table.
::ui::Node RegionFlag(const RegionFlagProps& props);

// The ids of the regions the gateway reports closed: empty until its one request has answered,
// and when it failed. Asked once per component that calls it, off the UI thread.
::ui::Signal<std::vector<std::string>> use_closed_regions();

}  // namespace desktop_kit::ui::flag
