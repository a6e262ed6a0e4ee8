// SPDX-License-Identifier: MIT
// The background music, recorded through SDL's disk audio driver. Each
// scenario runs in a fresh child process (audio is opened once per process);
// the parent then reads what the child's output device was given.

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sound/music_player.h"
#include "support/png_writer.h"

namespace quill {
namespace {

// Writes sine tones as WAV files, plays them through MusicPlayer and measures the sound that came
// out. A test first prepares its files with tempPath and writeTone, then passes its steps to
// inChild inside EXPECT_EXIT, where the exit status carries the player's own account of whether it
// is playing. After the child has ended, the parent loads the raw output into a Recording and
// checks loudness, pitch or peak. The rate here is used both for writing tones and for turning
// sample positions into seconds, so it must match the recorded output.
constexpr int kRate = 44100;

// A folder of this run's own, shared with the child processes through the
// environment they inherit, so that both sides name the same files.
std::string tempPath(const std::string& name) {
    const char* folder = std::getenv("QUILLMERE_MUSIC_TEST_DIR");
    if (folder == nullptr) {
        std::string pattern = ::testing::TempDir() + "quillmere_music_XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and
        // pattern holds the real folder name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        setenv("QUILLMERE_MUSIC_TEST_DIR", pattern.c_str(), 1);
        // Read back from the environment because pattern is gone at the end of this block, while
        // the environment keeps its own copy.
        folder = std::getenv("QUILLMERE_MUSIC_TEST_DIR");
    }
    return std::string(folder) + "/" + name;
}

// A mono 16-bit WAV file holding a sine tone.
std::string writeTone(const std::string& name, double frequency, double seconds) {
    const int frames = static_cast<int>(kRate * seconds);
    std::vector<std::uint8_t> bytes;
    // Appends the low bytes of value, lowest first, as WAV wants its numbers: put(44100, 4) adds
    // 0x44, 0xac, 0, 0.
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const std::uint32_t dataSize = frames * 2;
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own field: 36 header bytes plus the samples. One
    // second of tone is 44100 frames, so 88200 bytes of data and 88236 here.
    put(36 + dataSize, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(1, 2), put(kRate, 4), put(kRate * 2, 4), put(2, 2), put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(dataSize, 4);
    for (int i = 0; i < frames; ++i) {
        const double sample = 0.4 * std::sin(2 * M_PI * frequency * i / kRate);
        // The peak is 0.4 * 32767, about 13107. Going through int16_t first keeps the sign bits of
        // negative samples in their 16-bit form.
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample * 32767)), 2);
    }
    const std::string path = tempPath(name);
    testing::writeFile(path, bytes);
    return path;
}

// The recorded output: 16-bit stereo frames at 44100 Hz; the left channel is enough.
struct Recording {
    std::vector<std::int16_t> left;

    // Reads whole four-byte frames, so a partial frame at the end is dropped. A file that cannot
    // be opened gives an empty recording of zero seconds.
    explicit Recording(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::int16_t frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
            left.push_back(frame[0]);
        }
    }
    double seconds() const { return static_cast<double>(left.size()) / kRate; }
    std::size_t firstSound() const {
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Well above faint noise, yet a tone peaking near 13107 passes it within its first few
            // samples. When nothing is this loud, the result is the length of the recording.
            if (std::abs(left[i]) > 1000)
                return i;
        }
        return left.size();
    }
    double rms(double from, double length) const {
        const std::size_t begin = static_cast<std::size_t>(from * kRate);
        // The window is cut at the end of the recording. One that starts past the end has begin
        // above end, skips the loop and yields 0, which reads as silence.
        const std::size_t end =
            std::min(left.size(), begin + static_cast<std::size_t>(length * kRate));
        double sum = 0;
        for (std::size_t i = begin; i < end; ++i) sum += double(left[i]) * left[i];
        return end > begin ? std::sqrt(sum / (end - begin)) : 0;
    }
    // The dominant frequency, from zero crossings.
    double frequency(double from, double length) const {
        const std::size_t begin = static_cast<std::size_t>(from * kRate);
        const std::size_t end =
            std::min(left.size(), begin + static_cast<std::size_t>(length * kRate));
        int crossings = 0;
        for (std::size_t i = begin + 1; i < end; ++i) {
            if ((left[i - 1] < 0) != (left[i] < 0))
                ++crossings;
        }
        // A sine crosses zero twice a cycle: 440 Hz over 0.4 s gives about 352 crossings, and 352
        // / 2 / 0.4 = 440. The division uses the length asked for, so the window must lie wholly
        // inside the recording.
        return crossings / 2.0 / length;
    }
    int peak() const {
        int peak = 0;
        for (std::int16_t s : left) peak = std::max(peak, std::abs(int(s)));
        return peak;
    }
};

