// SPDX-License-Identifier: MIT
#include "app/page_web.h"

#include <emscripten.h>

#include <sstream>

namespace quill::page {
namespace {

// Hands each whole line written to it to console.info.
class ConsoleNotes : public std::stringbuf {
protected:
    int sync() override {
        std::string text = str();
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             end = text.find('\n', start)) {
            const std::string line = text.substr(start, end - start);
            EM_ASM({ console.info(UTF8ToString($0)); }, line.c_str());
            start = end + 1;
        }
        str(text.substr(start));
        return 0;
    }
};

}  // namespace

std::ostream& notes() {
    static ConsoleNotes buffer;
    static std::ostream stream(&buffer);
    return stream;
}

void showOnlineFailure(const std::string& line) {
    EM_ASM({ Module.quillShowOnlineFailure(UTF8ToString($0)); }, line.c_str());
}

void showInvite(const std::string& server, const std::string& code) {
    EM_ASM({ Module.quillShowInvite(UTF8ToString($0), UTF8ToString($1)); }, server.c_str(),
           code.c_str());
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
    static std::string shown;
    if (!clocks) {
        return;
    }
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

void frameDrawn() {
    EM_ASM({
        Module.quillFramesDrawn = (Module.quillFramesDrawn || 0) + 1;
        Module.quillFirstFrameAt = Module.quillFirstFrameAt || performance.now();
    });
}

int pointerX() {
    return EM_ASM_INT({ return Browser.mouseX; });
}
int pointerY() {
    return EM_ASM_INT({ return Browser.mouseY; });
}

namespace {

class PageShell : public OnlineShell {
public:
    std::optional<online::Seated> loadSeat(std::string*) override { return std::nullopt; }
    bool keepSeat(const online::Seated&, std::string*) override { return true; }
    void forgetSeat() override {}
    std::string seatPlace() const override { return "this page"; }
    void showInvite(const std::string& server, const std::string& code) override {
        page::showInvite(server, code);
    }
    void gameBegins() override { hideMessage(); }
    void showFailure(const std::string& why) override { showOnlineFailure("quillmere: " + why); }
};

}  // namespace

std::unique_ptr<OnlineShell> onlineShell() {
    return std::make_unique<PageShell>();
}

}  // namespace quill::page
