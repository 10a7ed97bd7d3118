#pragma once
// Whether this system can guess the encoding of undeclared text. Linux always can (ICU);
// Windows can through the icu.dll it ships since 2019, which Wine, where the Windows tests
// run, lacks. Tests of guessed encodings skip those cases where there is nothing to guess.

#include "platform/charsets.h"

namespace quorvel::testing {

inline bool system_guesses_charsets() {
  return !guess_charsets("Voil\xE0, c\x92"
                         "est tr\xE8s simple : d\xE9posez un fichier et il sera traduit.")
              .empty();
}

}  // namespace quorvel::testing
