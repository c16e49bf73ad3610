/*
 * Runs tables of names through the address conversion and the three name tests. Accepted addresses
 * are also written back, to show that both directions agree, while the name tests get the league
 * in upper case against names in either case.
 */
#include "league/packet_names.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

const FtnAddress kHub{21, 3, 100, 0};

TEST(DashedAddressTest, APeersFolderNameGivesItsAddressBack) {
  const struct {
    const char* name;
    std::optional<FtnAddress> address;
  } cases[] = {
      {"21-3-100", kHub},
      {"21-3-101-4", FtnAddress{21, 3, 101, 4}},
      {"21-3-101-0", std::nullopt},  // a point of 0 is written without it
      {"021-3-100", std::nullopt},   // one way of writing each address
      {"21-3", std::nullopt},
      {"21-3-100-4-5", std::nullopt},
      {"21-3-100000", std::nullopt},
      {"..", std::nullopt},
      {"21-3-x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromDashedAddress(c.name), c.address) << c.name;
    if (c.address) {
      EXPECT_EQ(DashedAddress(*c.address), c.name);
    }
  }
}

TEST(PacketNamesTest, NamesAreTheLeaguesInAnyLetterCase) {
  EXPECT_EQ(PacketStem("KPL", FtnAddress{21, 3, 101, 4}), "kpl-21-3-101-4-");
  // A point other than 0 becomes a fourth number, and the closing dash keeps node 10 from matching
  // the start of node 101.
  const struct {
    const char* name;
    bool league, packet, partial;
  } cases[] = {
      {"kpl-21-3-100-5.lgt", true, true, false},
      {"KPL-21-3-101-2026-03-5.LGS", true, true, false},
      {"kpl-21-3-100-5.lgt.part", true, false, true},
      {"kpl-21-3-100-5.HR", true, false, true},
      {"kpl-x.partial", true, false, true},
      {"kpl-", false, false, false},
      {"kpl-.lgs", true, true, false},
      {"kplx-1.lgs", false, false, false},
      {"other-1.lgs", false, false, false},
      {"kpl-1.txt", true, false, false},
      {".tmp", false, false, false},
  };
  // The three answers are separate: "kpl-21-3-100-5.lgt.part" is a league name and partial, but no
  // packet until the mailer's ending is gone.
  for (const auto& c : cases) {
    EXPECT_EQ(IsLeagueName(c.name, "KPL"), c.league) << c.name;
    EXPECT_EQ(IsPacketName(c.name, "KPL"), c.packet) << c.name;
    EXPECT_EQ(IsPartialName(c.name), c.partial) << c.name;
  }
}

}  // namespace
}  // namespace kv
