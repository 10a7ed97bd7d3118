#pragma once
// A PDF transformation matrix [a b c d e f]: a point (x, y) maps to
// (a x + c y + e, b x + d y + f). Products read as in the PDF reference: `m * n` applies m
// first, then n.

namespace quorvel::pdf {

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  double x(double px, double py) const { return a * px + c * py + e; }
  double y(double px, double py) const { return b * px + d * py + f; }
};

inline Matrix operator*(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

/// The matrix that moves by (tx, ty) first and then applies m.
inline Matrix translated(const Matrix& m, double tx, double ty) {
  Matrix out = m;
  out.e += tx * m.a + ty * m.c;
  out.f += tx * m.b + ty * m.d;
  return out;
}

}  // namespace quorvel::pdf
