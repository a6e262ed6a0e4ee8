#include "sound/music_player.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace quill {
namespace {

constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kChunkSamples = 2048;
constexpr int kLoopForever = -1;

}  // namespace

bool MusicPlayer::initAudio() {
    // The window belongs to the GLUT toolkit: SDL only brings the sound, and
    // leaves the process's signals alone.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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

bool MusicPlayer::isPlaying() const { return stream != nullptr && Mix_PlayingMusic() != 0; }

MusicPlayer& musicPlayer() {
    static MusicPlayer instance;
    return instance;
}

}  // namespace quill