// Runs `steps` against a fresh player in a child process recording to
// `recordTo`; the child exits 0 when its own checks hold.
void inChild(const char* driver, const std::string& recordTo,
             const std::function<bool(MusicPlayer&, bool opened)>& steps) {
    // Both variables must be set before initAudio, because SDL reads them when it starts the
    // driver and opens the device.
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv("SDL_DISKAUDIOFILE", recordTo.c_str(), 1);
    MusicPlayer player;
    const bool opened = player.initAudio();
    const bool ok = steps(player, opened);
    if (opened) {
        Mix_CloseAudio();  // finishes the recording
    }
    // Ends the process without returning to the test body or running destructors and exit
    // handlers. Status 3 makes a failed check differ from the 0 that EXPECT_EXIT asks for.
    _exit(ok ? 0 : 3);
}

// A tone's expected level: amplitude 0.4 of full scale, as a root mean square.
const double kToneRms = 0.4 * 32767 / std::sqrt(2.0);

class MusicDeathTest : public ::testing::Test {
protected:
    // In this style the child starts the test binary again and runs the test body from the top up
    // to its EXPECT_EXIT. The child therefore repeats the tempPath and writeTone calls, and needs
    // the inherited folder name to arrive at the same paths.
    void SetUp() override { ::testing::FLAGS_gtest_death_test_style = "threadsafe"; }
};

TEST_F(MusicDeathTest, PlaysTheTrackAudibly) {
    const std::string tone = writeTone("a440.wav", 440, 1.0);
    const std::string recording = tempPath("audible.raw");
    EXPECT_EXIT(inChild("disk", recording,
                        [&](MusicPlayer& player, bool opened) {
                            player.playMusic(tone);
                            SDL_Delay(900);
                            return opened && player.isPlaying();
                        }),
                ::testing::ExitedWithCode(0), "");
    const Recording r(recording);
    const double start = static_cast<double>(r.firstSound()) / kRate;
    // If nothing was heard, start equals the full length and this fails. Otherwise it guarantees
    // room for the windows below, which end 0.45 s after start.
    ASSERT_LT(start, r.seconds() - 0.5) << "nothing was heard";
    EXPECT_NEAR(r.frequency(start + 0.05, 0.4), 440, 10);
    // The expected level is about 9268, so the result may be off by about 1390 either way.
    EXPECT_NEAR(r.rms(start + 0.05, 0.4), kToneRms, kToneRms * 0.15);
}

TEST_F(MusicDeathTest, AShortTrackLoopsWithoutEnd) {
    const std::string tone = writeTone("short.wav", 440, 1.0);
    const std::string recording = tempPath("loop.raw");
    EXPECT_EXIT(inChild("disk", recording,
                        [&](MusicPlayer& player, bool) {
                            player.playMusic(tone);
                            SDL_Delay(3300);
                            return player.isPlaying();
                        }),
                ::testing::ExitedWithCode(0), "");
    const Recording r(recording);
    const double start = static_cast<double>(r.firstSound()) / kRate;
    // Without three full seconds after the start, the last windows would be cut short or empty and
    // look like gaps.
    ASSERT_GT(r.seconds(), start + 3.0);
    for (double at = start; at < start + 3.0; at += 0.1) {
        // Each window holds 44 cycles of the tone. A gap of 36 ms in one window would pull its
        // level down to the square root of 0.64, which is 0.8 of the tone's, so longer gaps fail.
        EXPECT_GT(r.rms(at, 0.1), kToneRms * 0.8) << "silent " << at - start << " s in";
    }
}

