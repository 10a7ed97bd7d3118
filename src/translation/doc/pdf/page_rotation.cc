#include "translation/doc/pdf/page_rotation.h"

#include <fmt/core.h>

#include <algorithm>

namespace quorvel::pdf {
namespace {

// The crop box, or the media box where there is none.
Rect crop_box(QPDFPageObjectHelper& page) {
  auto box = page.getCropBox();
  if (!box.isRectangle()) return {};
  auto r = box.getArrayAsRectangle();
  return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
          std::max(r.lly, r.ury)};
}

int rotation(QPDFPageObjectHelper& page) {
  auto rotate = page.getAttribute("/Rotate", false);
  if (!rotate.isInteger()) return 0;
  const long long degrees = rotate.getIntValue();
  if (degrees % 90 != 0) return 0;
  return static_cast<int>(((degrees % 360) + 360) % 360);
}

}  // namespace

PageView page_view(QPDFPageObjectHelper& page) {
  const Rect c = crop_box(page);
  PageView view;
  view.box = c;
  const double w = c.x1 - c.x0, h = c.y1 - c.y0;
  // Turned clockwise as the page is shown: 90 puts the stored left edge on top.
  switch (rotation(page)) {
    case 90:
      view.shown = {0, -1, 1, 0, -c.y0, c.x1};
      view.stored = {0, 1, -1, 0, c.x1, c.y0};
      view.box = {0, 0, h, w};
      break;
    case 180:  // its own inverse, within the same box
      view.shown = view.stored = {-1, 0, 0, -1, c.x1 + c.x0, c.y1 + c.y0};
      break;
    case 270:
      view.shown = {0, 1, -1, 0, c.y1, -c.x0};
      view.stored = {0, -1, 1, 0, c.x0, c.y1};
      view.box = {0, 0, h, w};
      break;
    default:
      return view;
  }
  view.turned = true;
  return view;
}

std::string drawn_in_view(const PageView& view, const std::string& content) {
  if (!view.turned || content.empty()) return content;
  const Matrix& m = view.stored;
  return fmt::format("q {} {} {} {} {} {} cm\n{}\nQ\n", m.a, m.b, m.c, m.d, m.e, m.f, content);
}

}  // namespace quorvel::pdf
