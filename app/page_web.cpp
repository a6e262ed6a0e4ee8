// SPDX-License-Identifier: MIT
#include "app/page_web.h"

#include <emscripten.h>

#include <sstream>

#include "game/geometry.h"
#include "online/seat_text.h"

namespace quill::page {
namespace {

// Hands each whole line written to it to console.info.
class ConsoleNotes : public std::stringbuf {
protected:
    // Runs when the stream is flushed, not at each '\n', so a writer has to end with std::endl or
    // std::flush for its lines to appear. "a\nb\n" makes two console calls.
    int sync() override {
        std::string text = str();
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             end = text.find('\n', start)) {
            const std::string line = text.substr(start, end - start);
            // The script runs before EM_ASM returns, so the pointer from c_str() is still valid
            // when UTF8ToString copies the text.
            EM_ASM({ console.info(UTF8ToString($0)); }, line.c_str());
            start = end + 1;
        }
        str(text.substr(start));
        return 0;
    }
};

}  // namespace

std::ostream& notes() {
    // The buffer is declared before the stream that points to it, so it is built first and
    // destroyed last.
    static ConsoleNotes buffer;
    static std::ostream stream(&buffer);
    return stream;
}

void showOnlineFailure(const std::string& line) {
    EM_ASM({ Module.quillShowOnlineFailure(UTF8ToString($0)); }, line.c_str());
}

void showInvite(const std::string& server, const std::string& code, std::int64_t watchable) {
    // A JavaScript number is a double, so the 64-bit game number is passed as one; whole numbers
    // up to 2^53 stay exact.
    EM_ASM({ Module.quillShowInvite(UTF8ToString($0), UTF8ToString($1), $2); }, server.c_str(),
           code.c_str(), static_cast<double>(watchable));
}

void showRefusal(const std::string& message) {
    EM_ASM({ Module.quillShowRefusal(UTF8ToString($0)); }, message.c_str());
}

void hideMessage() {
    EM_ASM({ Module.quillHideMessage(); });
}

void showGameEnded() {
    EM_ASM({ Module.quillShowGameEnded(); });
}

void showClocks(const std::optional<online::Clocks>& clocks) {
    // Holds the last texts sent to the page, across calls and games, so that a call on every frame
    // touches the page only on a change.
    static std::string shown;
    if (!clocks) {
        return;
    }
    // Empty when neither clock runs. The running side is part of the compared text, so a change of
    // turn reaches the page even if both times read the same.
    const char* running = !clocks->running                          ? ""
                          : *clocks->running == online::Side::White ? "white"
                                                                    : "black";
    const std::string white = online::clockText(clocks->white);
    const std::string black = online::clockText(clocks->black);
    const std::string now = white + "|" + black + "|" + running;
    if (now == shown) {
        return;
    }
    shown = now;
    EM_ASM(
        { Module.quillShowClocks(UTF8ToString($0), UTF8ToString($1), UTF8ToString($2), $3, $4); },
        white.c_str(), black.c_str(), running, clocks->white < online::kWarningTime,
        clocks->black < online::kWarningTime);
}

namespace {
// The script calls the exported quillFrame, which takes no arguments, so the function to run is
// kept here. Null means that no frames are wanted.
void (*frameCall)() = nullptr;
}  // namespace

// Each run has its own frames object, held by its callbacks, so a callback left over from a
// stopped run sees its own flag and ends. Call stopFrames() before starting again: a second call
// replaces Module.quillFrames without stopping the first loop.
void runFrames(void (*frame)()) {
    frameCall = frame;
    EM_ASM({
        const frames = Module.quillFrames = {running : true};
        const onFrame = function() {
            // The frame may itself call stopFrames(); one more callback is then still requested
            // below, and it ends here without drawing.
            if (!frames.running)
                return;
            Module._quillFrame();
            requestAnimationFrame(onFrame);
        };
        requestAnimationFrame(onFrame);
        frames.hidden = setInterval(
            function() {
                // Testing document.hidden keeps the timer from adding frames while the page is
                // visible and requestAnimationFrame drives the game.
                if (frames.running && document.hidden)
                    Module._quillFrame();
            },
            250);
    });
}

void stopFrames() {
    frameCall = nullptr;
    EM_ASM({
        if (Module.quillFrames) {
            // The animation callback already requested is not cancelled, so the flag is what ends
            // that loop; the timer is cleared outright.
            Module.quillFrames.running = false;
            clearInterval(Module.quillFrames.hidden);
        }
    });
}

void frameDrawn() {
    EM_ASM({
        Module.quillFramesDrawn = (Module.quillFramesDrawn || 0) + 1;
        Module.quillFirstFrameAt = Module.quillFirstFrameAt || performance.now();
    });
}

// Browser.mouseX and mouseY are in the canvas's own pixels, whatever size
// the page shows it at; the game's window is kWindowSize across.
int pointerX() {
    // Scales by the canvas's own width: on a canvas 1200 pixels wide, a mouseX of 600 gives half
    // of kWindowSize.
    return EM_ASM_INT({ return Math.round(Browser.mouseX * $0 / Module.canvas.width); },
                      kWindowSize);
}
int pointerY() {
    return EM_ASM_INT({ return Math.round(Browser.mouseY * $0 / Module.canvas.height); },
                      kWindowSize);
}