TEST_F(MusicDeathTest, ASecondTrackReplacesTheFirst) {
    const std::string first = writeTone("first.wav", 440, 1.0);
    const std::string second = writeTone("second.wav", 660, 1.0);
    const std::string recording = tempPath("replace.raw");
    EXPECT_EXIT(inChild("disk", recording,
                        [&](MusicPlayer& player, bool) {
                            player.playMusic(first);
                            SDL_Delay(700);
                            player.playMusic(second);
                            SDL_Delay(1500);
                            return player.isPlaying();
                        }),
                ::testing::ExitedWithCode(0), "");
    const Recording r(recording);
    // Measured back from the end, so the time the device took to start does not matter. The window
    // runs from 0.8 s to 0.2 s before the end, well after the change of track.
    const double end = r.seconds();
    EXPECT_NEAR(r.frequency(end - 0.8, 0.6), 660, 10);
    // One tone's level: two tracks at once would add up or beat.
    EXPECT_NEAR(r.rms(end - 0.8, 0.6), kToneRms, kToneRms * 0.15);
}

TEST_F(MusicDeathTest, UnplayableFilesLeaveTheGameSilent) {
    const std::string empty = tempPath("empty.mp3");
    testing::writeFile(empty, {});
    const std::string garbage = tempPath("garbage.mp3");
    std::vector<std::uint8_t> noise(50000);
    // Repeatable bytes rather than random ones: the product is shifted before it is narrowed, so i
    // = 1 gives 989, stored as 221.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    testing::writeFile(garbage, noise);
    for (const std::string& file : {tempPath("missing.mp3"), empty, garbage}) {
        SCOPED_TRACE(file);
        const std::string recording = tempPath("silent.raw");
        EXPECT_EXIT(inChild("disk", recording,
                            [&](MusicPlayer& player, bool opened) {
                                player.playMusic(file);
                                SDL_Delay(500);
                                // Requiring opened as well shows that the file was the reason for
                                // the silence, not a missing device.
                                return opened && !player.isPlaying();
                            }),
                    ::testing::ExitedWithCode(0), "");
        const Recording r(recording);
        // The output ran (something was recorded), and what it played was silence.
        // How much it recorded in the half second depends on the machine's load.
        EXPECT_GT(r.seconds(), 0.0);
        EXPECT_LT(r.peak(), 10);
    }
}

// Plays twice without a device, so a crash on either call would show up as a wrong exit status.
// The recording is not read, since no output was opened.
TEST_F(MusicDeathTest, NoUsableOutputLeavesTheGameSilent) {
    const std::string tone = writeTone("nowhere.wav", 440, 1.0);
    EXPECT_EXIT(inChild("no-such-audio-driver", tempPath("unused.raw"),
                        [&](MusicPlayer& player, bool opened) {
                            player.playMusic(tone);
                            player.playMusic(tone);
                            return !opened && !player.isPlaying();
                        }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(MusicDeathTest, TheGamesOwnMusicIsStreamedAndAudible) {
    const std::string recording = tempPath("shipped.raw");
    EXPECT_EXIT(inChild("disk", recording,
                        [&](MusicPlayer& player, bool) {
                            player.playMusic(QUILLMERE_SOURCE_DIR "/audio/backgroundmusic.mp3");
                            SDL_Delay(1500);
                            return player.isPlaying();
                        }),
                ::testing::ExitedWithCode(0), "");
    const Recording r(recording);
    const double start = static_cast<double>(r.firstSound()) / kRate;
    // Also keeps the one-second window below within the 1.5 s that the child plays.
    ASSERT_LT(start, 0.5) << "the music starts at once";
    EXPECT_GT(r.rms(start, 1.0), 1000);
    EXPECT_LT(r.peak(), 32000) << "no clipping";
}

}  // namespace
}  // namespace quill
