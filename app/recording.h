// SPDX-License-Identifier: MIT
#pragma once
// The record of the running game: every move written to one file as it is made.

#include <string>

namespace quill {

// Creates the record file and has every move of the running game written to
// it. False, with one line on standard error, when the file cannot be written.
bool startRecording(const std::string& path);

}  // namespace quill