int canvasSide() {
    // A page that does not define quillCanvasSide gets the plain window size.
    return EM_ASM_INT({ return Module.quillCanvasSide ? Module.quillCanvasSide() : $0; },
                      kWindowSize);
}

namespace {

// The browser's storage for this page's origin, by key; nothing where the
// browser keeps none (storage turned off, a private window that refuses).
std::optional<std::string> storedText(const std::string& key) {
    // Its length first (with the closing NUL), then the text into room made here.
    const int size = EM_ASM_INT(
        {
            try {
                var value = window.localStorage.getItem(UTF8ToString($0));
                // The added byte for the NUL tells an empty value (1) from a missing one (-1).
                return value == null ? -1 : lengthBytesUTF8(value) + 1;
            } catch (e) {
                return -1;
            }
        },
        key.c_str());
    if (size <= 0)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    const int copied = EM_ASM_INT(
        {
            try {
                var value = window.localStorage.getItem(UTF8ToString($0));
                // The value is read a second time, and the buffer was sized for the first reading.
                // A different length is treated as nothing stored, since stringToUTF8 would cut a
                // longer text to fit.
                if (value == null || lengthBytesUTF8(value) + 1 != $2)
                    return 0;  // changed in between, by another tab
                stringToUTF8(value, $1, $2);
                return 1;
            } catch (e) {
                return 0;
            }
        },
        key.c_str(), text.data(), size);
    if (copied == 0)
        return std::nullopt;
    // Drops the NUL that stringToUTF8 wrote: "abc" was given 4 bytes and ends up with 3.
    text.pop_back();
    return text;
}

bool storeText(const std::string& key, const std::string& text) {
    return EM_ASM_INT(
        {
            try {
                // setItem throws when storage is refused or full; the catch turns that into false
                // for keepSeat to report.
                window.localStorage.setItem(UTF8ToString($0), UTF8ToString($1));
                return 1;
            } catch (e) {
                return 0;
            }
        },
        key.c_str(), text.c_str());
}

// The seat kept in the browser's storage, one per server and way of finding
// the game, as the desktop keeps one file each: a reload, or the page opened
// again, takes it back.
class PageShell : public OnlineShell {
public:
    explicit PageShell(const OnlineRequest& request)
        : server_(request.server),
          way_(seatWay(request)),
          key_("quillmere-seat " + server_ + " " + way_) {}

    std::optional<online::Seated> loadSeat(std::string* note) override {
        const std::optional<std::string> text = storedText(key_);
        if (!text)
            return std::nullopt;
        std::string why;
        const std::optional<online::StoredSeat> stored = online::parseSeat(*text, &why);
        // The key already names the server and the way, but the stored text must agree with both.
        // The test for an empty result comes first because the others dereference it.
        if (!stored || stored->server != server_ || stored->way != way_) {
            *note = "the seat kept in this browser cannot be read (" +
                    (stored ? std::string("another game's") : why) + "); a new seat replaces it";
            // Removed at once, so that the next load does not meet the same unreadable text and
            // give the note again.
            forgetSeat();
            return std::nullopt;
        }
        return online::Seated{stored->game, stored->side, stored->token, stored->code};
    }
    bool keepSeat(const online::Seated& seat, std::string* why) override {
        if (storeText(key_, online::seatText(
                                {server_, way_, seat.game, seat.side, seat.token, seat.code}))) {
            // The hook is optional and runs only after the seat is stored.
            EM_ASM({
                if (Module.quillSeatKept)
                    Module.quillSeatKept();
            });
            return true;
        }
        *why = "this browser keeps nothing for the page";
        return false;
    }
    void forgetSeat() override {
        EM_ASM(
            {
                try {
                    // A failed removal is ignored, and the page's hook is still called afterwards.
                    window.localStorage.removeItem(UTF8ToString($0));
                } catch (e) {
                }
                if (Module.quillSeatForgotten)
                    Module.quillSeatForgotten();
            },
            key_.c_str());
    }
    std::string seatPlace() const override { return "this browser"; }
    std::string elsewhere() const override { return "another tab"; }
    void showInvite(const std::string& server, const std::string& code,
                    std::int64_t watchable) override {
        // The qualifier is needed: a plain showInvite would name this member and call itself
        // without end.
        page::showInvite(server, code, watchable);
    }
    void gameBegins() override { hideMessage(); }
    void showFailure(const std::string& why) override { showOnlineFailure("quillmere: " + why); }
    void showTakenElsewhere() override {
        EM_ASM({ Module.quillShowTakenElsewhere(); });
    }
    void showWatchers(int count) override {
        EM_ASM({ Module.quillShowWatchers($0); }, count);
    }

private:
    // Members are initialised in the order declared, and key_ is built from the two before it, so
    // it has to stay last.
    std::string server_;
    std::string way_;
    std::string key_;
};

}  // namespace

std::unique_ptr<OnlineShell> onlineShell(const OnlineRequest& request) {
    return std::make_unique<PageShell>(request);
}

}  // namespace quill::page

// The C linkage and EMSCRIPTEN_KEEPALIVE let the script in runFrames reach this as
// Module._quillFrame, though no C++ code calls it. The null test makes a call that arrives after
// stopFrames() do nothing.
extern "C" EMSCRIPTEN_KEEPALIVE void quillFrame() {
    if (quill::page::frameCall != nullptr) {
        quill::page::frameCall();
    }
}
