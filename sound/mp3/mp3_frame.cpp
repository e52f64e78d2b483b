// The frame layer: finding frames, headers, side information and the bit reservoir, and
// driving the decoding of one frame's granules.
#include "mp3_internal.h"
#include "mp3_tables.h"

#include <cstring>

namespace {

// Turns a byte stream into decoded frames. mp3_find_frame slides over the input until four bytes
// form a usable header and stores it in s->header, from which the later steps take their sizes.
// When protection is 0, the two CRC bytes must be consumed before mp3_decode_frame, which starts
// reading at the side information. mp3_decode_frame parses that, appends the frame's main data to
// the ring and runs the granules, whose data may begin in bytes that earlier frames left there.
int32_t read_frame_bytes(MP3_STREAM *s, int32_t n) {
    s->frame_bit = 0;
    return s->reader.read(s, s->frame_bytes, n);
}

struct FrameBits {
    const uint8_t *bytes;
    int32_t bit;
};

// Reads MSB first from the frame-byte buffer; the buffer is 32 bytes and the side information
// never runs past it.
uint32_t get_bits(FrameBits *s, int32_t n) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n; i++) {
        int32_t bit = s->bit++;
        // Bit 10, for example, is byte 1 shifted right by 5. The mask keeps the index within the
        // 32-byte buffer.
        v = (v << 1) | ((s->bytes[(bit >> 3) & 31] >> (7 - (bit & 7))) & 1);
    }
    return v;
}

int32_t sync_slide(MP3_STREAM *s) {
    // Three bytes are kept and one is added, so a header is found at any byte offset.
    std::memmove(s->frame_bytes, s->frame_bytes + 1, 3);
    s->frame_bit = 0;
    return s->reader.read(s, s->frame_bytes + 3, 1);
}

} // namespace

int32_t mp3_parse_header(uint32_t b, MP3_HEADER *h) {
    h->id = (b >> 19) & 1;
    h->layer = (b >> 17) & 3;
    h->protection = (b >> 16) & 1;
    h->bitrate_index = (b >> 12) & 15;
    h->sampling_index = (b >> 10) & 3;
    h->padding = (b >> 9) & 1;
    h->private_bit = (b >> 8) & 1;
    h->mode = (b >> 6) & 3;
    h->mode_ext = h->mode == 0 ? 0 : (b >> 4) & 3;
    h->copyright = (b >> 3) & 1;
    h->original = (b >> 2) & 1;
    h->emphasis = b & 3;
    return !mp3_header_invalid(h);
}

int32_t mp3_header_invalid(const MP3_HEADER *h) {
    // Bitrate index 15 and sampling index 3 are reserved values, so mp3_frame_length, which
    // divides by the looked-up rate, must only be given headers that passed this check.
    return h->layer == 0 || h->bitrate_index == 15 || h->sampling_index == 3 ||
           (h->id == 1 && h->layer == 3 && h->protection == 1);
}

int32_t mp3_frame_length(const MP3_HEADER *h) {
    int32_t rate = mp3_sample_rates[h->id][h->sampling_index];
    int32_t kbps = mp3_bitrates[h->id][h->bitrate_index];
    // At 128 kbit/s and 44100 Hz, MPEG-1 gives 144000 * 128 / 44100 = 417 after truncation, or 418
    // with padding. The length includes the 4 header bytes.
    return (h->id ? 144000 : 72000) * kbps / rate + h->padding;
}

int32_t mp3_side_info_bytes(const MP3_HEADER *h) {
    // These sizes match what mp3_parse_side_info reads: MPEG-1 stereo takes 9 + 3 + 8 + 4 * 59 =
    // 256 bits, or 32 bytes, and LSF mono takes 8 + 1 + 63 = 72 bits, or 9 bytes.
    if (h->id) return h->mode == 3 ? 17 : 32;
    return h->mode == 3 ? 9 : 17;
}

int32_t mp3_find_frame(MP3_STREAM *s) {
    int32_t rc = read_frame_bytes(s, 4);
    if (rc) return rc;
    for (;;) {
        const uint8_t *b = s->frame_bytes;
        uint32_t word = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        uint32_t sync = word >> 20;
        MP3_HEADER h;
        if (sync == 0xFFF && mp3_parse_header(word & 0xFFFFF, &h)) {
            if (h.layer == 3) return MP3_LAYER1;
            if (h.bitrate_index == 0) return MP3_FREE_FORMAT;
            s->header = h;
            return MP3_OK;
        }
        if (sync == 0xFFE && mp3_parse_header(word & 0xFFFFF, &h)) return MP3_MPEG25;
        rc = sync_slide(s);
        if (rc) return rc;
    }
}

int32_t mp3_skip_crc(MP3_STREAM *s) {
    return read_frame_bytes(s, 2);
}

