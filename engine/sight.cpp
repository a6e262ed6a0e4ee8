// SPDX-License-Identifier: MIT
#include "engine/sight.h"

#include <algorithm>
#include <cstdlib>

namespace quill::engine {
namespace {

// Seen at once two columns apart; each two columns more, a little less.
constexpr double kSeenBySpan[] = {0.90, 0.75, 0.60, 0.45};  // spans 2, 4, 6, 8
constexpr double kPerMixedGiver = 0.80;
constexpr double kMadeFromAfar = 0.80;
constexpr int kFarReach = 4;

}  // namespace

bool isFarPull(Move move) {
    const CellCoord anchor = move.anchorCell();
    const CellCoord hover = move.hoverCell();
    // The larger of the two distances counts, so a diagonal pull four columns and four rows away
    // measures 4, not 8.
    return std::max(std::abs(hover.col - anchor.col), std::abs(hover.row - anchor.row)) >=
           kFarReach;
}

double noticeChance(const Threat& threat, bool madeFromAfar) {
    // Spans 2, 4, 6 and 8 map to entries 0 to 3; the clamp keeps any other span inside the table.
    const int spanIndex = std::clamp(threat.span / 2 - 1, 0, 3);
    double chance = kSeenBySpan[spanIndex];
    for (int i = 0; i < threat.mixedGivers; ++i) {
        chance *= kPerMixedGiver;
    }
    // A span of 4 with one mixed giver, made from afar, comes to 0.75 * 0.80 * 0.80 = 0.48.
    return madeFromAfar ? chance * kMadeFromAfar : chance;
}

double missChance(const std::vector<Threat>& threats, bool madeFromAfar) {
    double missed = 1;
    for (const Threat& threat : threats) {
        // Threats count as noticed independently: two with chance 0.90 leave 0.1 * 0.1 = 0.01, and
        // an empty list leaves 1.
        missed *= 1 - noticeChance(threat, madeFromAfar);
    }
    return missed;
}

}  // namespace quill::engine
