// Result files are written whole or not at all: into a temporary file beside the final one,
// then renamed over it.
#pragma once

#include <string>

namespace zel {

// Creates the folder when missing and checks that a file can be created in it. Throws
// InputError naming the folder otherwise, leaving nothing behind.
void prepare_output_folder(const std::string &folder);

// Throws std::runtime_error naming the file when it cannot be written; no partial file stays.
void write_whole_file(const std::string &path, const std::string &contents);

}  // namespace zel
