#include "translation/doc/pdf/forms.h"

#include <algorithm>
#include <qpdf/QPDF.hh>

#include "translation/doc/pdf/objects.h"

namespace quorvel::pdf {

XObject find_xobject(QPDFObjectHandle resources, const std::string& name) {
  auto stream = dict_key(dict_key(resources, "/XObject"), "/" + name);
  if (!stream.isStream()) return {};
  auto subtype = name_text(dict_key(stream, "/Subtype"));
  if (subtype == "Form") return {XObjectKind::form, stream};
  if (subtype == "Image") return {XObjectKind::image, stream};
  return {};
}

QPDFObjectHandle form_resources(QPDFObjectHandle form, QPDFObjectHandle inherited) {
  auto own = dict_key(form, "/Resources");
  return own.isDictionary() ? own : inherited;
}

Matrix form_matrix(QPDFObjectHandle form) {
  auto array = dict_key(form, "/Matrix");
  Matrix m;
  if (!array.isArray() || array.getArrayNItems() != 6) return m;
  double v[6];
  for (int i = 0; i < 6; ++i) {
    if (!number_value(array.getArrayItem(i), v[i])) return m;
  }
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

Result<const StreamData*> FormStack::open(QPDFObjectHandle form, DecodeBudget& budget) {
  if (auto entered = enter(form); !entered) return std::unexpected(entered.error());
  auto content = budget.form(form);
  if (!content) {
    leave();
    return page_failure(page_number_, content.error());
  }
  return content;
}

Result<void> FormStack::enter(QPDFObjectHandle form) {
  if (open_.size() >= limits_.max_form_depth) {
    return too_complex(page_number_, "its forms nest more than " +
                                         std::to_string(limits_.max_form_depth) + " deep");
  }
  QPDFObjGen id = form.getObjGen();
  if (id.isIndirect() && std::find(open_.begin(), open_.end(), id) != open_.end()) {
    return too_complex(page_number_, "a form on it draws itself");
  }
  open_.push_back(id);
  return {};
}

std::size_t page_number(QPDFPageObjectHelper& page) {
  auto object = page.getObjectHandle();
  QPDF* pdf = object.getOwningQPDF();
  if (pdf == nullptr) return 0;
  try {
    return static_cast<std::size_t>(pdf->findPage(object)) + 1;
  } catch (const std::exception&) {
    return 0;
  }
}

std::unexpected<Error> too_complex(std::size_t page_number, std::string_view why) {
  return fail(ErrorKind::limit, "The PDF's page " + std::to_string(page_number) +
                                    " is too complex to read: " + std::string(why) + ".");
}

std::unexpected<Error> page_failure(std::size_t page_number, Error error) {
  if (error.kind == ErrorKind::limit && !error.message.starts_with("The PDF's page")) {
    return too_complex(page_number, error.message);
  }
  return std::unexpected(std::move(error));
}

}  // namespace quorvel::pdf
