// SPDX-License-Identifier: MIT
#pragma once
// The process's open descriptors, from its descriptor table. A save renames a new file over the old
// one, which works even while the old one is held open, so "saving works afterwards" proves nothing
// about whether a reader let go of its file: ask the descriptor table instead.
#include <filesystem>

// How many descriptors the process has open, whatever they are open on.
int OpenDescriptors();
// How many of them are open on this file.
int OpenDescriptorsOn(const std::filesystem::path& file);
