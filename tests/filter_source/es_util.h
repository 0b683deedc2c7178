// Small elementary-stream helpers for the filter tests: access units split at their delimiters,
// the parameter sets of an access unit, ADTS frames and their CRC-carrying form.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ipc/stream_headers.h"

namespace testes {

using Bytes = std::vector<uint8_t>;

inline std::string DataPath(const std::string& name) {
  const char* src = std::getenv("TEVALO_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/filter_source/data/" + name;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Offsets of every start code (3- or 4-byte; the offset is of its first byte) with the NAL type.
struct Nal {
  size_t start;    // first byte of the start code
  size_t payload;  // the NAL header byte
  int type;
};
inline std::vector<Nal> FindNals(const Bytes& b) {
  std::vector<Nal> out;
  for (size_t i = 0; i + 3 < b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      const size_t s = (i > 0 && b[i - 1] == 0) ? i - 1 : i;
      out.push_back({s, i + 3, b[i + 3] & 0x1F});
      i += 2;
    }
  }
  return out;
}

// Writes H.264 syntax elements, most significant bit first.
class BitWriter {
 public:
  void u(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
  }
  void ue(uint32_t v) {
    const uint64_t x = uint64_t{v} + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    u(0, len);
    u(static_cast<uint32_t>(x), len + 1);
  }
  void se(int32_t v) { ue(v <= 0 ? uint32_t(-int64_t{v} * 2) : uint32_t(v) * 2 - 1); }
  void Align() {
    while (n_ % 8) bit(0);
  }
  // The RBSP with its stop bit.
  Bytes Finish() {
    bit(1);
    Align();
    return bytes_;
  }

 private:
  void bit(uint32_t b) {
    if (n_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> (n_ % 8));
    ++n_;
  }
  Bytes bytes_;
  size_t n_ = 0;
};

// A NAL unit with a 4-byte start code, emulation prevention inserted as an encoder writes it.
inline Bytes EscapedNal(uint8_t header, const Bytes& rbsp) {
  Bytes nal = {0, 0, 0, 1, header};
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    nal.push_back(b);
  }
  return nal;
}

// A baseline sequence parameter set of the given size, cropped at the bottom when asked.
inline Bytes BaselineSps(uint32_t width_mbs, uint32_t height_units, uint32_t crop_bottom,
                         uint32_t id = 0) {
  BitWriter w;
  w.u(66, 8);
  w.u(0xC0, 8);
  w.u(12, 8);
  w.ue(id);
  w.ue(0);  // log2_max_frame_num - 4
  w.ue(0);  // poc type 0
  w.ue(2);  // log2_max_poc_lsb - 4
  w.ue(1);  // num_ref_frames
  w.u(0, 1);
  w.ue(width_mbs - 1);
  w.ue(height_units - 1);
  w.u(1, 1);  // frame_mbs_only
  w.u(1, 1);  // direct_8x8
  w.u(crop_bottom ? 1 : 0, 1);
  if (crop_bottom) {
    w.ue(0);
    w.ue(0);
    w.ue(0);
    w.ue(crop_bottom);
  }
  w.u(0, 1);  // no VUI
  return EscapedNal(0x67, w.Finish());
}

inline std::vector<Bytes> SplitAccessUnits(const Bytes& b) {
  std::vector<Bytes> aus;
  std::vector<size_t> cuts;
  for (const Nal& n : FindNals(b))
    if (n.type == 9) cuts.push_back(n.start);
  cuts.push_back(b.size());
  for (size_t i = 0; i + 1 < cuts.size(); ++i)
    aus.emplace_back(b.begin() + long(cuts[i]), b.begin() + long(cuts[i + 1]));
  return aus;
}

// The sequence and picture parameter sets of an access unit, each with a 4-byte start code.
inline Bytes ParameterSets(const Bytes& au) {
  Bytes out;
  const auto nals = FindNals(au);
  for (size_t i = 0; i < nals.size(); ++i) {
    if (nals[i].type != 7 && nals[i].type != 8) continue;
    const size_t end = i + 1 < nals.size() ? nals[i + 1].start : au.size();
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), au.begin() + long(nals[i].payload), au.begin() + long(end));
  }
  return out;
}

inline std::vector<Bytes> SplitAdts(const Bytes& b) {
  std::vector<Bytes> frames;
  size_t i = 0;
  while (i < b.size()) {
    const auto h = streamhdr::ReadAdtsHeader(b.data() + i, b.size() - i);
    const size_t len = h ? h->frame_length : 0;
    if (len < 7 || i + len > b.size()) break;
    frames.emplace_back(b.begin() + long(i), b.begin() + long(i + len));
    i += len;
  }
  return frames;
}

// The frame as the broadcast carries it: sync FF F8 (MPEG-2 identifier, CRC present).
inline Bytes WithCrc(const Bytes& f) {
  if (f.size() < 7 || (f[1] & 1) == 0) return f;
  Bytes out(f.begin(), f.begin() + 7);
  out[1] = 0xF8;
  const size_t len = f.size() + 2;
  out[3] = uint8_t((out[3] & 0xFC) | (len >> 11));
  out[4] = uint8_t(len >> 3);
  out[5] = uint8_t((out[5] & 0x1F) | ((len & 7) << 5));
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), f.begin() + 7, f.end());
  return out;
}

}  // namespace testes
