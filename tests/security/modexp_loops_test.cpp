// Modular exponentiation runs its inner loops on the CPU's MULX/ADX (and,
// for 16-limb moduli, AVX-512 IFMA) instructions when present and on
// portable code otherwise: both must give Python's pow(x, e, n) for moduli
// of many sizes, the usual key sizes among them.
#include <gtest/gtest.h>

#include <sstream>

#include "bignum.h"
#include "oracle.h"

namespace {

struct Case {
  Bytes x, e, n;
};

CkBigNum FromBytes(const Bytes& b) {
  CkBigNum a;
  CkBnInit(&a);
  EXPECT_EQ(CkBnFromBytes(&a, b.data(), unsigned(b.size())), 0);
  return a;
}

// Moduli of 1 to 80 words and of 512 (the primes of a 1024-bit key), 1024
// and 2048 bits; exponents short, long and zero; bases below the modulus.
std::vector<Case> MakeCases() {
  std::mt19937 rng(31);
  std::vector<Case> cases;
  std::vector<unsigned int> sizes;
  for (unsigned int bytes = 1; bytes <= 320; bytes += 1 + rng() % 13) sizes.push_back(bytes);
  for (unsigned int bytes : {64u, 64u, 128u, 128u, 256u, 256u, 124u, 252u}) sizes.push_back(bytes);
  for (size_t i = 0; i < sizes.size(); ++i) {
    Case c;
    c.n = RandomBytes(rng, sizes[i]);
    c.n[0] |= 0x80;
    c.n.back() |= 1;
    c.x = RandomBytes(rng, sizes[i]);
    c.x[0] &= 0x7f;
    c.e = i % 5 == 0 ? Bytes{0x01, 0x00, 0x01} : i % 11 == 3 ? Bytes{0x00} : RandomBytes(rng, 1 + rng() % sizes[i]);
    cases.push_back(c);
  }
  // Moduli of 16 limbs at both ends of their range (the loops for that size
  // keep values below 2n between steps and reduce once at the end): the
  // largest odd one with the largest base and exponent, and the smallest
  // with the bases 0, 1 and 2.
  Bytes largest(128, 0xFF);
  Bytes belowLargest = largest;
  belowLargest.back() = 0xFE;
  cases.push_back({belowLargest, belowLargest, largest});
  cases.push_back({Bytes{0x02}, largest, largest});
  Bytes smallest(121, 0x00);
  smallest[0] = 0x01;
  smallest.back() = 0x01;
  for (uint8_t base : {0, 1, 2}) cases.push_back({Bytes{base}, RandomBytes(rng, 128), smallest});
  return cases;
}

std::vector<std::string> PythonPow(const std::vector<Case>& cases) {
  TempDir dir;
  std::string lines;
  for (const auto& c : cases) lines += ToHex(c.x) + " " + ToHex(c.e) + " " + ToHex(c.n) + "\n";
  WriteFile(dir.Path("in.txt"), Bytes(lines.begin(), lines.end()));
  const std::string script =
      "import sys\n"
      "for l in open(sys.argv[1]):\n"
      "    x, e, n = (int(v, 16) for v in l.split())\n"
      "    print('%x' % pow(x, e, n))\n";
  WriteFile(dir.Path("pow.py"), Bytes(script.begin(), script.end()));
  std::istringstream out(RunCommand("python3 " + dir.Path("pow.py") + " " + dir.Path("in.txt")));
  std::vector<std::string> results;
  for (std::string line; std::getline(out, line);) results.push_back(line);
  return results;
}

std::string OurPow(const Case& c) {
  CkBigNum x = FromBytes(c.x), e = FromBytes(c.e), n = FromBytes(c.n), y;
  CkBnInit(&y);
  EXPECT_EQ(CkBnModExp(&y, &x, &e, &n, nullptr), 0);
  unsigned char out[400];
  unsigned int len = 0;
  EXPECT_EQ(CkBnToBytesMinimal(&y, out, &len, sizeof out), 0);
  for (CkBigNum* b : {&x, &e, &n, &y}) CkBnFree(b);
  std::string hex = ToHex(Bytes(out, out + len));
  size_t lead = hex.find_first_not_of('0');
  return lead == std::string::npos ? "0" : hex.substr(lead);
}

class ModExpLoops : public ::testing::Test {
 protected:
  void TearDown() override { CkBnForcePortableLoops(false); }
};

TEST_F(ModExpLoops, CpuChoiceAndPortableAgreeWithPython) {
  const std::vector<Case> cases = MakeCases();
  const std::vector<std::string> expected = PythonPow(cases);
  ASSERT_EQ(expected.size(), cases.size());
  for (bool portable : {false, true}) {
    CkBnForcePortableLoops(portable);
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(OurPow(cases[i]), expected[i]) << (portable ? "portable, " : "cpu choice, ") << cases[i].n.size()
                                               << "-byte modulus, case " << i;
  }
}

}  // namespace
