// Rounding to single precision that holds on x87 too, where temporaries are kept wider than float.
#pragma once

// Rounds through memory, so a value that feeds a truncation or a threshold test is the
// single-precision one whatever the compiler keeps in registers.
inline float RoundToSingle(double value) {
  volatile float stored = static_cast<float>(value);
  return stored;
}

// The same for a double, where an x87 register would keep a quotient wider than the double it is.
inline double RoundToDouble(double value) {
  volatile double stored = value;
  return stored;
}
