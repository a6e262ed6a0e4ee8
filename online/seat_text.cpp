// SPDX-License-Identifier: MIT
#include "online/seat_text.h"

#include <nlohmann/json.hpp>

namespace quill::online {
namespace {

using Json = nlohmann::json;

// No address or way kept with a seat is longer.
constexpr std::size_t kLongestField = 512;

// Takes lowercase hex only, in full length: a token with "A" to "F" in it is refused, not folded
// to lowercase.
bool isToken(const std::string& text) {
    if (text.size() != kTokenLength)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}  // namespace

std::string seatText(const StoredSeat& seat) {
    Json json = {{"server", seat.server},
                 {"way", seat.way},
                 {"game", seat.game},
                 {"side", sideName(seat.side)},
                 {"token", seat.token}};
    // A seat without a code still writes the field, as null, because parseSeat wants all six
    // fields present.
    json["code"] = seat.code ? Json(*seat.code) : Json(nullptr);
    return json.dump() + "\n";
}

// Checks run from cheap to specific, and the first that fails names the reason. Each field is
// tested for presence and type before it is read: on a const Json, operator[] with a missing key
// is undefined, and get with the wrong type throws.
std::optional<StoredSeat> parseSeat(std::string_view text, std::string* why) {
    auto fail = [why](const std::string& reason) -> std::optional<StoredSeat> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (text.size() > kLongestSeatFile)
        return fail("it is too long");
    // With exceptions turned off, malformed text comes back as a discarded value, tested on the
    // next line, instead of a throw.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return fail("it is not a JSON object");
    // Six fields in number, and each of the six names found below, together leave no room for an
    // unknown field.
    if (json.size() != 6)
        return fail("it does not hold exactly the six fields of a seat");
    for (const char* name : {"server", "way", "side", "token"}) {
        if (!json.contains(name) || !json[name].is_string()) {
            return fail(std::string("its \"") + name + "\" is missing or not text");
        }
    }
    StoredSeat seat;
    seat.server = json["server"].get<std::string>();
    seat.way = json["way"].get<std::string>();
    if (seat.server.size() > kLongestField || seat.way.size() > kLongestField)
        return fail("a field is too long");
    // An unsigned value above the int64 range turns negative in get, so 18446744073709551615 reads
    // as -1 and is refused here as well.
    if (!json.contains("game") || !json["game"].is_number_integer() ||
        json["game"].get<std::int64_t>() <= 0) {
        return fail("its \"game\" is not a game number");
    }
    seat.game = json["game"].get<std::int64_t>();
    const auto side = parseSide(json["side"].get<std::string>());
    if (!side)
        return fail("its \"side\" is not white or black");
    seat.side = *side;
    seat.token = json["token"].get<std::string>();
    if (!isToken(seat.token))
        return fail("its \"token\" is not a seat token");
    if (!json.contains("code"))
        return fail("its \"code\" is missing");
    if (!json["code"].is_null()) {
        if (!json["code"].is_string())
            return fail("its \"code\" is not text");
        const auto code = canonicalCode(json["code"].get<std::string>());
        // The code must already be in canonical form; another spelling of a valid code is refused,
        // not corrected.
        if (!code || *code != json["code"].get<std::string>())
            return fail("its \"code\" is not an invite code");
        seat.code = *code;
    }
    return seat;
}

}  // namespace quill::online
