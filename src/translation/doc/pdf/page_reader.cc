#include "translation/doc/pdf/page_reader.h"

#include <algorithm>
#include <cmath>

#include "translation/doc/pdf/objects.h"
#include "translation/doc/pdf/stream_data.h"

namespace quorvel::pdf {
namespace {

// q without Q past this depth is garbage: deeper saves are counted, not kept.
constexpr std::size_t MAX_SAVED_STATES = 1 << 12;

/// The last `n` operands as numbers; false when there are fewer or any is not a number.
bool numbers(const Operation& op, std::size_t n, double* out) {
  if (op.operands.size() < n) return false;
  std::size_t first = op.operands.size() - n;
  for (std::size_t i = 0; i < n; ++i) {
    const Operand& operand = op.operands[first + i];
    if (operand.kind != Operand::Kind::number || !std::isfinite(operand.number)) return false;
    out[i] = operand.number;
  }
  return true;
}

const Operand* last_operand(const Operation& op, Operand::Kind kind) {
  if (op.operands.empty() || op.operands.back().kind != kind) return nullptr;
  return &op.operands.back();
}

// The operation's text with its white space (line breaks included) made single spaces.
std::string operation_text(const Operation& op, std::string_view content) {
  std::string text;
  bool space = false;
  for (char c : content.substr(op.begin, op.end - op.begin)) {
    bool white = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    if (white) {
      space = !text.empty();
    } else {
      if (space) text += ' ';
      space = false;
      text += c;
    }
  }
  return text;
}

bool is_black(const Operation& op) {
  double v[4];
  switch (op.op) {
    case Op::g:
      return numbers(op, 1, v) && v[0] == 0;
    case Op::rg:
      return numbers(op, 3, v) && v[0] == 0 && v[1] == 0 && v[2] == 0;
    case Op::k:
      return numbers(op, 4, v) && v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 1;
    default:
      return false;
  }
}

}  // namespace

Result<void> PageReader::walk(std::string_view content, QPDFObjectHandle resources,
                              QPDFObjectHandle owner) {
  ContentParser parser(content);
  Operation op;
  while (parser.next(op)) {
    if (++operators_ > limits_.max_operators) {
      return too_complex(
          page_number_, "it has more than " + std::to_string(limits_.max_operators) + " operators");
    }
    auto done = operation(op, content, resources, owner);
    if (!done) return done;
  }
  return {};
}

Result<void> PageReader::operation(const Operation& op, std::string_view content,
                                   QPDFObjectHandle resources, QPDFObjectHandle owner) {
  double v[6];
  switch (op.op) {
    case Op::q:
      if (saved_.size() < MAX_SAVED_STATES)
        saved_.push_back(state_);
      else
        ++dropped_saves_;
      break;
    case Op::Q:
      if (dropped_saves_ > 0) {
        --dropped_saves_;
      } else if (saved_.size() > saves_floor_) {
        state_ = std::move(saved_.back());
        saved_.pop_back();
      }
      break;
    case Op::cm:
      if (numbers(op, 6, v)) state_.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]} * state_.ctm;
      break;
    case Op::g:
    case Op::rg:
    case Op::k:
    case Op::cs:
    case Op::sc:
    case Op::scn:
      colour_operation(op, content);
      break;
    case Op::Tf:
      set_font(op, resources, owner);
      break;
    case Op::Tj:
    case Op::TJ:
    case Op::quote:
    case Op::double_quote:
      return show(op);
    case Op::Do:
      return draw_xobject(op, resources);
    case Op::ID:
      ++text_.image_count;
      break;
    default:
      text_operation(op);
      break;
  }
  return {};
}

