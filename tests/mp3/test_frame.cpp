// Frame headers, side information and the bit reservoir, on hand-made frames.
#include "mp3_internal.h"
#include "mp3_support.h"
#include "mp3_tables.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A frame whose granules are all zero (silence), with the given main_data_begin.
std::vector<uint8_t> silent_frame(int32_t id, int32_t bitrate, int32_t sr, int32_t mode,
                                  int32_t begin = 0, int32_t padding = 0) {
    // The header is written first and parsed back, so that the sizes of the side information and
    // the frame come from the decoder's own functions.
    BitWriter w;
    w.put(0xFFF, 12);
    w.put(uint32_t(id), 1);
    w.put(1, 2); // Layer III
    w.put(1, 1); // no CRC
    w.put(uint32_t(bitrate), 4);
    w.put(uint32_t(sr), 2);
    w.put(uint32_t(padding), 1);
    w.put(0, 1);
    w.put(uint32_t(mode), 2);
    w.put(0, 6);
    MP3_HEADER h;
    // The parser takes the 20 bits after the sync: the low half of byte 1, then bytes 2 and 3. The
    // bytes FF FB 90 C0 give 0xB90C0.
    mp3_parse_header((uint32_t(w.bytes[1] & 0x0F) << 16) | (uint32_t(w.bytes[2]) << 8) | w.bytes[3], &h);
    w.put(uint32_t(begin), id ? 9 : 8);
    // The zeros written here leave every granule with no scale factor or Huffman bits, which
    // decodes as silence; the next call fills the main data area.
    w.pad_to(4 + size_t(mp3_side_info_bytes(&h)));
    w.pad_to(size_t(mp3_frame_length(&h)));
    return w.bytes;
}

// With main_data_begin 0 each copy stands on its own, so the copies can be joined in any number.
std::vector<uint8_t> repeat(const std::vector<uint8_t> &frame, int32_t n) {
    std::vector<uint8_t> out;
    for (int32_t i = 0; i < n; i++) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

const HL_SND_FORMAT kCd{16, 2, 44100};

// The expected lengths are whole bytes rounded down: 144 x 128000 / 44100 = 417.96 gives 417, and
// the padding bit adds one byte.
TEST(Mp3Header, ValidityAndFrameLength) {
    struct Case {
        uint32_t bits20; // the 20 bits after the 12-bit sync
        int32_t valid;
        int32_t length;
    };
    const Case cases[] = {
        {0xB9000, 1, 417},  // MPEG-1 Layer III 128 kbit/s 44.1 kHz
        {0xB9200, 1, 418},  // padded
        {0x99000, 0, 0},    // layer bits 0
        {0xBF000, 0, 0},    // bitrate index 15
        {0xB9C00, 0, 0},    // sampling index 3
        {0xFFFFF, 0, 0},    // all ones after the sync
    };
    for (const Case &c : cases) {
        MP3_HEADER h;
        EXPECT_EQ(mp3_parse_header(c.bits20, &h), c.valid) << std::hex << c.bits20;
        // The header is read only after a successful parse, since h starts uninitialised in each
        // round.
        if (c.valid && c.length) {
            EXPECT_EQ(mp3_frame_length(&h), c.length);
        }
    }
    MP3_HEADER h{};
    h.id = 0; h.layer = 1; h.bitrate_index = 8; h.sampling_index = 0; // LSF 64 kbit/s 22.05 kHz
    // LSF frames hold half the samples, so the factor is 72: 72 x 64000 / 22050 = 208.98, cut to
    // 208.
    EXPECT_EQ(mp3_frame_length(&h), 208);
    h.id = 1; h.bitrate_index = 14; h.sampling_index = 2; h.padding = 1; // largest frame
    // At 32 kHz and 320 kbit/s the length is 144 x 320000 / 32000 = 1440, plus one byte of
    // padding.
    EXPECT_EQ(mp3_frame_length(&h), 1441);
    // Mode extension is forced to 0 in stereo mode.
    mp3_parse_header(0xB9030, &h);
    // The low byte 0x30 is 00 11 in its top bits, so the extension bits are 3 in the data and the
    // parser must clear them; 0x70 is 01 11 and keeps them.
    EXPECT_EQ(h.mode, 0);
    EXPECT_EQ(h.mode_ext, 0);
    mp3_parse_header(0xB9070, &h);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.mode_ext, 3);
}

