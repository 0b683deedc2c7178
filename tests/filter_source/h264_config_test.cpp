/*
 * Tests the H.264 configuration walker in streamhdr. Parameter sets are either built bit by bit
 * with BitWriter and BaselineSps or taken from the first access unit of an encoded test file. The
 * tests check the picture size WalkVideoConfiguration reports, how a picture parameter set picks
 * among several sequence parameter sets, how emulation-prevention bytes are stripped, and that
 * truncated or malformed input is refused rather than read past its end.
 */
#include <gtest/gtest.h>

#include "ipc/stream_headers.h"

#include "es_util.h"

using streamhdr::PictureSize;
using streamhdr::WalkVideoConfiguration;

namespace {

using testes::BaselineSps;
using testes::BitWriter;

// A picture parameter set holding only its own id, the sequence parameter set id it names and two
// zero flags, behind a 3-byte start code; that is enough to tie it to a sequence parameter set.
std::vector<uint8_t> Pps(uint32_t pps_id, uint32_t sps_id) {
  BitWriter w;
  w.ue(pps_id);
  w.ue(sps_id);
  w.u(0, 2);
  std::vector<uint8_t> nal = {0, 0, 1, 0x68};
  for (uint8_t b : w.Finish()) nal.push_back(b);
  return nal;
}

TEST(H264Config, CroppedSequenceParameterSetGivesTheBroadcastSize) {
  // A 20 x 12 macroblock picture is 320 x 192. With frame_mbs_only and 4:2:0, each crop unit is
  // two rows, so 6 units remove 12 rows and leave 180.
  const auto sps = BaselineSps(20, 12, 6);
  EXPECT_EQ(WalkVideoConfiguration(sps.data(), sps.size()), (PictureSize{320, 180}));
  const auto plain = BaselineSps(11, 9, 0);
  EXPECT_EQ(WalkVideoConfiguration(plain.data(), plain.size()), (PictureSize{176, 144}));
}

TEST(H264Config, OneWalkGivesTheSizeAndTheTimingItFinds) {
  const auto sps = BaselineSps(20, 12, 6, 3);
  const auto units = streamhdr::SplitNalUnits(sps.data(), sps.size());
  ASSERT_EQ(units.size(), 1u);
  const auto info = streamhdr::ReadSps(units[0].first, units[0].second);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, 3u);
  EXPECT_EQ(info->size, (PictureSize{320, 180}));
  EXPECT_EQ(info->frame_period, 0);  // no timing information
  // A header byte of 0x68 marks a picture parameter set, so ReadSps gives nothing for it.
  const uint8_t pps[] = {0x68, 0xCE, 0x38, 0x80};
  EXPECT_FALSE(streamhdr::ReadSps(pps, sizeof pps));
}

TEST(H264Config, TheLastPictureParameterSetChoosesTheSequenceParameterSet) {
  auto cfg = BaselineSps(20, 12, 6, 0);
  const auto second = BaselineSps(11, 9, 0, 1);
  cfg.insert(cfg.end(), second.begin(), second.end());
  auto with_pps0 = cfg;
  const auto pps0 = Pps(0, 0);
  with_pps0.insert(with_pps0.end(), pps0.begin(), pps0.end());
  // PPS 0 names SPS id 0, so the first set (320 x 180) is chosen even though the 176 x 144 set
  // with id 1 comes later.
  EXPECT_EQ(WalkVideoConfiguration(with_pps0.data(), with_pps0.size()), (PictureSize{320, 180}));
  // Without a picture parameter set the last sequence parameter set counts.
  EXPECT_EQ(WalkVideoConfiguration(cfg.data(), cfg.size()), (PictureSize{176, 144}));
}

TEST(H264Config, EncoderOutputWithEmulationPreventionBytes) {
  for (auto [file, size] : {std::pair{"testsrc_320x180.h264", PictureSize{320, 180}},
                            std::pair{"testsrc_176x144.h264", PictureSize{176, 144}}}) {
    const auto aus = testes::SplitAccessUnits(testes::ReadFile(testes::DataPath(file)));
    ASSERT_FALSE(aus.empty());
    const auto cfg = testes::ParameterSets(aus[0]);
    EXPECT_EQ(WalkVideoConfiguration(cfg.data(), cfg.size()), size) << file;
  }
  // The header byte is dropped and each 03 after two zeros is removed, the trailing one included,
  // leaving 00 00 01 00 00.
  const uint8_t unit[] = {0x67, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03};
  EXPECT_EQ(streamhdr::UnitToRbsp(unit, sizeof unit), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
}

TEST(H264Config, DamagedConfigurationsAreRefusedWithoutReadingPastTheEnd) {
  const auto aus = testes::SplitAccessUnits(testes::ReadFile(testes::DataPath("testsrc_320x180.h264")));
  const auto cfg = testes::ParameterSets(aus[0]);
  // Every truncation: either a size (the crop fields survived) or nothing; never a crash.
  for (size_t n = 0; n < cfg.size(); ++n) {
    const std::vector<uint8_t> cut(cfg.begin(), cfg.begin() + long(n));
    const auto r = WalkVideoConfiguration(cut.data(), cut.size());
    if (r) {
      EXPECT_EQ(*r, (PictureSize{320, 180})) << n;
    }
  }
  // A sequence parameter set of all-one and all-zero bytes, a unit with no start code, and an
  // empty buffer must each give no size.
  const uint8_t garbage[] = {0, 0, 1, 0x67, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  EXPECT_FALSE(WalkVideoConfiguration(garbage, sizeof garbage));
  const uint8_t no_start_code[] = {0x67, 0x42, 0xC0, 0x0C};
  EXPECT_FALSE(WalkVideoConfiguration(no_start_code, sizeof no_start_code));
  EXPECT_FALSE(WalkVideoConfiguration(nullptr, 0));
}

}  // namespace
