// SPDX-License-Identifier: MIT
#include "sound/music_player.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>

namespace quill {
namespace {

constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kChunkSamples = 2048;
constexpr int kLoopForever = -1;

// Takes the ALSA library's diagnostics and drops them. With no sound card
// SDL still picks ALSA, and opening ALSA's default device then prints a page
// of configuration errors on standard error; the game only needs to know
// that the output failed, which SDL already tells it.
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

bool MusicPlayer::initAudio() {
    // The window belongs to the GLUT toolkit: SDL only brings the sound, and
    // leaves the process's signals alone.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A machine without sound plays silently and quietly.
    snd_lib_error_set_handler(dropAlsaMessage);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return false;
    }
    return Mix_OpenAudio(kOutputRate, MIX_DEFAULT_FORMAT, kOutputChannels, kChunkSamples) == 0;
}

void MusicPlayer::playMusic(const std::string& path) {
    if (stream != nullptr) {
        Mix_FreeMusic(stream);
    }
    stream = Mix_LoadMUS(path.c_str());
    if (stream != nullptr) {
        Mix_PlayMusic(stream, kLoopForever);
    }
}

void MusicPlayer::stopMusic() {
    if (stream != nullptr) {
        Mix_HaltMusic();
    }
}

bool MusicPlayer::isPlaying() const {
    return stream != nullptr && Mix_PlayingMusic() != 0;
}

MusicPlayer& musicPlayer() {
    static MusicPlayer instance;
    return instance;
}

}  // namespace quill
