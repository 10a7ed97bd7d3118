#pragma once
// Reading values out of qpdf objects without trusting their types: a hostile file puts any
// object anywhere, and qpdf answers a wrong-typed access with a warning or an exception.

#include <cmath>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>

namespace quorvel::pdf {

/// The value under `key` when `dict` is a dictionary (a stream counts by its dictionary);
/// null otherwise.
inline QPDFObjectHandle dict_key(QPDFObjectHandle dict, const std::string& key) {
  if (dict.isStream()) dict = dict.getDict();
  if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
  return dict.getKey(key);
}

/// The number `object` holds; false when it holds none (or an infinity or NaN).
inline bool number_value(QPDFObjectHandle object, double& value) {
  if (!object.isNumber()) return false;
  double v = object.getNumericValue();
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

inline double number_or(QPDFObjectHandle object, double fallback) {
  number_value(object, fallback);
  return fallback;
}

/// A name's text without its slash; empty for anything else.
inline std::string name_text(QPDFObjectHandle object) {
  if (!object.isName()) return {};
  std::string name = object.getName();
  return name.empty() ? name : name.substr(1);
}

}  // namespace quorvel::pdf
