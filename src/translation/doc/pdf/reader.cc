#include "translation/doc/pdf/reader.h"

#include <algorithm>
#include <exception>

#include "translation/doc/pdf/forms.h"
#include "translation/doc/pdf/page_reader.h"
#include "translation/doc/pdf/page_rotation.h"
#include "translation/doc/pdf/show_remover.h"
#include "translation/doc/pdf/stream_data.h"

namespace quorvel::pdf {
namespace {

constexpr std::size_t RESERVED_GLYPHS = 1 << 16;

std::unexpected<Error> unreadable(std::size_t number, const std::exception& e) {
  return fail(ErrorKind::format,
              "The PDF's page " + std::to_string(number) + " is damaged and could not be read.",
              e.what());
}

// Writes the edited page content, and the page's own resources when edited forms joined them.
void write_page(QPDF& pdf, QPDFPageObjectHelper& page, std::string_view content,
                const ContentEdits& edits) {
  auto object = page.getObjectHandle();
  object.replaceKey("/Contents", pdf.newStream(apply_edits(content, edits.edits)));
  if (edits.new_forms.empty()) return;
  // getAttribute makes the page's resources its own when they are inherited or shared.
  auto resources = page.getAttribute("/Resources", true);
  object.replaceKey("/Resources", resources_with(resources, edits.new_forms));
}

}  // namespace

Result<PageText> read_page_text(QPDFPageObjectHelper& page, const ReadLimits& limits) {
  std::size_t number = page_number(page);
  try {
    DecodeBudget budget(limits.max_stream_bytes);
    auto content = budget.page(page.getObjectHandle());
    if (!content) return page_failure(number, content.error());
    PageReader reader(limits, number, budget);
    const PageView view = page_view(page);
    reader.text().box = view.box;
    reader.start_in(view.shown);
    // About one glyph per three bytes of content; a bound keeps a hostile page from
    // reserving much before it shows anything.
    reader.text().glyphs.reserve(
        std::min<std::size_t>({content->bytes.size() / 3, limits.max_glyphs, RESERVED_GLYPHS}));
    auto walked =
        reader.walk(content->bytes, page.getAttribute("/Resources", false), page.getObjectHandle());
    if (!walked) return page_failure(number, walked.error());
    return std::move(reader.text());
  } catch (const std::exception& e) {
    return unreadable(number, e);
  }
}

Result<void> remove_shows(QPDF& pdf, QPDFPageObjectHelper& page, const std::vector<bool>& removed,
                          const ReadLimits& limits) {
  std::size_t number = page_number(page);
  if (std::find(removed.begin(), removed.end(), true) == removed.end()) return {};
  try {
    DecodeBudget budget(limits.max_stream_bytes);
    auto content = budget.page(page.getObjectHandle());
    if (!content) return page_failure(number, content.error());
    ShowRemover remover(removed, limits, number, budget);
    ContentEdits edits;
    auto walked = remover.walk(content->bytes, page.getAttribute("/Resources", false), edits);
    if (!walked) return page_failure(number, walked.error());
    if (edits.edits.empty()) return {};
    if (!content->complete) return partly_decoded(number);
    write_page(pdf, page, content->bytes, edits);
    return {};
  } catch (const std::exception& e) {
    return unreadable(number, e);
  }
}

}  // namespace quorvel::pdf