void mp3_parse_side_info(const uint8_t *bytes, const MP3_HEADER *h, MP3_SIDE_INFO *si) {
    FrameBits bits{bytes, 0};
    FrameBits *s = &bits;
    int32_t channels = h->mode == 3 ? 1 : 2;
    int32_t granules = h->id ? 2 : 1;
    std::memset(si, 0, sizeof(*si));
    if (h->id) {
        si->main_data_begin = int32_t(get_bits(s, 9));
        si->private_bits = int32_t(get_bits(s, channels == 1 ? 5 : 3));
        for (int32_t ch = 0; ch < channels; ch++)
            for (int32_t g = 0; g < 4; g++) si->scfsi[ch][g] = int32_t(get_bits(s, 1));
    } else {
        si->main_data_begin = int32_t(get_bits(s, 8));
        si->private_bits = int32_t(get_bits(s, channels == 1 ? 1 : 2));
    }
    for (int32_t gr = 0; gr < granules; gr++) {
        for (int32_t ch = 0; ch < channels; ch++) {
            MP3_GRANULE_INFO &g = si->gr[gr][ch];
            g.part2_3_length = int32_t(get_bits(s, 12));
            g.big_values = int32_t(get_bits(s, 9));
            g.global_gain = int32_t(get_bits(s, 8));
            g.scalefac_compress = int32_t(get_bits(s, h->id ? 4 : 9));
            g.window_switching = int32_t(get_bits(s, 1));
            // Both branches read 22 bits, so the fields after them line up either way. With window
            // switching the region counts stay 0 from the memset, and mp3_huffman_decode uses
            // fixed region bounds instead.
            if (g.window_switching) {
                g.block_type = int32_t(get_bits(s, 2));
                g.mixed = int32_t(get_bits(s, 1));
                g.table_select[0] = int32_t(get_bits(s, 5));
                g.table_select[1] = int32_t(get_bits(s, 5));
                g.table_select[2] = 0;
                for (int32_t w = 0; w < 3; w++) g.subblock_gain[w] = int32_t(get_bits(s, 3));
            } else {
                g.block_type = 0;
                g.mixed = 0;
                for (int32_t r = 0; r < 3; r++) g.table_select[r] = int32_t(get_bits(s, 5));
                g.region0_count = int32_t(get_bits(s, 4));
                g.region1_count = int32_t(get_bits(s, 3));
            }
            g.preflag = h->id ? int32_t(get_bits(s, 1)) : 0;
            g.scalefac_scale = int32_t(get_bits(s, 1));
            g.count1table_select = int32_t(get_bits(s, 1));
        }
    }
}

int32_t mp3_read_side_info(MP3_STREAM *s) {
    int32_t rc = read_frame_bytes(s, mp3_side_info_bytes(&s->header));
    mp3_parse_side_info(s->frame_bytes, &s->header, &s->work.side);
    return rc;
}

void mp3_reservoir_append(MP3_STREAM *s, int32_t n) {
    if (n <= 0) return;
    if (n > MP3_SPILL) n = MP3_SPILL; // never past the spill area, whatever a header claims
    s->reader.read(s, s->ring + s->fill, n);
    if (s->fill + n > MP3_RING) {
        // With fill 4000 and n 400, bytes 4096 to 4399 were written behind the ring; these 304
        // bytes move to its start and fill becomes 304. This must precede the 8-byte mirror copy
        // below, which overwrites the same spill area.
        int32_t over = s->fill + n - MP3_RING;
        std::memmove(s->ring, s->ring + MP3_RING, size_t(over));
        s->fill = over;
    } else {
        s->fill += n;
        if (s->fill == MP3_RING) s->fill = 0;
    }
    // Reads that run past the ring's end continue in these bytes (the Huffman decoder reads
    // 8 bytes at a time).
    std::memcpy(s->ring + MP3_RING, s->ring, 8);
}

void mp3_decode_frame(MP3_STREAM *s) {
    const MP3_HEADER &h = s->header;
    s->stream_channels = h.mode == 3 ? 1 : 2;
    mp3_read_side_info(s);
    s->stream_rate = uint32_t(mp3_sample_rates[h.id][h.sampling_index]);
    // A 417-byte MPEG-1 stereo frame without CRC leaves 417 - 4 - 32 = 381 bytes of main data.
    int32_t main_bytes = mp3_frame_length(&h) - 4 - mp3_side_info_bytes(&h) - (h.protection ? 0 : 2);
    if (main_bytes < 0) main_bytes = 0;
    int32_t begin = s->work.side.main_data_begin;
    if (s->start_flag) {
        // After a start the ring lacks the bytes this frame points back to. Its own data is still
        // stored, so that a later frame can reach it, but nothing is decoded.
        if (s->start_count < begin) {
            mp3_reservoir_append(s, main_bytes);
            s->start_count += main_bytes;
            return;
        }
        s->start_flag = 0;
        s->start_count = 0;
    }
    // Taken before the append, because main_data_begin counts back from the old fill position.
    // With fill 100 and begin 300, -200 & 0xFFF is byte 3896, near the end of the ring.
    s->ring_bit = ((s->fill - begin) & 0xFFF) * 8;
    mp3_reservoir_append(s, main_bytes);
    int32_t granules = h.id ? 2 : 1;
    for (int32_t gr = 0; gr < granules; gr++) mp3_decode_granule(s, gr);
    s->frames_decoded++;
}
