/*
 * Checks the address parser and writer with one table of accepted and refused texts, then the
 * outbound folder and base name for a node in the own zone, a node in another zone and a point.
 * Expected places are written out as literals, so a change in padding or hex case shows up here.
 */
#include "league/ftn_address.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Only for text that parses: the result is dereferenced without a check.
FtnAddress Addr(const char* text) { return *ParseFtnAddress(text); }

TEST(FtnAddressTest, AddressesReadAndWriteAsMailersGiveThem) {
  // Accepted rows need not come back as typed: "021:03/0100" loses its zeros and ".0" is dropped.
  // Refused rows leave the last column empty, and it is not compared.
  const struct {
    const char* text;
    std::optional<FtnAddress> address;
    const char* written;  // as Text() gives it back
  } cases[] = {
      {"21:3/100", FtnAddress{21, 3, 100, 0}, "21:3/100"},
      {"21:3/101.4", FtnAddress{21, 3, 101, 4}, "21:3/101.4"},
      {"21:3/101.0", FtnAddress{21, 3, 101, 0}, "21:3/101"},
      {"32767:32767/32767.32767", FtnAddress{32767, 32767, 32767, 32767}, "32767:32767/32767.32767"},
      {"1:0/0", FtnAddress{1, 0, 0, 0}, "1:0/0"},
      {"021:03/0100", FtnAddress{21, 3, 100, 0}, "21:3/100"},
      {"0:3/100", std::nullopt, ""},
      {"32768:3/100", std::nullopt, ""},
      {"21:3/100000", std::nullopt, ""},
      {"21:3/100.", std::nullopt, ""},
      {"21:3", std::nullopt, ""},
      {"21/3:100", std::nullopt, ""},
      {"21:3/100@fidonet", std::nullopt, ""},
      {" 21:3/100", std::nullopt, ""},
      {"21:3/100 ", std::nullopt, ""},
      {"21:-3/100", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const std::optional<FtnAddress> a = ParseFtnAddress(c.text);
    // Compares all four numbers, or that both sides hold no value; the text names the failing row.
    EXPECT_EQ(a, c.address) << c.text;
    if (a) {
      EXPECT_EQ(a->Text(), c.written) << c.text;
    }
  }
}

TEST(FtnAddressTest, TheOutboundPlaceOfAnAddress) {
  EXPECT_EQ(BsoPlaceFor("/spool/out/", 21, Addr("21:3/100")).folder, "/spool/out");
  EXPECT_EQ(BsoPlaceFor("/spool/out", 21, Addr("21:3/100")).base, "00030064");
  EXPECT_EQ(BsoPlaceFor("/spool/out", 21, Addr("2:5020/1042")).folder, "/spool/out.002");
  EXPECT_EQ(BsoPlaceFor("/spool/out", 21, Addr("2:5020/1042")).base, "139c0412");
  // For a point the net and node name the folder, and the base is the point number alone in eight
  // digits.
  BsoPlace point = BsoPlaceFor("/spool/out", 21, Addr("21:3/100.5"));
  EXPECT_EQ(point.folder, "/spool/out/00030064.pnt");
  EXPECT_EQ(point.base, "00000005");
}

}  // namespace
}  // namespace kv