// Each altered stream changes only its first frame and leaves three good ones behind it. A refusal
// therefore shows that opening does not pass over an unsupported first frame to reach a playable
// one, whereas bytes without a sync are passed over.
TEST(Mp3Open, FirstFrameDecides) {
    auto good = repeat(silent_frame(1, 9, 0, 3), 4);
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        bool opens;
    };
    auto layer2 = good;
    layer2[1] = 0xFD; // layer bits 2
    auto mpeg25 = good;
    // In 0xE3 the twelfth sync bit is 0, so only eleven ones lead the frame.
    mpeg25[1] = 0xE3; // 0xFFE sync, ID 0
    auto layer1 = good;
    layer1[1] = 0xFF;
    layer1[1] = 0xFE | 0; // layer bits 3 with protection 0
    auto free_format = good;
    // Clearing the upper half of byte 2 sets bitrate index 0, while the sampling index and padding
    // stay as they were.
    free_format[2] = 0x00 | (good[2] & 0x0F);
    // A run of 0x55 holds no 0xFF, so no false sync can turn up before the real frame.
    std::vector<uint8_t> garbage(1000, 0x55);
    garbage.insert(garbage.end(), good.begin(), good.end());
    const Case cases[] = {
        {"layer III", good, true},   {"layer II", layer2, false},
        {"MPEG-2.5", mpeg25, false}, {"layer I", layer1, false},
        {"free format", free_format, false}, {"1000 bytes before the first frame", garbage, true},
        {"no sync at all", std::vector<uint8_t>(5000, 0x11), false},
    };
    for (const Case &c : cases) {
        MP3_STREAM *s = mp3_open_memory(c.data.data(), int32_t(c.data.size()), 0, &kCd);
        EXPECT_EQ(s != nullptr, c.opens) << c.what;
        // The refused cases reach this call with a null stream.
        mp3_close(s);
    }
    // Each format breaks one rule: the sample size, the channel count or a rate of zero. The data
    // itself is good, so only the format can cause the refusal.
    const HL_SND_FORMAT bad[] = {{24, 2, 44100}, {16, 3, 44100}, {16, 2, 0}};
    for (const HL_SND_FORMAT &f : bad)
        EXPECT_EQ(mp3_open_memory(good.data(), int32_t(good.size()), 0, &f), nullptr);
}

TEST(Mp3Frame, FindFrameCodes) {
    auto frame = silent_frame(1, 9, 0, 3);
    MP3_STREAM *s = mp3_open_memory(frame.data(), int32_t(frame.size()), 0, &kCd);
    ASSERT_NE(s, nullptr);
    // The data holds a single frame and this call still finds it, so opening must leave the first
    // frame unconsumed.
    EXPECT_EQ(mp3_find_frame(s), MP3_OK);
    EXPECT_EQ(s->header.bitrate_index, 9);
    EXPECT_EQ(s->header.mode, 3);
    // The rest of the frame holds no sync: the data ends.
    EXPECT_EQ(mp3_find_frame(s), MP3_END_OF_DATA);
    mp3_close(s);
}

