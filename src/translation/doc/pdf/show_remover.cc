#include "translation/doc/pdf/show_remover.h"

#include "translation/doc/pdf/objects.h"
#include "translation/doc/pdf/stream_data.h"

namespace quorvel::pdf {

std::unexpected<Error> partly_decoded(std::size_t page_number) {
  return fail(ErrorKind::format, "The PDF's page " + std::to_string(page_number) +
                                     " has content that cannot be decoded to its end, so its "
                                     "text cannot be replaced.");
}

std::string apply_edits(std::string_view content, const std::vector<ByteEdit>& edits) {
  std::string out;
  out.reserve(content.size());
  std::size_t at = 0;
  for (const auto& edit : edits) {
    out.append(content.substr(at, edit.begin - at));
    out += edit.text;
    at = edit.end;
  }
  out.append(content.substr(at));
  return out;
}

QPDFObjectHandle resources_with(
    QPDFObjectHandle resources,
    const std::vector<std::pair<std::string, QPDFObjectHandle>>& added) {
  auto copy =
      resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
  auto xobjects = copy.getKey("/XObject");
  xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
  for (const auto& [name, form] : added) xobjects.replaceKey("/" + name, form);
  copy.replaceKey("/XObject", xobjects);
  return copy;
}

Result<void> ShowRemover::walk(std::string_view content, QPDFObjectHandle resources,
                               ContentEdits& out) {
  ContentParser parser(content);
  Operation op;
  while (parser.next(op)) {
    if (++operators_ > limits_.max_operators) {
      return too_complex(
          page_number_, "it has more than " + std::to_string(limits_.max_operators) + " operators");
    }
    if (shows_text(op.op)) {
      remove_show(op, content, out);
    } else if (op.op == Op::Do) {
      auto drawn = draw_xobject(op, resources, out);
      if (!drawn) return drawn;
    }
  }
  return {};
}

// Tj and TJ go; ' keeps its move to the next line, and " its spacing too.
void ShowRemover::remove_show(const Operation& op, std::string_view content, ContentEdits& out) {
  std::size_t index = shows_++;
  if (index >= removed_.size() || !removed_[index]) return;
  std::string replacement = " ";
  if (op.op == Op::quote) replacement = " T* ";
  if (op.op == Op::double_quote) {
    auto n = op.operands.size();
    if (n >= 3 && op.operands[n - 3].kind == Operand::Kind::number &&
        op.operands[n - 2].kind == Operand::Kind::number) {
      auto text_of = [&](const Operand& o) {
        return std::string(content.substr(o.begin, o.end - o.begin));
      };
      replacement =
          " " + text_of(op.operands[n - 3]) + " Tw " + text_of(op.operands[n - 2]) + " Tc T* ";
    } else {
      replacement = " T* ";
    }
  }
  out.edits.push_back({op.begin, op.end, std::move(replacement)});
}

Result<void> ShowRemover::draw_xobject(const Operation& op, QPDFObjectHandle resources,
                                       ContentEdits& out) {
  if (op.operands.empty() || op.operands.back().kind != Operand::Kind::name) return {};
  const Operand& name = op.operands.back();
  XObject xobject = find_xobject(resources, name.text);
  if (xobject.kind != XObjectKind::form) return {};
  auto decoded = forms_.open(xobject.stream, budget_);
  if (!decoded) return std::unexpected(decoded.error());
  const StreamData* content = *decoded;
  auto own_resources = form_resources(xobject.stream, resources);
  ContentEdits inner;
  auto walked = walk(content->bytes, own_resources, inner);
  forms_.leave();
  if (!walked || inner.edits.empty()) return walked;
  if (!content->complete) return partly_decoded(page_number_);
  // This drawing of the form loses some of its text: it draws an edited copy instead, so
  // that other drawings of the form, here or on other pages, stay as they were.
  auto copy = xobject.stream.copyStream();
  copy.replaceStreamData(apply_edits(content->bytes, inner.edits), QPDFObjectHandle::newNull(),
                         QPDFObjectHandle::newNull());
  if (!inner.new_forms.empty()) {
    copy.getDict().replaceKey("/Resources", resources_with(own_resources, inner.new_forms));
  }
  std::string new_name = new_form_name(resources, out);
  out.edits.push_back({name.begin, name.end, "/" + new_name});
  out.new_forms.emplace_back(std::move(new_name), copy);
  return {};
}

std::string ShowRemover::new_form_name(QPDFObjectHandle resources, const ContentEdits& out) {
  auto xobjects = dict_key(resources, "/XObject");
  while (true) {
    std::string name = "QvForm" + std::to_string(++names_);
    bool taken = xobjects.isDictionary() && xobjects.hasKey("/" + name);
    for (const auto& [added, form] : out.new_forms) taken = taken || added == name;
    if (!taken) return name;
  }
}

}  // namespace quorvel::pdf
