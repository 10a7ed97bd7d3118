#include "translation/doc/po_plural_forms.h"

#include <array>

namespace quorvel {
namespace {

struct PluralRow {
  std::string_view tag;
  PluralForms forms;
};

constexpr std::string_view NONE = "0";
constexpr std::string_view NOT_ONE = "(n != 1)";
constexpr std::string_view ABOVE_ONE = "(n > 1)";  // 0 and 1 share the singular
constexpr std::string_view EAST_SLAVIC =
    "(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2)";

// One row per target language (TARGET_LANGUAGES), in its order.
constexpr std::array<PluralRow, 38> PLURAL_FORMS = {{
    {"ar",
     {"ar", 6, "(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5)",
      1}},
    {"bn", {"bn", 2, ABOVE_ONE}},
    {"my", {"my", 1, NONE}},
    {"yue", {"yue", 1, NONE}},
    {"zh", {"zh_CN", 1, NONE}},
    {"cs", {"cs", 3, "(n==1 ? 0 : n>=2 && n<=4 ? 1 : 2)"}},
    {"nl", {"nl", 2, NOT_ONE}},
    {"en", {"en", 2, NOT_ONE}},
    {"tl", {"tl", 2, "(n%10==4 || n%10==6 || n%10==9)"}},
    {"fr", {"fr", 2, ABOVE_ONE}},
    {"de", {"de", 2, NOT_ONE}},
    {"gu", {"gu", 2, ABOVE_ONE}},
    {"he", {"he", 3, "(n==1 ? 0 : n==2 ? 1 : 2)"}},
    {"hi", {"hi", 2, ABOVE_ONE}},
    {"id", {"id", 1, NONE}},
    {"it", {"it", 2, NOT_ONE}},
    {"ja", {"ja", 1, NONE}},
    {"kk", {"kk", 2, NOT_ONE}},
    {"km", {"km", 1, NONE}},
    {"ko", {"ko", 1, NONE}},
    {"ms", {"ms", 1, NONE}},
    {"mr", {"mr", 2, NOT_ONE}},
    {"mn", {"mn", 2, NOT_ONE}},
    {"fa", {"fa", 2, ABOVE_ONE}},
    {"pl", {"pl", 3, "(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<12 || n%100>14) ? 1 : 2)"}},
    {"pt", {"pt", 2, ABOVE_ONE}},
    {"ru", {"ru", 3, EAST_SLAVIC}},
    {"es", {"es", 2, NOT_ONE}},
    {"ta", {"ta", 2, NOT_ONE}},
    {"te", {"te", 2, NOT_ONE}},
    {"th", {"th", 1, NONE}},
    {"bo", {"bo", 1, NONE}},
    {"zh-TW", {"zh_TW", 1, NONE}},
    {"tr", {"tr", 2, NOT_ONE}},
    {"uk", {"uk", 3, EAST_SLAVIC}},
    {"ur", {"ur", 2, NOT_ONE}},
    {"ug", {"ug", 2, NOT_ONE}},
    {"vi", {"vi", 1, NONE}},
}};

}  // namespace

std::optional<PluralForms> plural_forms_for(std::string_view target) {
  for (const auto& row : PLURAL_FORMS) {
    if (row.tag == target) return row.forms;
  }
  return std::nullopt;
}

}  // namespace quorvel