TEST(Mp3SideInfo, ParsesMpeg1StereoAndLsfMono) {
    // MPEG-1 stereo: channel 0 of granule 0 window-switched (short, mixed), the others long.
    BitWriter w;
    w.put(300, 9); // main_data_begin
    w.put(5, 3);   // private
    w.put(0xA, 4); // scfsi ch0
    w.put(0x5, 4); // scfsi ch1
    for (int32_t gr = 0; gr < 2; gr++)
        for (int32_t ch = 0; ch < 2; ch++) {
            // Each granule and channel gets its own length (1000, 1001, 1010, 1011), so a value
            // stored in the wrong slot is noticed.
            w.put(1000 + gr * 10 + ch, 12);
            w.put(200 + ch, 9);
            w.put(150, 8);
            w.put(7, 4);
            if (gr == 0 && ch == 0) {
                w.put(1, 1);
                w.put(2, 2);
                w.put(1, 1);
                w.put(13, 5);
                w.put(24, 5);
                w.put(1, 3);
                w.put(2, 3);
                w.put(3, 3);
            } else {
                w.put(0, 1);
                w.put(1, 5);
                w.put(2, 5);
                w.put(3, 5);
                w.put(9, 4);
                w.put(5, 3);
            }
            w.put(1, 1);
            w.put(0, 1);
            w.put(1, 1);
        }
    // The fields already add up to 9 + 3 + 8 + 4 x 59 = 256 bits, so nothing is added here.
    w.pad_to(32);
    EXPECT_EQ(w.bytes.size(), 32u);
    MP3_HEADER h{};
    h.id = 1;
    h.mode = 1;
    MP3_SIDE_INFO si;
    mp3_parse_side_info(w.bytes.data(), &h, &si);
    EXPECT_EQ(si.main_data_begin, 300);
    // The first bit written belongs to band 0: 0xA is 1010, giving 1 then 0, and 0x5 is 0101,
    // giving 1 for band 3.
    EXPECT_EQ(si.scfsi[0][0], 1);
    EXPECT_EQ(si.scfsi[0][1], 0);
    EXPECT_EQ(si.scfsi[1][3], 1);
    const MP3_GRANULE_INFO &a = si.gr[0][0];
    EXPECT_EQ(a.part2_3_length, 1000);
    EXPECT_EQ(a.window_switching, 1);
    EXPECT_EQ(a.block_type, 2);
    EXPECT_EQ(a.mixed, 1);
    EXPECT_EQ(a.table_select[1], 24);
    // A window-switched granule carries only two table numbers. Since si starts uninitialised, the
    // parser has to store this 0 itself.
    EXPECT_EQ(a.table_select[2], 0);
    EXPECT_EQ(a.subblock_gain[2], 3);
    EXPECT_EQ(a.preflag, 1);
    const MP3_GRANULE_INFO &b = si.gr[1][1];
    // This is the last granule read, so its values come out right only if every field before it
    // was taken at its proper width.
    EXPECT_EQ(b.part2_3_length, 1011);
    EXPECT_EQ(b.big_values, 201);
    EXPECT_EQ(b.table_select[2], 3);
    EXPECT_EQ(b.region0_count, 9);
    EXPECT_EQ(b.region1_count, 5);
    EXPECT_EQ(b.count1table_select, 1);

    // LSF mono: 8-bit main_data_begin, 1 private bit, one granule, 9-bit scalefac_compress, no
    // preflag bit.
    BitWriter l;
    l.put(200, 8);
    l.put(1, 1);
    l.put(777, 12);
    l.put(100, 9);
    l.put(180, 8);
    l.put(511, 9);
    l.put(0, 1);
    l.put(15, 5);
    l.put(16, 5);
    l.put(17, 5);
    l.put(3, 4);
    l.put(2, 3);
    l.put(1, 1);
    l.put(1, 1);
    l.pad_to(32);
    h.id = 0;
    h.mode = 3;
    mp3_parse_side_info(l.bytes.data(), &h, &si);
    EXPECT_EQ(si.main_data_begin, 200);
    EXPECT_EQ(si.gr[0][0].part2_3_length, 777);
    EXPECT_EQ(si.gr[0][0].scalefac_compress, 511);
    EXPECT_EQ(si.gr[0][0].table_select[2], 17);
    // The same si held 1 here after the MPEG-1 parse, so the parser must clear the field although
    // LSF has no bit for it.
    EXPECT_EQ(si.gr[0][0].preflag, 0);
    EXPECT_EQ(si.gr[0][0].scalefac_scale, 1);
    EXPECT_EQ(si.gr[0][0].count1table_select, 1);
}

