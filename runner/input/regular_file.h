// Reading a file the runner did not write itself (a baseline, a history entry): only a regular
// file is read, never a FIFO or device that would block or never end, and only up to a bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zel {

// Whether a link at the file's own name is followed.
enum class Links { follow, refuse };

// The bound on a runs.csv: tens of thousands of rounds of every program fit many times over.
inline constexpr size_t runs_file_limit = size_t{256} << 20;

// The whole contents of the regular file at path, of at most limit bytes. Throws
// std::runtime_error "cannot read <path>: <why>" otherwise.
std::string read_regular_file(const std::string &path, size_t limit, Links links);

// The bound on a note of a line or two: what a build tree says of its toolchains and processor
// flags, what the kernel says of its settings.
inline constexpr size_t note_limit = size_t{64} << 10;

// The first line of the note at path, without its line break; none where there is no such regular
// file of at most note_limit bytes (a FIFO that never ends, a link to /dev/zero) or it is empty.
std::optional<std::string> first_line_of(const std::string &path);

}  // namespace zel
