/*
 * Builds the limit errors for oversized pages and looks up an element's attributes, the value
 * lookup resting on the pointer lookup.
 */
#include "translation/doc/html_tree.h"

#include <fmt/core.h>

namespace quorvel::html {

std::unexpected<Error> too_deep() {
  return fail(ErrorKind::limit,
              fmt::format("the page nests elements more than {} deep", MAX_DEPTH));
}

std::unexpected<Error> too_many_nodes() {
  return fail(ErrorKind::limit,
              fmt::format("the page holds more than {} elements and texts", MAX_NODES));
}

// Names match exactly, case included, and the first duplicate wins; the pointer lasts only while
// the element's attributes stay unchanged.
const Attribute* find_attribute(const Node& element, std::string_view name) {
  for (const auto& attribute : element.attributes) {
    if (attribute.name == name) return &attribute;
  }
  return nullptr;
}

// A missing attribute and an empty one look alike here; find_attribute tells them apart. The view
// points into the element.
std::string_view attribute_value(const Node& element, std::string_view name) {
  const Attribute* attribute = find_attribute(element, name);
  return attribute == nullptr ? std::string_view() : std::string_view(attribute->value);
}

}  // namespace quorvel::html
