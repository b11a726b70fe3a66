/*
 * Runs ParseInt32, ParseInt64 and ParseFloat over tables of texts and over random digit strings.
 * The tables pass through Check, which compares the value or the text of the expected exception,
 * so they fix both the accepted forms and the messages. The random tests take the C library's
 * result as the reference and start from fixed seeds, so that a failing text comes up again on the
 * next run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "ini/ini.h"

namespace {

enum class Outcome { Value, Invalid, OutOfRange };

// One row of a table. The value counts only when the outcome is Value; the 0 in the error rows is
// a filler that Check does not read.
template <typename T>
struct ConversionCase {
  const char* text;
  Outcome outcome;
  T value;
};

// Checks the value, or the exception's exact type and text.
template <typename T, typename Parse>
void Check(const ConversionCase<T>& c, Parse parse, const char* invalidText, const char* rangeText) {
  SCOPED_TRACE(std::string("text '") + c.text + "'");
  switch (c.outcome) {
    case Outcome::Value:
      // Equality is exact for float as well, so a row must state the very float the parser gives,
      // not a near one.
      EXPECT_EQ(parse(c.text), c.value);
      break;
    case Outcome::Invalid:
      // Reaching ADD_FAILURE means the parse returned. An exception of an unrelated type leaves
      // Check and ends the whole test as failed, so the rows after it do not run.
      try {
        parse(c.text);
        ADD_FAILURE() << "no error";
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), invalidText);
      }
      break;
    case Outcome::OutOfRange:
      try {
        parse(c.text);
        ADD_FAILURE() << "no error";
      } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), rangeText);
      }
      break;
  }
}

TEST(Conversion, Int32) {
  // The limits come in pairs one apart: 2147483647 is a value and 2147483648 a range error, and
  // likewise below zero. Text after the number is ignored, but a sign or space with no digit is
  // invalid.
  const ConversionCase<std::int32_t> cases[] = {
      {" 42abc", Outcome::Value, 42},
      {"-7", Outcome::Value, -7},
      {"+7", Outcome::Value, 7},
      {"07", Outcome::Value, 7},
      {"\t5", Outcome::Value, 5},
      {"12abc", Outcome::Value, 12},
      {"0x10", Outcome::Value, 0},  // base 10: stops at the x
      {"2147483647", Outcome::Value, 2147483647},
      {"-2147483648", Outcome::Value, std::numeric_limits<std::int32_t>::min()},
      {"abc", Outcome::Invalid, 0},
      {"", Outcome::Invalid, 0},
      {"-", Outcome::Invalid, 0},
      {" ", Outcome::Invalid, 0},
      {"2147483648", Outcome::OutOfRange, 0},
      {"-2147483649", Outcome::OutOfRange, 0},
      {"99999999999999999999", Outcome::OutOfRange, 0},
  };
  for (const auto& c : cases) {
    Check(c, [](const std::string& t) { return ParseInt32(t); }, "invalid stol argument", "stol argument out of range");
  }
}

TEST(Conversion, Int64) {
  const ConversionCase<std::int64_t> cases[] = {
      {"70000", Outcome::Value, 70000},
      {" -300x", Outcome::Value, -300},
      {"2147483648", Outcome::Value, 2147483648LL},
      {"9223372036854775807", Outcome::Value, std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", Outcome::Value, std::numeric_limits<std::int64_t>::min()},
      {"x1", Outcome::Invalid, 0},
      {"", Outcome::Invalid, 0},
      {"+", Outcome::Invalid, 0},
      {"9223372036854775808", Outcome::OutOfRange, 0},
      {"-9223372036854775809", Outcome::OutOfRange, 0},
  };
  for (const auto& c : cases) {
    Check(c, [](const std::string& t) { return ParseInt64(t); }, "invalid stoll argument",
          "stoll argument out of range");
  }
}

TEST(Conversion, Float) {
  // 1e39 would fit a double but exceeds the largest float, about 3.4e38, so the range tested is
  // that of float.
  const ConversionCase<float> cases[] = {
      {"0.25xyz", Outcome::Value, 0.25f},
      {" -2.5", Outcome::Value, -2.5f},
      {"1e3", Outcome::Value, 1000.0f},
      {".5", Outcome::Value, 0.5f},
      {"7", Outcome::Value, 7.0f},
      {"INF", Outcome::Value, std::numeric_limits<float>::infinity()},
      {"abc", Outcome::Invalid, 0},
      {"", Outcome::Invalid, 0},
      {".", Outcome::Invalid, 0},
      {"e5", Outcome::Invalid, 0},
      {"1e39", Outcome::OutOfRange, 0},
      {"-1e39", Outcome::OutOfRange, 0},
      {"1e-50", Outcome::OutOfRange, 0},  // underflow is a range error too
      {"0x10", Outcome::Value, 16.0f},       // hexadecimal, though it starts like a plain 0
      {"12.5e1", Outcome::Value, 125.0f},
      {"+.75", Outcome::Value, 0.75f},
      {"3.", Outcome::Value, 3.0f},
      {"1.2.3", Outcome::Value, 1.2f},
      {"-", Outcome::Invalid, 0},
  };
  for (const auto& c : cases) {
    Check(c, [](const std::string& t) { return ParseFloat(t); }, "invalid stof argument", "stof argument out of range");
  }
}

// Short runs of digits take a quicker way than strtol and strtoll; they must give the same values,
// up to the widths the quicker way takes (longer ones go to the C library, as the cases above test).
TEST(Conversion, PlainIntegersMatchStrtol) {
  std::mt19937 random(1221);
  for (int i = 0; i < 200000; ++i) {
    std::string text = random() % 3 == 0 ? "-" : random() % 5 == 0 ? "+" : "";
    const int digits = std::uniform_int_distribution<int>(1, 20)(random);
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    if (random() % 4 == 0) text += "x9";
    // Nine digits reach at most 999999999, below the 32-bit maximum of 2147483647, so neither side
    // can overflow and the cast loses nothing. Eighteen digits stay below the 64-bit maximum in
    // the same way. Texts of 19 or 20 digits are drawn but not compared.
    if (digits <= 9) {
      ASSERT_EQ(ParseInt32(text), static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10))) << "'" << text << "'";
    }
    if (digits <= 18) {
      ASSERT_EQ(ParseInt64(text), std::strtoll(text.c_str(), nullptr, 10)) << "'" << text << "'";
    }
  }
}

// Short plain decimals take a quicker way than strtof; they must come out bit for bit as strtof gives
// them, the sign of zero included, and so must their neighbours with one digit more.
TEST(Conversion, FloatPlainDecimalsMatchStrtof) {
  std::mt19937 random(20261221);
  for (int i = 0; i < 200000; ++i) {
    const int digits = std::uniform_int_distribution<int>(1, 8)(random);
    std::string text = random() % 3 == 0 ? "-" : random() % 5 == 0 ? "+" : "";
    // Point 0 can give a text such as .5, while a draw equal to digits is never reached in the
    // loop and leaves a whole number. With digits 3 and point 1 the text may be 4.07.
    const int point = std::uniform_int_distribution<int>(0, digits)(random);
    for (int d = 0; d < digits; ++d) {
      if (d == point && random() % 4 != 0) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    const float expected = std::strtof(text.c_str(), nullptr);
    const float parsed = ParseFloat(text);
    // Comparing bits tells -0.0 (0x80000000) from 0.0, which == on floats takes as equal.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(parsed), std::bit_cast<std::uint32_t>(expected)) << "'" << text << "'";
  }
}

}  // namespace
