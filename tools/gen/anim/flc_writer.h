// A writer of FLC animations (8-bit frames, one 256-colour palette): the first frame as a
// colour chunk and a byte-run picture, each later frame as a line delta against the one
// before it.
#pragma once
#include <cstdint>
#include <vector>

class FlcWriter {
  public:
    FlcWriter(int width, int height, int ms_per_frame, const std::vector<uint8_t> &palette_rgb);
    void add_frame(const std::vector<uint8_t> &pixels);
    std::vector<uint8_t> bytes() const;

  private:
    int w_, h_, ms_;
    std::vector<uint8_t> palette_;
    std::vector<uint8_t> prev_;
    std::vector<std::vector<uint8_t>> frames_; // frame chunks
};
