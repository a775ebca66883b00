#pragma once
// A small flag for an AI region, drawn as inline SVG.
#include <string>

#include "ui/node.h"

namespace desktop_kit::ui::flag {

struct RegionFlagProps {
    std::string region;  // a region id, compared exactly: no trimming, letter case counts

    bool operator==(const RegionFlagProps&) const = default;
};

// An svg of class "kit-flag" (view box 30 × 20); a grey rectangle for an id outside the table.
::ui::Node RegionFlag(const RegionFlagProps& props);

}  // namespace desktop_kit::ui::flag
