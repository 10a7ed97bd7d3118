#pragma once
// The reading walk: one page's content and the forms it draws, operator by operator, with
// the graphics and text state tracked and each shown code placed as a Glyph. Behind
// read_page_text; one reader per page and thread.

#include <cstddef>
#include <map>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "translation/doc/pdf/content_parser.h"
#include "translation/doc/pdf/font_decoding.h"
#include "translation/doc/pdf/forms.h"
#include "translation/doc/pdf/model.h"
#include "translation/doc/pdf/read_limits.h"
#include "translation/doc/pdf/stream_data.h"
#include "translation/doc/pdf/text_state.h"

namespace quorvel::pdf {

class PageReader {
 public:
  PageReader(const ReadLimits& limits, std::size_t page_number, DecodeBudget& budget)
      : limits_(limits), page_number_(page_number), budget_(budget), forms_(limits, page_number) {}

  /// Walks `content`, drawn with `resources`; `owner` is the page or form it belongs to.
  Result<void> walk(std::string_view content, QPDFObjectHandle resources, QPDFObjectHandle owner);

  PageText& text() { return text_; }

  /// Sets the matrix from default user space to the space glyphs are placed in (the page as
  /// shown); before walk.
  void start_in(const Matrix& shown) { state_.ctm = shown; }

 private:
  Result<void> operation(const Operation& op, std::string_view content, QPDFObjectHandle resources,
                         QPDFObjectHandle owner);
  bool text_operation(const Operation& op);
  void colour_operation(const Operation& op, std::string_view content);
  void set_font(const Operation& op, QPDFObjectHandle resources, QPDFObjectHandle owner);
  Result<void> show(const Operation& op);
  Result<void> show_bytes(std::string_view bytes);
  void place_glyph(const DecodedFont& font, double width, double advance, std::string&& text);
  void move_text(double tx, double ty);
  void next_line(double tx, double ty);
  Result<void> draw_xobject(const Operation& op, QPDFObjectHandle resources);

  const ReadLimits& limits_;
  std::size_t page_number_;
  DecodeBudget& budget_;
  FormStack forms_;
  PageText text_;
  std::vector<DecodedFont> fonts_;  // as text_.fonts
  std::map<std::pair<QPDFObjGen, std::string>, std::size_t> font_index_;
  GraphicsState state_;
  std::vector<GraphicsState> saved_;
  Matrix text_matrix_, line_matrix_;
  std::size_t saves_floor_ = 0;    // a form's Q cannot restore what its drawer saved
  std::size_t dropped_saves_ = 0;  // saves past the bound, counted only
  std::size_t operators_ = 0;
  std::size_t shows_ = 0;
};

}  // namespace quorvel::pdf