// A memory reader over a pattern, so the reservoir can be filled by hand.
struct PatternSource {
    // The handle points to a running counter, so consecutive appends continue one sequence. Byte k
    // is k x 7 + 1 modulo 256; as 7 is odd, 256 bytes in a row all differ and a small shift in
    // position shows up.
    static int32_t read(MP3_STREAM *s, uint8_t *dst, int32_t n) {
        auto *next = static_cast<uint32_t *>(s->reader.handle);
        for (int32_t i = 0; i < n; i++) dst[i] = uint8_t((*next)++ * 7 + 1);
        return 0;
    }
};

TEST(Mp3Reservoir, WrapsMirrorsAndTakesTheLargestFrame) {
    // The stream is built directly, without opening anything, so only the reader fields that an
    // append uses are set.
    auto s = std::make_unique<MP3_STREAM>();
    uint32_t next = 0;
    s->reader.read = PatternSource::read;
    s->reader.handle = &next;
    // Fill up to 3 bytes before the ring's end, then append the largest frame's main data.
    mp3_reservoir_append(s.get(), 2000);
    mp3_reservoir_append(s.get(), 1000);
    // The three appends add up to 2000 + 1000 + 1093 = 4093 bytes.
    mp3_reservoir_append(s.get(), MP3_RING - 3 - 3000);
    EXPECT_EQ(s->fill, MP3_RING - 3);
    // The largest frame less 4 header bytes and 17 of mono side information leaves 1420 bytes.
    // Three fit before the end of the ring and 1417 go to its start.
    mp3_reservoir_append(s.get(), 1441 - 4 - 17);
    EXPECT_EQ(s->fill, 1441 - 4 - 17 - 3);
    // The first four bytes are repeated past the end, so a four-byte load that starts near the end
    // sees the same data as one that wraps.
    EXPECT_EQ(std::memcmp(s->ring + MP3_RING, s->ring, 4), 0) << "mirror";
    // Bytes MP3_RING-3.. hold pattern values 4093, 4094, 4095, then the ring's start 4096...
    for (int32_t k = 0; k < 8; k++) {
        uint32_t v = (MP3_RING - 3 + uint32_t(k)) * 7 + 1;
        EXPECT_EQ(s->ring[(MP3_RING - 3 + k) % MP3_RING], uint8_t(v)) << k;
    }
    // A read across the ring's end continues at its start.
    s->ring_bit = (MP3_RING - 1) * 8 + 4;
    uint32_t got = mp3_reservoir_get_bits(s.get(), 20);
    uint32_t want = (uint32_t(s->ring[MP3_RING - 1]) << 16 | uint32_t(s->ring[0]) << 8 | s->ring[1]);
    // The mask drops the four high bits of the last byte, which lie before the read position.
    want = (want >> 0) & 0xFFFFF;
    EXPECT_EQ(got, want);
    EXPECT_EQ(s->ring_bit, 16); // modulo 32768 bits
    // A read of no bits must return 0 and leave the position alone.
    EXPECT_EQ(mp3_reservoir_get_bits(s.get(), 0), 0u);
    EXPECT_EQ(s->ring_bit, 16);
}

TEST(Mp3Stream, CutStreamWaitsForItsMainData) {
    // The first frame points 300 bytes back: it and the next frame yield nothing until 300
    // bytes of main data have been appended (a mono 128 kbit/s frame carries 396).
    auto first = silent_frame(1, 9, 0, 3, 300);
    auto rest = repeat(silent_frame(1, 9, 0, 3, 0), 3);
    first.insert(first.end(), rest.begin(), rest.end());
    MP3_STREAM *s = mp3_open_memory(first.data(), int32_t(first.size()), 0, &kCd);
    ASSERT_NE(s, nullptr);
    uint8_t buf[4];
    // A length of 0 copies nothing but still makes the decoder work until PCM is ready, which lets
    // the tests inspect its state after one decoded frame.
    EXPECT_EQ(mp3_read(s, buf, 0), 1); // decodes frames until one gives PCM
    // Frames passed over for want of main data are not counted.
    EXPECT_EQ(s->frames_decoded, 1);
    // The source is mono but the output is stereo, so each of the 1152 samples takes 4 bytes.
    EXPECT_EQ(s->ready, 1152 * 4);
    mp3_close(s);
}

