// SPDX-License-Identifier: MIT
// The browser's twin of music_player.cpp: emscripten's SDL 1.2 mixer
// emulation, which decodes the preloaded MP3 with Web Audio and loops it.
// The browser starts the sound at the player's first click (the title screen
// asks for one), when the emulation resumes its audio context.

#include <SDL/SDL_mixer.h>

#include "sound/music_player.h"

namespace quill {
namespace {

constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kChunkSamples = 2048;
constexpr int kLoopForever = -1;

}  // namespace

bool MusicPlayer::initAudio() {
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
