// SPDX-License-Identifier: MIT
#pragma once
// The record of the running game: every move written to one file as it is made.

#include <string>

namespace quill {

// Creates the record file and has every move of the running game written to
// it. False, with one line on standard error, when the file cannot be written.
// A move that cannot be written later (a full disk) is told in one line on
// standard error; the record ends with the move before it, and play goes on.
bool startRecording(const std::string& path);

}  // namespace quill
