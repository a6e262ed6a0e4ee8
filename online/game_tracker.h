// SPDX-License-Identifier: MIT
#pragma once
// What a client knows of its online game, kept from the server's messages:
// the seat and its token (to resume), the moves by ply, the board they make,
// the opponent's presence and the end. No network and no GL here.

#include <optional>
#include <string>
#include <vector>

#include "game/notation.h"
#include "online/protocol.h"

namespace quill::online {

class GameTracker {
public:
    // Takes in one message from the server; false when it does not fit what
    // is known (a move out of order, a move the rules refuse).
    bool take(const ServerMessage& message);

    bool seated() const { return game_ != 0; }
    std::int64_t game() const { return game_; }
    Side side() const { return side_; }
    const std::string& token() const { return token_; }
    const std::optional<std::string>& code() const { return code_; }
    bool started() const { return started_; }
    const std::optional<Outcome>& ended() const { return ended_; }
    bool opponentPresent() const { return opponentPresent_; }
    const std::vector<std::string>& moves() const { return moves_; }
    int ply() const { return static_cast<int>(moves_.size()); }
    const GamePosition& position() const { return position_; }
    bool myTurn() const;
    const std::optional<Drag>& opponentDrag() const { return opponentDrag_; }
    const std::optional<Error>& lastError() const { return lastError_; }
    const TimeControl& control() const { return control_; }
    // Both clocks as the server last told them; none before the start.
    const std::optional<Clocks>& clocks() const { return clocks_; }
    // A standing draw offer, and after the end a rematch asked for: by which side.
    const std::optional<Side>& drawOffer() const { return drawOffer_; }
    const std::optional<Side>& rematchOffer() const { return rematchOffer_; }

    // The message that takes this seat back on a new connection.
    Resume resumeMessage() const { return Resume{game_, token_, ply()}; }

private:
    std::int64_t game_ = 0;
    Side side_ = Side::White;
    std::string token_;
    std::optional<std::string> code_;
    bool started_ = false;
    std::optional<Outcome> ended_;
    bool opponentPresent_ = true;
    std::vector<std::string> moves_;
    GamePosition position_;
    std::optional<Drag> opponentDrag_;
    std::optional<Error> lastError_;
    TimeControl control_ = kDefaultControl;
    std::optional<Clocks> clocks_;
    std::optional<Side> drawOffer_;
    std::optional<Side> rematchOffer_;
};

}  // namespace quill::online
