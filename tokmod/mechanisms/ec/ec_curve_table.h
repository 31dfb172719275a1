#pragma once

#include "tokmod/mechanisms/ec/ec_group.h"

namespace zorv::tokmod {

// A named curve's published parameters, the long ones in hexadecimal.
struct EcCurveData {
  int id;
  EcFieldType fieldType;
  const char *field, *a, *b, *x, *y, *order;
  Limb cofactor;
};

// Made at build time by generate_curve_table.py.
extern const std::span<const EcCurveData> EcCurveTable;

}  // namespace zorv::tokmod