// Text object and text state operators; false when the operands do not fit.
bool PageReader::text_operation(const Operation& op) {
  double v[6];
  TextState& ts = state_.text;
  switch (op.op) {
    case Op::BT:
      text_matrix_ = line_matrix_ = Matrix{};
      return true;
    case Op::Tm:
      if (!numbers(op, 6, v)) return false;
      text_matrix_ = line_matrix_ = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
      return true;
    case Op::Td:
      if (!numbers(op, 2, v)) return false;
      next_line(v[0], v[1]);
      return true;
    case Op::TD:
      if (!numbers(op, 2, v)) return false;
      ts.leading = -v[1];
      next_line(v[0], v[1]);
      return true;
    case Op::T_star:
      next_line(0, -ts.leading);
      return true;
    case Op::TL:
      if (!numbers(op, 1, v)) return false;
      ts.leading = v[0];
      return true;
    case Op::Tc:
      if (!numbers(op, 1, v)) return false;
      ts.char_spacing = v[0];
      return true;
    case Op::Tw:
      if (!numbers(op, 1, v)) return false;
      ts.word_spacing = v[0];
      return true;
    case Op::Tz:
      if (!numbers(op, 1, v)) return false;
      ts.scale = v[0] / 100;
      return true;
    case Op::Ts:
      if (!numbers(op, 1, v)) return false;
      ts.rise = v[0];
      return true;
    case Op::Tr:
      if (!numbers(op, 1, v) || v[0] < 0 || v[0] > 7) return false;
      ts.render = static_cast<int>(v[0]);
      return true;
    default:
      return false;
  }
}

void PageReader::colour_operation(const Operation& op, std::string_view content) {
  if (is_black(op)) {
    state_.fill.clear();
    return;
  }
  std::string text = operation_text(op, content);
  if (op.op == Op::cs) {
    state_.fill_space = text;
    state_.fill = std::move(text);
  } else if (op.op == Op::sc || op.op == Op::scn) {
    state_.fill = state_.fill_space.empty() ? std::move(text) : state_.fill_space + " " + text;
  } else {
    state_.fill_space.clear();
    state_.fill = std::move(text);
  }
}

void PageReader::set_font(const Operation& op, QPDFObjectHandle resources, QPDFObjectHandle owner) {
  double size = 0;
  if (op.operands.size() < 2 || op.operands[op.operands.size() - 2].kind != Operand::Kind::name ||
      !numbers(op, 1, &size)) {
    return;
  }
  const std::string& name = op.operands[op.operands.size() - 2].text;
  state_.text.size = size;
  auto dict = dict_key(dict_key(resources, "/Font"), "/" + name);
  if (!dict.isDictionary()) {
    state_.text.font = NO_FONT;
    return;
  }
  // Fonts are read once per page: by object, or by name for one written into its owner.
  auto key = dict.isIndirect() ? std::pair{dict.getObjGen(), std::string()}
                               : std::pair{owner.getObjGen(), name};
  auto [it, added] = font_index_.try_emplace(std::move(key), fonts_.size());
  if (added) {
    fonts_.push_back(decode_font(dict, budget_));
    text_.fonts.push_back(fonts_.back().info);
  }
  state_.text.font = it->second;
}

Result<void> PageReader::show(const Operation& op) {
  ++shows_;
  ++text_.show_count;
  auto n = op.operands.size();
  if (op.op == Op::double_quote && n >= 3 && op.operands[n - 3].kind == Operand::Kind::number &&
      op.operands[n - 2].kind == Operand::Kind::number &&
      std::isfinite(op.operands[n - 3].number) && std::isfinite(op.operands[n - 2].number)) {
    state_.text.word_spacing = op.operands[n - 3].number;
    state_.text.char_spacing = op.operands[n - 2].number;
  }
  if (op.op == Op::quote || op.op == Op::double_quote) next_line(0, -state_.text.leading);
  if (op.op != Op::TJ) {
    const Operand* text = last_operand(op, Operand::Kind::string);
    return text ? show_bytes(text->text) : Result<void>{};
  }
  const Operand* array = last_operand(op, Operand::Kind::array);
  if (array == nullptr) return {};
  for (std::uint32_t i = 0; i < array->count; ++i) {
    const Operand& item = op.items[array->first + i];
    if (item.kind == Operand::Kind::string) {
      auto shown = show_bytes(item.text);
      if (!shown) return shown;
    } else if (item.kind == Operand::Kind::number && std::isfinite(item.number)) {
      double move = -item.number / 1000 * state_.text.size;
      bool vertical = state_.text.font != NO_FONT && fonts_[state_.text.font].vertical;
      if (vertical)
        move_text(0, move);
      else
        move_text(move * state_.text.scale, 0);
    }
  }
  return {};
}

