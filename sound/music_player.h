// SPDX-License-Identifier: MIT
#pragma once
// The background music: one looping, streamed track from start-up to exit.

#include <string>

struct _Mix_Music;

namespace quill {

class MusicPlayer {
public:
    // Opens the default audio output at 44100 Hz; false when there is none.
    bool initAudio();
    // Replaces whatever is playing with `path`, streamed and looping without
    // end. A file that cannot be opened leaves the game silent.
    void playMusic(const std::string& path);

    // Stops the music for good, as the game ends.
    void stopMusic();

    bool isPlaying() const;

private:
    _Mix_Music* stream = nullptr;
};

MusicPlayer& musicPlayer();

}  // namespace quill
