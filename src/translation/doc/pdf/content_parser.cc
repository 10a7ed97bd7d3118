#include "translation/doc/pdf/content_parser.h"

#include <charconv>
#include <exception>

namespace quorvel::pdf {
namespace {

using Token = QPDFTokenizer::Token;

// More operands than any operator takes means garbage: the older ones are dropped.
constexpr std::size_t MAX_OPERANDS = 64;

Op op_of(std::string_view word) {
  struct Entry {
    std::string_view word;
    Op op;
  };
  static constexpr Entry OPS[] = {{"q", Op::q},       {"Q", Op::Q},
                                  {"cm", Op::cm},     {"g", Op::g},
                                  {"rg", Op::rg},     {"k", Op::k},
                                  {"cs", Op::cs},     {"sc", Op::sc},
                                  {"scn", Op::scn},   {"BT", Op::BT},
                                  {"ET", Op::ET},     {"Tm", Op::Tm},
                                  {"Td", Op::Td},     {"TD", Op::TD},
                                  {"T*", Op::T_star}, {"TL", Op::TL},
                                  {"Tc", Op::Tc},     {"Tw", Op::Tw},
                                  {"Tz", Op::Tz},     {"Ts", Op::Ts},
                                  {"Tf", Op::Tf},     {"Tr", Op::Tr},
                                  {"Tj", Op::Tj},     {"TJ", Op::TJ},
                                  {"'", Op::quote},   {"\"", Op::double_quote},
                                  {"Do", Op::Do},     {"ID", Op::ID}};
  if (word.size() > 3) return Op::other;
  for (const auto& entry : OPS) {
    if (entry.word == word) return entry.op;
  }
  return Op::other;
}

bool is_white(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

double number_of(const std::string& raw) {
  double value = 0;
  const char* begin = raw.data();
  if (!raw.empty() && raw[0] == '+') ++begin;
  auto [end, error] = std::from_chars(begin, raw.data() + raw.size(), value);
  if (error != std::errc() && !raw.empty() && raw[0] == '-' && raw.size() > 1) {
    std::from_chars(begin + 1, raw.data() + raw.size(), value);  // "--5" and the like
    value = -value;
  }
  return value;
}

void fill_scalar(Operand& operand, const Token& token) {
  switch (token.getType()) {
    case QPDFTokenizer::tt_integer:
    case QPDFTokenizer::tt_real:
      operand.kind = Operand::Kind::number;
      operand.number = number_of(token.getRawValue());
      break;
    case QPDFTokenizer::tt_name: {
      operand.kind = Operand::Kind::name;
      const std::string& name = token.getValue();
      operand.text.assign(name, name.empty() || name[0] != '/' ? 0 : 1);
      break;
    }
    case QPDFTokenizer::tt_string:
      operand.kind = Operand::Kind::string;
      operand.text = token.getValue();
      break;
    default:
      operand.kind = Operand::Kind::other;
      break;
  }
}

}  // namespace

ContentParser::ContentParser(std::string_view content)
    : buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), content.size()),
      input_(std::make_shared<BufferInputSource>("content stream", &buffer_)) {
  tokenizer_.allowEOF();
}

Operand& ContentParser::new_operand() {
  if (operand_count_ == MAX_OPERANDS) operand_count_ = 0;
  if (operand_count_ == operands_.size()) operands_.emplace_back();
  Operand& operand = operands_[operand_count_++];
  operand.kind = Operand::Kind::other;
  operand.count = 0;
  return operand;
}

bool ContentParser::next(Operation& operation) {
  operand_count_ = 0;
  item_count_ = 0;
  try {
    return read_operation(operation);
  } catch (const std::exception&) {
    // The tokenizer gave up on the bytes: what came before stands.
    ended_ = true;
    return false;
  }
}

bool ContentParser::read_operation(Operation& operation) {
  while (!ended_) {
    Token token = tokenizer_.readToken(input_, context_, true);
    auto begin = static_cast<std::size_t>(input_->getLastOffset());
    auto type = token.getType();
    if (type == QPDFTokenizer::tt_eof) {
      ended_ = true;
      break;
    }
    if (type == QPDFTokenizer::tt_word) {
      operation.op = op_of(token.getRawValue());
      if (operation.op == Op::ID) skip_inline_image();
      operation.operands = {operands_.data(), operand_count_};
      operation.items = {items_.data(), item_count_};
      operation.begin = operand_count_ > 0 ? operands_[0].begin : begin;
      operation.end = static_cast<std::size_t>(input_->tell());
      return true;
    }
    Operand& operand = new_operand();
    operand.begin = begin;
    if (type == QPDFTokenizer::tt_array_open) {
      read_array(operand);
    } else if (type == QPDFTokenizer::tt_dict_open) {
      skip_dictionary();
    } else {
      fill_scalar(operand, token);
    }
    operand.end = static_cast<std::size_t>(input_->tell());
  }
  return false;
}

// Reads an array's numbers and strings into items_; nested arrays and dictionaries are
// passed over. An operator word inside ends the array there (the content is broken).
void ContentParser::read_array(Operand& array) {
  array.kind = Operand::Kind::array;
  array.first = static_cast<std::uint32_t>(item_count_);
  int depth = 1;
  while (depth > 0) {
    auto offset = input_->tell();
    Token token = tokenizer_.readToken(input_, context_, true);
    auto type = token.getType();
    if (type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_word) {
      input_->seek(offset, SEEK_SET);
      return;
    }
    if (type == QPDFTokenizer::tt_bad && at_end()) return;
    if (type == QPDFTokenizer::tt_array_open) ++depth;
    if (type == QPDFTokenizer::tt_array_close) --depth;
    if (depth != 1 || (type != QPDFTokenizer::tt_integer && type != QPDFTokenizer::tt_real &&
                       type != QPDFTokenizer::tt_string)) {
      continue;
    }
    if (item_count_ == items_.size()) items_.emplace_back();
    fill_scalar(items_[item_count_++], token);
    ++array.count;
  }
}

bool ContentParser::at_end() {
  return static_cast<std::size_t>(input_->tell()) >= buffer_.getSize();
}

void ContentParser::skip_dictionary() {
  int depth = 1;
  while (depth > 0) {
    Token token = tokenizer_.readToken(input_, context_, true);
    auto type = token.getType();
    if (type == QPDFTokenizer::tt_eof || (type == QPDFTokenizer::tt_bad && at_end())) return;
    if (type == QPDFTokenizer::tt_dict_open) ++depth;
    if (type == QPDFTokenizer::tt_dict_close) --depth;
  }
}

// After ID: one white-space byte, then the data, which ends at white space, "EI" and a
// delimiter (or the end). The next call reads that EI as its operator. The rule looks at
// nothing past the EI, so that edits after an image never move where the image ends.
void ContentParser::skip_inline_image() {
  auto data = reinterpret_cast<const char*>(buffer_.getBuffer());
  std::size_t size = buffer_.getSize();
  for (auto i = static_cast<std::size_t>(input_->tell()); i + 2 < size; ++i) {
    if (is_white(data[i]) && data[i + 1] == 'E' && data[i + 2] == 'I' &&
        (i + 3 == size || is_white(data[i + 3]) || is_delimiter(data[i + 3]))) {
      input_->seek(static_cast<qpdf_offset_t>(i + 1), SEEK_SET);
      return;
    }
  }
  input_->seek(static_cast<qpdf_offset_t>(size), SEEK_SET);
  ended_ = true;
}

}  // namespace quorvel::pdf