TEST(Mp3Stream, FramesPerFrameByRate) {
    struct Case {
        int32_t id, sr;
        HL_SND_FORMAT out;
        int32_t frames;
    };
    const Case cases[] = {
        {1, 0, {16, 2, 44100}, 1152},
        {1, 0, {16, 2, 22050}, 576},
        {0, 0, {16, 1, 22050}, 576},
        {1, 0, {8, 1, 11025}, 288},
    };
    for (const Case &c : cases) {
        auto data = repeat(silent_frame(c.id, 9, c.sr, 3), 3);
        MP3_STREAM *s = mp3_open_memory(data.data(), int32_t(data.size()), 0, &c.out);
        ASSERT_NE(s, nullptr);
        uint8_t b[1];
        mp3_read(s, b, 0);
        // ready counts bytes, not samples: 576 stereo frames of 16 bits make 2304.
        EXPECT_EQ(s->ready, c.frames * c.out.channels * c.out.bits / 8) << c.out.rate;
        mp3_close(s);
    }
}

TEST(Mp3Stream, PcmBufferSize) {
    auto data = silent_frame(1, 9, 0, 3);
    HL_SND_FORMAT f{8, 2, 11025};
    MP3_STREAM *s = mp3_open_memory(data.data(), int32_t(data.size()), 0, &f);
    ASSERT_NE(s, nullptr);
    // One frame in this format yields 288 x 2 = 576 bytes, so the size pinned here exceeds a
    // single frame's output.
    EXPECT_EQ(s->pcm_size, 1588);
    mp3_close(s);
}

TEST(Mp3Tag, FieldsComeWithTheirLengths) {
    auto data = repeat(silent_frame(1, 9, 0, 3), 2);
    // Filling with x leaves no zero byte in the tag, so a field's end can be known only from its
    // returned length.
    std::vector<uint8_t> tag(128, 'x');
    std::memcpy(tag.data(), "TAG", 3);
    std::memset(tag.data() + 3, 'T', 30); // a title that fills its field: no terminator
    std::memcpy(tag.data() + 93, "1999", 4);
    auto tagged = data;
    tagged.insert(tagged.end(), tag.begin(), tag.end());
    MP3_STREAM *s = mp3_open_memory(tagged.data(), int32_t(tagged.size()), 0, &kCd);
    ASSERT_NE(s, nullptr);
    int32_t len = 0;
    const char *title = mp3_tag_title(s, &len);
    // The title is followed directly by the x of the artist field; reading up to a terminator
    // would run on into it.
    EXPECT_EQ(std::string(title, size_t(len)), std::string(30, 'T'));
    const char *year = mp3_tag_year(s, &len);
    EXPECT_EQ(std::string(year, size_t(len)), "1999");
    const char *artist = mp3_tag_artist(s, &len);
    EXPECT_EQ(len, 30);
    EXPECT_EQ(std::string(artist, 3), "xxx");
    mp3_close(s);
    // Without a tag the getters still give a readable field of full length, filled with zeros, so
    // callers need no null check.
    s = mp3_open_memory(data.data(), int32_t(data.size()), 0, &kCd);
    ASSERT_NE(s, nullptr);
    const char *album = mp3_tag_album(s, &len);
    EXPECT_EQ(len, 30);
    for (int32_t i = 0; i < len; i++) EXPECT_EQ(album[i], 0);
    mp3_close(s);
}

} // namespace
