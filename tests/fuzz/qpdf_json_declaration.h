// Forced into every file of the libFuzzer build (see CMakeLists.txt) in place of qpdf 11.3's
// JSON.hh, which clang cannot compile as C++23 with libstdc++ 12; the headers that include it
// only name the class.
#pragma once
class JSON;
