// SPDX-License-Identifier: MIT
// What a game's clocks say at a moment, read from the store's view of it.
#include <algorithm>

#include "server/store.h"

namespace quill::server {

using online::Side;

// Works out what a game's stored clocks come to at a given moment, when the side to move runs out
// of time and how the game then ends, and gives two enums their text names. clocksAt and flagAt
// both count from turnSince. While plies is below 2 the clocks stand still, kFirstMoveMs limits
// the wait instead, and flagOutcome aborts the game rather than giving it to the opponent.
online::Clocks GameView::clocksAt(std::int64_t now) const {
    online::Clocks clocks{whiteClock.left, blackClock.left, std::nullopt};
    if (!turnSince || ended)
        return clocks;
    clocks.running = toMove();
    // Before a side's first move its clock does not run.
    if (plies < 2)
        return clocks;
    online::Millis& running = toMove() == Side::White ? clocks.white : clocks.black;
    // With 5000 ms left, turnSince 1000 and now 4000, the clock shows 2000. It stops at 0 when the
    // flag has fallen but the game has not been ended yet.
    running = std::max(running - online::Millis(now - *turnSince), online::Millis(0));
    return clocks;
}

std::optional<std::int64_t> GameView::flagAt() const {
    if (!turnSince || ended || !started)
        return std::nullopt;
    if (plies < 2)
        return *turnSince + kFirstMoveMs;
    return *turnSince + online::flagFallsAfter(clock(toMove())).count();
}

online::Outcome GameView::flagOutcome() const {
    if (plies < 2)
        return {online::Result::None, online::EndCause::Aborted};
    return {toMove() == Side::White ? online::Result::Black : online::Result::White,
            online::EndCause::Time};
}

const char* offerCode(OfferVerdict verdict) {
    switch (verdict) {
        case OfferVerdict::Offered:
            return "offered";
        case OfferVerdict::Accepted:
            return "accepted";
        case OfferVerdict::Declined:
            return "declined";
        case OfferVerdict::NoOffer:
            return "no-offer";
        case OfferVerdict::TooSoon:
            return "too-soon";
        case OfferVerdict::GameOver:
            return "game-over";
        case OfferVerdict::OpponentGone:
            return "opponent-gone";
        case OfferVerdict::GameOn:
            break;
    }
    return "game-on";
}

const char* audienceName(Audience audience) {
    switch (audience) {
        case Audience::Listed:
            return "listed";
        case Audience::Watchable:
            return "watchable";
        case Audience::Private:
            break;
    }
    return "private";
}

}  // namespace quill::server
