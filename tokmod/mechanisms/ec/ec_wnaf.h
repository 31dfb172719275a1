#pragma once

#include "tokmod/mechanisms/ec/ec_group.h"

namespace zorv::tokmod {

// A scalar's non-adjacent form, least significant digit first: zeros, and odd digits whose
// magnitude is below 2^width.
struct EcWnaf {
  int width;
  std::vector<int8_t, WipingAllocator<int8_t>> digits;
};

EcWnaf EcComputeWnaf(const EcBignum& scalar);

// The sum of the terms, which share one chain of doublings.
template <typename Curve>
EcPoint EcWnafMul(const Curve& curve, std::span<const EcTerm> terms) {
  using Point = typename Curve::Point;
  std::vector<EcWnaf> forms;
  std::vector<size_t> firstMultiple;
  std::vector<Point> oddMultiples;
  size_t length = 0;
  for (const auto& [scalar, point] : terms) {
    const EcWnaf& form = forms.emplace_back(EcComputeWnaf(scalar));
    length = std::max(length, form.digits.size());
    firstMultiple.push_back(oddMultiples.size());
    const Point twice = curve.Double(oddMultiples.emplace_back(curve.Load(point)));
    for (int i = 1; i < 1 << (form.width - 1); ++i) {
      oddMultiples.push_back(curve.Add(twice, oddMultiples.back()));
    }
  }
  curve.MakeAffine(oddMultiples);

  Point sum;
  while (length-- > 0) {
    sum = curve.Double(sum);
    for (size_t i = 0; i < forms.size(); ++i) {
      const int digit = length < forms[i].digits.size() ? forms[i].digits[length] : 0;
      if (digit == 0) continue;
      const Point& multiple = oddMultiples[firstMultiple[i] + std::abs(digit) / 2];
      sum = curve.Add(sum, digit > 0 ? multiple : curve.Invert(multiple));
    }
  }
  return curve.Store(sum);
}

}  // namespace zorv::tokmod
