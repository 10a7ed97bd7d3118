#pragma once
// Splitting decoded content stream bytes into operations: an operator with the operands
// before it, and where each stands in the bytes, so that an edit can cut an operation out and
// leave every other byte (inline image data included) as it was. Tokens come from qpdf's
// tokenizer; garbage becomes operands of kind `other`, never an error. One parser per thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::pdf {

struct Operand {
  enum class Kind : std::uint8_t { number, name, string, array, other };
  Kind kind = Kind::other;
  double number = 0;
  std::string text;                    // a name without its slash; a string's bytes
  std::size_t begin = 0, end = 0;      // its bytes in the content
  std::uint32_t first = 0, count = 0;  // an array's numbers and strings in Operation::items
};

/// The operators the walks act on; every other one is `other`.
enum class Op : std::uint8_t {
  other,
  q,
  Q,
  cm,
  g,
  rg,
  k,
  cs,
  sc,
  scn,
  BT,
  ET,
  Tm,
  Td,
  TD,
  T_star,
  TL,
  Tc,
  Tw,
  Tz,
  Ts,
  Tf,
  Tr,
  Tj,
  TJ,
  quote,
  double_quote,
  Do,
  ID
};

struct Operation {
  Op op = Op::other;
  std::span<const Operand> operands;
  std::span<const Operand> items;  // the items of array operands (nested arrays left out)
  std::size_t begin = 0, end = 0;  // from its first operand to the end of the operator; ID
                                   // ends after the image data
};

/// Tj, TJ, ' and ": the operations Glyph::show counts.
inline bool shows_text(Op op) {
  return op == Op::Tj || op == Op::TJ || op == Op::quote || op == Op::double_quote;
}

class ContentParser {
 public:
  /// `content` must outlive the parser.
  explicit ContentParser(std::string_view content);
  ContentParser(const ContentParser&) = delete;
  ContentParser& operator=(const ContentParser&) = delete;

  /// The next operation; false at the end. The operation's spans stay valid until the next
  /// call.
  bool next(Operation& operation);

 private:
  bool read_operation(Operation& operation);
  bool at_end();
  Operand& new_operand();
  void read_array(Operand& array);
  void skip_dictionary();
  void skip_inline_image();

  Buffer buffer_;
  std::shared_ptr<BufferInputSource> input_;
  QPDFTokenizer tokenizer_;
  std::string context_ = "content stream";
  std::vector<Operand> operands_;
  std::size_t operand_count_ = 0;
  std::vector<Operand> items_;
  std::size_t item_count_ = 0;
  bool ended_ = false;
};

}  // namespace quorvel::pdf
