// Drives the reference frame from the command line, built by the reference family's compiler, so
// the tests see the frame exactly as the reference programs use it:
//   int <value>                                         one print of the integer
//   float <value>                                       one print of the float
//   texts <length> <length> <length>                    one print of three texts
//   abort <path> <line> <column> <message>              abort report
//   index-fail <path> <line> <column> <index> <length>  assertion report
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ref_frame.h"

namespace {

// Text bytes that show their own position: byte i of the whole print is 'a' + i % 26.
std::vector<char> numbered_bytes(int64_t total) {
  std::vector<char> bytes(static_cast<size_t>(total));
  for (int64_t i = 0; i < total; i++)
    bytes[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
  return bytes;
}

// Three texts, so that one print shows both ways of writing out: a text that overflows the held
// bytes and a text longer than the whole buffer.
void print_texts(char **lengths) {
  int64_t sizes[3];
  for (int i = 0; i < 3; i++) sizes[i] = strtoll(lengths[i], nullptr, 10);
  std::vector<char> bytes = numbered_bytes(sizes[0] + sizes[1] + sizes[2]);
  const char *first = bytes.data();
  ref_print({ref_text(first, sizes[0]), ref_text(first + sizes[0], sizes[1]),
             ref_text(first + sizes[0] + sizes[1], sizes[2])},
            "", "\n", false);
}

ref_location location_from(char **args) {
  return {args[0], strlen(args[0]), strtoull(args[1], nullptr, 10), strtoull(args[2], nullptr, 10)};
}

}  // namespace

int main(int argc, char **argv) {
  ref_startup(argc, argv);
  const char *command = argc > 1 ? argv[1] : "";
  if (strcmp(command, "int") == 0 && argc == 3) {
    ref_print({static_cast<int64_t>(strtoll(argv[2], nullptr, 10))}, "", "\n", false);
  } else if (strcmp(command, "float") == 0 && argc == 3) {
    ref_print({strtod(argv[2], nullptr)}, "", "\n", false);
  } else if (strcmp(command, "texts") == 0 && argc == 5) {
    print_texts(argv + 2);
  } else if (strcmp(command, "abort") == 0 && argc == 6) {
    ref_abort(location_from(argv + 2), ref_text(argv[5], static_cast<int64_t>(strlen(argv[5]))));
  } else if (strcmp(command, "index-fail") == 0 && argc == 7) {
    ref_index_fail(location_from(argv + 2), strtoll(argv[5], nullptr, 10),
                   strtoll(argv[6], nullptr, 10));
  } else {
    fprintf(stderr, "ref-frame-probe: unknown command '%s'\n", command);
    return 2;
  }
  ref_finish();
  return 0;
}