Result<void> PageReader::show_bytes(std::string_view bytes) {
  if (state_.text.font == NO_FONT) return {};
  const DecodedFont& font = fonts_[state_.text.font];
  const TextState& ts = state_.text;
  while (!bytes.empty()) {
    if (text_.glyphs.size() >= limits_.max_glyphs) {
      return too_complex(
          page_number_, "it shows more than " + std::to_string(limits_.max_glyphs) + " characters");
    }
    std::uint32_t code = 0;
    std::size_t length = next_code(font, bytes, code);
    bytes.remove_prefix(length);
    double width = code_width(font, code);
    double spacing = ts.char_spacing + (length == 1 && code == 32 ? ts.word_spacing : 0);
    std::string text;
    append_code_text(font, code, text);
    if (text.empty() && font.composite && !font.has_to_unicode && !font.unicode_codes &&
        ts.render != 3 && ts.render != 7) {
      ++text_.unreadable;
      auto& names = text_.unreadable_fonts;
      if (std::find(names.begin(), names.end(), font.info.name) == names.end()) {
        names.push_back(font.info.name);
      }
    }
    if (font.vertical) {
      double advance = -(width * ts.size + spacing);
      place_glyph(font, width, advance, std::move(text));
      move_text(0, advance);
    } else {
      double advance = (width * ts.size + spacing) * ts.scale;
      place_glyph(font, width, advance, std::move(text));
      move_text(advance, 0);
    }
  }
  return {};
}

// The glyph's box runs from the pen along the advance (its own width when spacing pulls the
// pen back) and from the font's descent to its ascent, in text space, mapped to the page.
void PageReader::place_glyph(const DecodedFont& font, double width, double advance,
                             std::string&& text) {
  const TextState& ts = state_.text;
  Matrix m = text_matrix_ * state_.ctm;
  double x0 = 0, x1 = advance > 0 ? advance : width * ts.size * ts.scale;
  double y0 = font.descent * ts.size + ts.rise, y1 = font.ascent * ts.size + ts.rise;
  if (font.vertical) {
    x0 = -width * ts.size / 2;
    x1 = -x0;
    y0 = std::min(advance, 0.0);
    y1 = 0;
  }
  Glyph& glyph = text_.glyphs.emplace_back();
  glyph.text = std::move(text);
  double xs[4] = {m.x(x0, y0), m.x(x1, y0), m.x(x0, y1), m.x(x1, y1)};
  double ys[4] = {m.y(x0, y0), m.y(x1, y0), m.y(x0, y1), m.y(x1, y1)};
  glyph.box = {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
               *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
  glyph.baseline = m.y(0, ts.rise);
  glyph.size = std::abs(ts.size) * std::sqrt(m.c * m.c + m.d * m.d);
  double tolerance = 1e-3 * (std::abs(m.a) + std::abs(m.d));
  glyph.upright = !font.vertical && m.a > 0 && m.d * ts.size > 0 && ts.scale > 0 &&
                  std::abs(m.b) <= tolerance && std::abs(m.c) <= tolerance;
  glyph.visible = ts.render != 3 && ts.render != 7;
  glyph.font = ts.font;
  glyph.show = shows_ - 1;
  glyph.fill = state_.fill;
}

void PageReader::move_text(double tx, double ty) {
  text_matrix_ = translated(text_matrix_, tx, ty);
}

void PageReader::next_line(double tx, double ty) {
  line_matrix_ = translated(line_matrix_, tx, ty);
  text_matrix_ = line_matrix_;
}

Result<void> PageReader::draw_xobject(const Operation& op, QPDFObjectHandle resources) {
  const Operand* name = last_operand(op, Operand::Kind::name);
  if (name == nullptr) return {};
  XObject xobject = find_xobject(resources, name->text);
  if (xobject.kind == XObjectKind::image) ++text_.image_count;
  if (xobject.kind != XObjectKind::form) return {};
  auto content = forms_.open(xobject.stream, budget_);
  if (!content) return std::unexpected(content.error());
  // A form draws inside its own q ... Q: nothing it sets, or fails to restore, leaks out.
  GraphicsState outer = state_;
  Matrix text_matrix = text_matrix_, line_matrix = line_matrix_;
  std::size_t floor = saves_floor_, saved = saved_.size(), dropped = dropped_saves_;
  saves_floor_ = saved;
  state_.ctm = form_matrix(xobject.stream) * state_.ctm;
  auto walked = walk((*content)->bytes, form_resources(xobject.stream, resources), xobject.stream);
  state_ = std::move(outer);
  text_matrix_ = text_matrix;
  line_matrix_ = line_matrix;
  saved_.resize(saved);
  saves_floor_ = floor;
  dropped_saves_ = dropped;
  forms_.leave();
  return walked;
}

}  // namespace quorvel::pdf
