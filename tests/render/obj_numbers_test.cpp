// The OBJ and MTL readers' numbers against std::from_chars of the same text, bit for bit: runs
// of every length of digits on both sides of the point, and files of random decimals in the
// forms that programs write them.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "obj_reader.h"

namespace {

using namespace velqua;
using namespace velqua::render;

// What std::from_chars makes of a number as an OBJ writes it (a leading '+' allowed).
double fromChars(const std::string& text) {
  const std::size_t start = text[0] == '+' ? 1 : 0;
  double value = 0;
  const auto r = std::from_chars(text.data() + start, text.data() + text.size(), value);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
  return value;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads every number as all three coordinates of a vertex of its own, each used by a face with
// (1, 0, 0) and (0, 1, 0), which it never lies in line with: the faces first, then the
// vertices, their lines ended by LF and CRLF in turn and the last by the file's end, read in
// the host's own axes; and counts the coordinates that are not what std::from_chars reads.
int misreadCoordinates(const std::vector<std::string>& numbers) {
  std::string text;
  for (std::size_t k = 0; k < numbers.size(); ++k) text += "f 1 2 " + std::to_string(k + 3) + "\n";
  text += "v 1 0 0\nv 0 1 0\n";
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const std::string& x = numbers[k];
    text += "v " + x + " " + x + "\t" + x + (k + 1 == numbers.size() ? "" : k % 2 ? "\r\n" : "\n");
  }
  const Scene s = readObjText(text, "m.obj", ModelAxes{UpAxis::kY, Handedness::kLeft}, nullptr);
  EXPECT_EQ(s.vertices.size(), numbers.size() + 2);
  if (s.vertices.size() != numbers.size() + 2) return -1;
  int wrong = 0;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const double expected = fromChars(numbers[k]);
    const Vec3& v = s.vertices[k + 2];
    for (double c : {v.x, v.y, v.z}) {
      if (!sameBits(c, expected)) {
        if (++wrong <= 10) ADD_FAILURE() << numbers[k] << " read as " << c << ", not " << expected;
      }
    }
  }
  return wrong;
}

// Digit runs: `whole` digits before the point and `decimals` after it (no point when none),
// either varied or a 1 and then zeros as fixed-width writers pad, with or without a sign and
// an exponent.
std::vector<std::string> digitRuns() {
  std::vector<std::string> numbers;
  for (const bool varied : {true, false}) {
    for (int whole = 0; whole <= 20; ++whole) {
      for (int decimals = 0; decimals <= 20; ++decimals) {
        if (whole == 0 && decimals == 0) continue;
        std::string digits;
        for (int k = 0; k < whole + decimals; ++k) {
          digits += varied ? static_cast<char>('1' + (k * 7 + 3) % 9) : k == 0 ? '1' : '0';
        }
        std::string body = digits.substr(0, whole);
        if (decimals > 0) body += "." + digits.substr(whole);
        for (const char* sign : {"", "-", "+"}) {
          for (const char* exponent : {"", "e7", "E-12", "e+3"}) numbers.push_back(sign + body + exponent);
        }
      }
    }
  }
  return numbers;
}

TEST(ObjNumbers, DigitRunsOfEveryLengthAreReadAsFromCharsReadsThem) {
  EXPECT_EQ(misreadCoordinates(digitRuns()), 0);
  // The runs that ended at a multiple of eight digits, alone on their line and on the file's
  // last line.
  for (const char* x : {"1.00000000", "87654321.5", "0.12345678", "4.2000000000000002", "12345678", "1.5000000000000000"}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(misreadCoordinates({x}), 0);
    EXPECT_EQ(misreadCoordinates({x, x}), 0);
  }
}

TEST(ObjNumbers, MaterialColoursAreReadAsFromCharsReadsThem) {
  // Colours between 0 and 1, every length of decimals, as the three channels and as one.
  for (int decimals = 1; decimals <= 20; ++decimals) {
    for (const bool varied : {true, false}) {
      std::string x = "0.";
      for (int k = 0; k < decimals; ++k) x += varied ? static_cast<char>('1' + (k * 5 + 2) % 9) : k == 0 ? '8' : '0';
      SCOPED_TRACE(x);
      const float expected = static_cast<float>(fromChars(x));
      for (const std::string& line : {"Kd " + x + " " + x + " " + x, "Kd " + x}) {
        for (const char* after : {"", "\n", "\r\n"}) {
          MaterialTable table;
          readMaterialText("newmtl m\n" + line + after, table);
          const Material& m = table.at("m");
          EXPECT_EQ(m.r, expected) << line;
          EXPECT_EQ(m.g, expected) << line;
          EXPECT_EQ(m.b, expected) << line;
        }
      }
    }
  }
}

// Python's repr of a double: the shortest digits that read back as it, in exponent form below
// 1e-4 and from 1e16 up, else as a fixed number with at least one decimal.
std::string reprOf(double x) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  const std::string scientific(buffer, r.ptr);
  const std::size_t e = scientific.find('e');
  const bool negative = scientific[0] == '-';
  std::string digits = scientific.substr(negative, e - negative);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(scientific.substr(e + 1));
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 16) {
    out += digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "");
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return out + tail;
  }
  if (exponent < 0) return out + "0." + std::string(-exponent - 1, '0') + digits;
  if (digits.size() <= static_cast<std::size_t>(exponent) + 1) {
    return out + digits + std::string(exponent + 1 - digits.size(), '0') + ".0";
  }
  return out + digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
}

TEST(ObjNumbers, FilesOfRandomDecimalsAreReadBitForBit) {
  std::mt19937_64 random(27);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-12, 12);
  std::vector<std::string> numbers;
  char buffer[512];
  for (int k = 0; k < 30000; ++k) {
    // Coordinates of models from the small to the large, and now and then any finite double.
    double x = unit(random) * std::pow(10.0, scale(random));
    if (k % 10 == 0) {
      std::uint64_t bits;
      do {
        bits = random();
        std::memcpy(&x, &bits, sizeof x);
      } while (!std::isfinite(x));
    }
    switch (k % 8) {
      case 0: std::snprintf(buffer, sizeof buffer, "%.9g", x); break;
      case 1: std::snprintf(buffer, sizeof buffer, "%.17g", x); break;
      case 2: std::snprintf(buffer, sizeof buffer, "%s", reprOf(x).c_str()); break;
      case 3: std::snprintf(buffer, sizeof buffer, "%.6f", x); break;
      case 4: std::snprintf(buffer, sizeof buffer, "%.8f", x); break;
      case 5: std::snprintf(buffer, sizeof buffer, "%.16f", x); break;
      case 6: std::snprintf(buffer, sizeof buffer, "%.4f", std::fmod(x, 1e6)); break;
      default: std::snprintf(buffer, sizeof buffer, "%.9e", x); break;
    }
    numbers.push_back(buffer);
    // The shortest and the 17-digit forms read back as the double written.
    if (k % 8 == 1 || k % 8 == 2) {
      ASSERT_TRUE(sameBits(fromChars(buffer), x)) << buffer;
    }
  }
  EXPECT_EQ(misreadCoordinates(numbers), 0);
}

}  // namespace
