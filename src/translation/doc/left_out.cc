/*
 * Turns a count of unread characters and the reason for them into one sentence on a new line, or
 * nothing for zero.
 */
#include "translation/doc/left_out.h"

#include <fmt/core.h>

namespace quorvel {

std::string left_out_note(const LeftOut& left_out) {
  if (left_out.characters == 0) return {};
  return fmt::format("\nNote: {} character{} left as {} were: {}.", left_out.characters,
                     left_out.characters == 1 ? " was" : "s were",
                     left_out.characters == 1 ? "it" : "they", left_out.why);
}

}  // namespace quorvel
