// SPDX-License-Identifier: MIT
#include "players/seat_file_shell.h"

#include <string>

#include "online/seat_file.h"

namespace quill {
namespace {

// Keeps an online game's seat in a file chosen by server and way, so that the same request finds
// it again. When loadSeat() finds the file in trouble, it swaps in one with no folder and the game
// goes on without a kept seat. Problems are handed back as text and nothing is printed here.
class SeatFileShell : public OnlineShell {
public:
    explicit SeatFileShell(const OnlineRequest& request)
        : server_(request.server),
          way_(seatWay(request)),
          file_(online::seatFolder(), server_, way_) {}

    std::optional<online::Seated> loadSeat(std::string* note) override {
        std::string trouble = file_.trouble();
        if (!trouble.empty()) {
            // Played as when there is no folder at all: the seat is kept nowhere.
            *note = trouble + "; this game cannot be taken back if the program ends";
            file_ = online::SeatFile("", server_, way_);
            return std::nullopt;
        }
        const std::optional<online::StoredSeat> stored = file_.load(&trouble);
        // trouble was empty before load(), so text in it now comes from the load itself.
        if (!trouble.empty())
            *note = trouble + "; a new seat replaces it";
        if (!stored)
            return std::nullopt;
        return online::Seated{stored->game, stored->side, stored->token, stored->code};
    }

    bool keepSeat(const online::Seated& seat, std::string* why) override {
        if (file_.path().empty())
            return true;  // nowhere to keep it, as said already
        return file_.store({server_, way_, seat.game, seat.side, seat.token, seat.code}, why);
    }

    void forgetSeat() override { file_.remove(); }
    std::string seatPlace() const override { return file_.path(); }

private:
    // server_ and way_ must stay declared before file_: members are built in declaration order,
    // and file_ is built from both.
    std::string server_;
    std::string way_;
    online::SeatFile file_;
};

}  // namespace

std::unique_ptr<OnlineShell> seatFileShell(const OnlineRequest& request) {
    return std::make_unique<SeatFileShell>(request);
}

}  // namespace quill
