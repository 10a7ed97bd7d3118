#pragma once
// Text a reader found but could not read, and so left in the copy as it was: the result
// says so, rather than reporting a document translated that is partly untouched.

#include <cstddef>
#include <string>

namespace quorvel {

struct LeftOut {
  std::size_t characters = 0;  // how many the reader could not read
  std::string why;             // what they are, in words: "set in fonts that ... (MSung-Light)"
};

/// "\nNote: 120 characters were left as they were: {why}."; nothing when none were.
std::string left_out_note(const LeftOut& left_out);

}  // namespace quorvel
