// The S3M loader's core: a module image in memory becomes a DOZ_SONG. The header is converted
// by tracker version and load mode, samples are copied as signed 8-bit, and every pattern is
// re-encoded channel by channel into the engine's event streams.
//
// Every count, parapointer, pattern length and sample bound is checked against the image; a
// file that does not fit gives null and the group keeps nothing of it.
#include <cstring>
#include <initializer_list>
#include "doz_engine.h"
#include "s3m_internal.h"

namespace {

// A view of the image with little-endian reads at byte offsets. The three read methods do no
// checking of their own, so a range must have passed has() before it is read.
struct Image {
    const uint8_t *p;
    size_t size;
    // Comparing n with what is left after off, once off is known to lie inside, keeps the test
    // free of a sum that could wrap.
    bool has(uint64_t off, uint64_t n) const { return off <= size && n <= size - off; }
    uint8_t u8(size_t off) const { return p[off]; }
    uint16_t u16(size_t off) const { return (uint16_t)(p[off] | (p[off + 1] << 8)); }
    uint32_t u32(size_t off) const {
        // Each byte is widened to unsigned before its shift, since a byte above 127 shifted by 24
        // would reach the sign bit of an int.
        return (uint32_t)p[off] | ((uint32_t)p[off + 1] << 8) | ((uint32_t)p[off + 2] << 16) |
               ((uint32_t)p[off + 3] << 24);
    }
};

// The effect-memory tables by tracker version, as lists of letters per group.
struct MemoryTable {
    // How many entries of read and write are in use. The remaining pointers are null and must not
    // be walked.
    uint32_t groups;
    const char *read[14];
    const char *write[14];
};
const char ALL_BUT_HU[] = "ABCDEFGIJKLMNOPQRSTVWXYZ";
// G stands in the write list of the first group and also in a group of its own, while the first
// group's read list leaves it out.
const MemoryTable memory_v1 = {3, {"DEFJQRS", "G", "HU"}, {ALL_BUT_HU, "G", "HU"}};
const MemoryTable memory_v2 = {4, {"DEFIJQRS", "G", "HU", "O"}, {ALL_BUT_HU, "G", "HU", "O"}};
const MemoryTable memory_v3 = {
    14,
    {"D", "EFG", "HU", "I", "J", "N", "O", "P", "Q", "R", "S", "T", "W", "Y"},
    {"D", "EFG", "HU", "I", "J", "N", "O", "P", "Q", "R", "S", "T", "W", "Y"}};

// Writes the table (group count, then 16-bit words) to out when given; returns its bytes.
uint32_t memory_table_write(const MemoryTable &t, uint8_t *out) {
    // Counts the bytes even when out is null, so the caller can size the header with the same code
    // that later fills it. For memory_v1 the read lists take 3 counts and 10 letters, the write
    // lists 3 counts and 27 letters: 43 words and the group byte make 87 bytes.
    uint32_t n = 0;
    auto put = [&](uint32_t w) {
        if (out) {
            // Stored byte by byte, because the single group byte in front leaves the words at odd
            // offsets.
            out[n] = (uint8_t)w;
            out[n + 1] = (uint8_t)(w >> 8);
        }
        n += 2;
    };
    if (out) {
        out[0] = (uint8_t)t.groups;
    }
    n = 1;
    // All read lists come before the first write list, which is the layout described at
    // DOZ_SONG_HEADER::effect_memory.
    for (int pass = 0; pass < 2; pass++) {
        for (uint32_t g = 0; g < t.groups; g++) {
            const char *list = pass == 0 ? t.read[g] : t.write[g];
            put((uint32_t)strlen(list));
            for (const char *c = list; *c; c++) {
                put(doz_fx_op(*c));
            }
        }
    }
    return n;
}

const MemoryTable &memory_for(uint16_t version) {
    // These version bounds must stay in step with the ones that choose the effect type in
    // s3m_load_memory.
    if (version <= 0x130F) {
        return memory_v1;
    }
    return version <= 0x13FF ? memory_v2 : memory_v3;
}

} // namespace

// ---- Pattern re-encoding ----

uint32_t s3m_note(uint8_t b) {
    if (b >= 254) {
        return b;
    }
    // The high four bits are the octave and the low four the semitone: 0x43 gives 4 x 12 + 3 + 12
    // = 63. The highest byte that fits is 0x97, which gives 127.
    uint32_t octave = b >> 4, semitone = b & 15;
    uint32_t n = octave * 12 + semitone + 12;
    // A note that does not fit the event's 7 bits is dropped.
    if (semitone > 11 || n > 127) {
        return S3M_NO_NOTE;
    }
    return n;
}

namespace {

// Appends events to one channel's stream. With a null out it goes through the same steps and just
// counts, so a counting run and a writing run over the same cells agree on the size.
struct Writer {
    uint8_t *out; // null: only count
    uint32_t bytes = 0;
    uint32_t last_row = 0;
    bool any = false;

    // An event is five fixed bytes and a payload of 0, 1, 2 or 4 bytes. A payload may hold at most
    // 4 bytes, and one of 3 is padded with a zero.
    void event(uint32_t row, uint8_t prefix, uint8_t opcode, uint8_t note, uint8_t rows,
               const uint8_t *payload, uint32_t length) {
        // The two-bit size code is split over the top bits of the opcode and note bytes, which is
        // why both values are kept to 7 bits. Length 2 has code 2 and sets just the note byte's
        // top bit; length 4 has code 3 and sets both.
        uint32_t code = length == 0 ? 0 : length == 1 ? 1 : length == 2 ? 2 : 3;
        uint32_t n = length == 0 ? 0 : length == 1 ? 1 : length == 2 ? 2 : 4;
        // The first byte is the distance from the previous event's row. Events on rows 4, 4 and 10
        // store 4, 0 and 6, so rows must be passed in ascending order.
        uint8_t bytes_out[9] = {
            (uint8_t)(row - (any ? last_row : 0)),
            prefix,
            (uint8_t)((opcode & 0x7F) | ((code & 1) << 7)),
            (uint8_t)((note & 0x7F) | ((code >> 1) << 7)),
            rows,
        };
        for (uint32_t i = 0; i < n; i++) {
            bytes_out[5 + i] = i < length ? payload[i] : 0;
        }
        if (out) {
            memcpy(out + bytes, bytes_out, 5 + n);
        }
        bytes += 5 + n;
        last_row = row;
        any = true;
    }
    void simple(uint32_t row, uint8_t prefix, uint8_t opcode, uint8_t rows,
                std::initializer_list<uint8_t> payload = {}) {
        event(row, prefix, opcode, 0, rows, payload.begin(), (uint32_t)payload.size());
    }
};

// Command numbers count from A = 1.
constexpr uint8_t CMD_G = 7, CMD_L = 12, CMD_S = 19, CMD_X = 24;

bool valid_command(uint8_t c) {
    return c >= 1 && c <= 26;
}

// Turns the S3M range 0..64 into the engine's 0..128, taking larger values as 64. S3M_NO_VOLUME
// would come out as 128, so callers test for it before they use the result.
uint8_t volume2(uint8_t v) {
    return (uint8_t)((v > 64 ? 64 : v) * 2);
}

// One row of one engine channel: its S3M channels' cells in list order.
void encode_row(Writer &w, uint32_t row, const S3M_CELL *cells, uint32_t count, bool new_tracker) {
    // Worked on as a copy, because step 1 clears fields of the cells.
    S3M_CELL c[32];
    memcpy(c, cells, count * sizeof(S3M_CELL));
    // Indexes of the last SDx, the last S command of any kind and the last command, or -1. An SDx
    // cell can be all three at once.
    int last_sd = -1, last_s = -1, last_cmd = -1;
    for (uint32_t i = 0; i < count; i++) {
        if (c[i].command == CMD_S) {
            last_s = (int)i;
            if ((c[i].info & 0xF0) == 0xD0) {
                last_sd = (int)i;
            }
        }
        if (valid_command(c[i].command)) {
            last_cmd = (int)i;
        }
    }
    // 1. A note delay holds back only its own cell's note.
    for (int i = 0; i < last_sd; i++) {
        // Cells in front of the last SDx lose their note and instrument but keep their volume and
        // command. With an SDx in the third cell, the first two start no note.
        c[i].note = S3M_NO_NOTE;
        c[i].instrument = 0;
    }
    // 2.
    if (last_s >= 0) {
        // Written for the last S command whatever its subcommand, and ahead of the row's notes in
        // the stream. An info of 0 is expressed by leaving out the payload.
        uint8_t info = c[last_s].info;
        if (info) {
            w.simple(row, DOZ_OP_MAIN, DOZ_OP_NOTE_DELAY, 1, {info});
        } else {
            w.simple(row, DOZ_OP_MAIN, DOZ_OP_NOTE_DELAY, 1);
        }
    }
    // 3. Notes, instruments and volumes.
    for (uint32_t i = 0; i < count; i++) {
        const S3M_CELL &k = c[i];
        // The note of a G or L cell is a target to slide to and must not become a note event; step
        // 4 carries it in the effect's payload.
        if (k.command == CMD_G || k.command == CMD_L) {
            continue;
        }
        bool volume_written = false;
        uint8_t ins = k.instrument;
        if (k.note < S3M_NOTE_CUT) {
            // S3M instruments count from 1 and the engine's from 0. With no instrument the first
            // byte wraps to 255, but n then stays 0 and the payload is not written.
            uint8_t payload[2] = {(uint8_t)(ins - 1), volume2(k.volume)};
            uint32_t n = 0;
            // A volume can ride in the note event only behind an instrument. A note with a volume
            // and no instrument therefore gets a separate volume event below.
            if (ins != 0) {
                n = k.volume != S3M_NO_VOLUME ? 2 : 1;
                volume_written = n == 2;
            }
            w.event(row, DOZ_OP_ALL, DOZ_OP_NOTE, (uint8_t)k.note, 0, payload, n);
        } else if (k.note == S3M_NOTE_CUT) {
            w.simple(row, DOZ_OP_MAIN, DOZ_OP_NOTE_OFF, 0);
            // The cut comes first and the instrument change follows it on the same row.
            if (ins != 0) {
                w.simple(row, DOZ_OP_MAIN, DOZ_OP_INSTRUMENT, 0, {(uint8_t)(ins - 1)});
            }
        } else if (ins != 0) {
            w.simple(row, DOZ_OP_MAIN, DOZ_OP_INSTRUMENT, 0, {(uint8_t)(ins - 1)});
        }
        if (k.volume != S3M_NO_VOLUME && !volume_written) {
            w.simple(row, DOZ_OP_MAIN, DOZ_OP_VOLUME, 0, {volume2(k.volume)});
        }
    }
    // 4. The effect of the last cell that has one.
    if (last_cmd < 0) {
        return;
    }
    const S3M_CELL &k = c[last_cmd];
    // Effect opcodes follow the letters, starting one above DOZ_OP_FX for A.
    uint8_t op = (uint8_t)(k.command + DOZ_OP_FX);
    if (k.command == CMD_G || k.command == CMD_L) {
        bool has_note = k.note < S3M_NOTE_CUT;
        // The target is stored plus one so that 0 can mean no note. Note 63 is stored as 64, and
        // the highest note, 127, still fits as 128.
        uint8_t target = has_note ? (uint8_t)(k.note + 1) : 0;
        if (k.instrument != 0) {
            // The instrument keeps its S3M numbering from 1 here, unlike in the events of step 3.
            // Its place is the third byte, so the target is written even when it is 0, and the
            // payload is filled up to 4 bytes.
            w.simple(row, DOZ_OP_MAIN, op, 1, {k.info, target, k.instrument, 0});
        } else if (has_note) {
            w.simple(row, DOZ_OP_MAIN, op, 1, {k.info, target});
        } else if (k.info != 0) {
            w.simple(row, DOZ_OP_MAIN, op, 1, {k.info});
        } else {
            w.simple(row, DOZ_OP_MAIN, op, 1);
        }
        // Step 3 skipped this cell, so its note cut and volume are written here, behind the
        // effect.
        if (k.note == S3M_NOTE_CUT) {
            w.simple(row, DOZ_OP_MAIN, DOZ_OP_NOTE_OFF, 0);
        }
        if (k.volume != S3M_NO_VOLUME) {
            w.simple(row, DOZ_OP_MAIN, DOZ_OP_VOLUME, 0, {volume2(k.volume)});
        }
        return;
    }
    // Held wider than a byte because doubling an X value can pass 255: info 0x80 becomes 256 and
    // is stored as the two bytes 0 and 1, low byte first.
    uint32_t v = k.info;
    if (k.command == CMD_X && new_tracker) {
        v *= 2;
    }
    if (v > 255) {
        w.simple(row, DOZ_OP_MAIN, op, 1, {(uint8_t)v, (uint8_t)(v >> 8)});
    } else if (v != 0) {
        w.simple(row, DOZ_OP_MAIN, op, 1, {(uint8_t)v});
    } else {
        w.simple(row, DOZ_OP_MAIN, op, 1);
    }
}

} // namespace

uint32_t s3m_encode_channel(const S3M_PATTERN *pattern, const uint8_t *list, uint32_t count,
                            bool new_tracker, uint8_t *out) {
    Writer w{out};
    S3M_CELL cells[32];
    // The S3M channels of the list as bits, matching row_mask. An empty list gives 0, skips all
    // rows and returns 0 bytes.
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count; i++) {
        mask |= 1u << list[i];
    }
    for (uint32_t row = 0; row < S3M_ROWS; row++) {
        uint32_t present = pattern->row_mask[row] & mask;
        if (present == 0) {
            continue;
        }
        // A channel without an entry on the row adds nothing: only entries are gathered.
        uint32_t n = 0;
        // Gathered in list order, not in the order the entries had in the packed row. That order
        // decides which cell counts as the last one in encode_row.
        for (uint32_t i = 0; i < count; i++) {
            if (present & (1u << list[i])) {
                cells[n++] = pattern->cells[row][list[i]];
            }
        }
        // Skipped rows need no marker, since the row distance of the next event covers them.
        encode_row(w, row, cells, n, new_tracker);
    }
    return w.bytes;
}

void s3m_pattern_unpack(const uint8_t *data, size_t length, S3M_PATTERN *out) {
    // Only the masks are cleared. A cell holds meaningful data only while its mask bit is set, so
    // readers must test row_mask first. This also lets one S3M_PATTERN be reused for pattern after
    // pattern.
    memset(out->row_mask, 0, sizeof(out->row_mask));
    size_t pos = 0;
    for (uint32_t row = 0; row < S3M_ROWS && pos < length; row++) {
        while (pos < length) {
            uint8_t what = data[pos++];
            // A zero byte ends the row; rows that the data does not reach stay empty.
            if (what == 0) {
                break;
            }
            // The flag bits tell what follows: 0x20 note and instrument, 0x40 volume, 0x80 command
            // and info. With all three set the entry needs 5 more bytes.
            size_t need =
                ((what & 0x20) ? 2 : 0) + ((what & 0x40) ? 1 : 0) + ((what & 0x80) ? 2 : 0);
            // An entry cut off by the pattern's end ends the pattern.
            if (length - pos < need) {
                return;
            }
            S3M_CELL &cell = out->cells[row][what & 31];
            // The first entry of a channel on a row resets its cell. A further entry for the same
            // channel keeps what is there and replaces just the fields it brings.
            if (!(out->row_mask[row] & (1u << (what & 31)))) {
                cell = S3M_CELL{S3M_NO_NOTE, 0, S3M_NO_VOLUME, 255, 0};
                out->row_mask[row] |= 1u << (what & 31);
            }
            if (what & 0x20) {
                cell.note = (uint8_t)s3m_note(data[pos]);
                cell.instrument = data[pos + 1];
                pos += 2;
            }
            if (what & 0x40) {
                cell.volume = data[pos++];
            }
            if (what & 0x80) {
                uint8_t cmd = data[pos];
                // Commands outside A..Z are dropped, with their info.
                cell.command = valid_command(cmd) ? cmd : 255;
                cell.info = valid_command(cmd) ? data[pos + 1] : 0;
                pos += 2;
            }
        }
    }
}

// ---- The loader ----

DOZ_SONG *s3m_load_memory(const uint8_t *image, size_t size, uint8_t mode, ALLOC_GROUP *group) {
    // From the first allocation on, all blocks belong to the group's open transaction. Each
    // failure after that point has to roll back before it returns, and the commit at the end keeps
    // the song.
    if (image == nullptr || group == nullptr) {
        return nullptr;
    }
    const Image im{image, size};
    // Covers all fixed header reads below, including the 32 channel settings at 0x40..0x5F.
    if (!im.has(0, 0x60)) {
        return nullptr;
    }
    uint32_t orders = im.u16(0x20), instruments = im.u16(0x22), patterns = im.u16(0x24);
    uint16_t flags = im.u16(0x26), version = im.u16(0x28), ffi = im.u16(0x2A);
    uint8_t global = im.u8(0x30), speed = im.u8(0x31), tempo = im.u8(0x32), master = im.u8(0x33);
    // The order list, the two parapointer tables and the pan table follow each other without gaps.
    // With 4 orders, 2 instruments and 3 patterns they start at 0x60, 0x64, 0x68 and 0x6E.
    uint64_t ins_table = 0x60ull + orders;
    uint64_t pat_table = ins_table + 2ull * instruments;
    uint64_t pan_table = pat_table + 2ull * patterns;
    // One check covers the orders and both parapointer tables, so they are read below without
    // further tests. The pan table lies behind this range and is tested where it is read.
    if (orders == 0 || !im.has(0x60, pan_table - 0x60)) {
        return nullptr;
    }
    // Every pattern lies inside the image with a packed length that counts itself. A
    // parapointer of 0 is a pattern with no rows written.
    for (uint32_t p = 0; p < patterns; p++) {
        // Parapointers count units of 16 bytes.
        uint64_t off = 16ull * im.u16(pat_table + 2 * p);
        if (off != 0 && (!im.has(off, 2) || im.u16(off) < 2 || !im.has(off, im.u16(off)))) {
            return nullptr;
        }
    }
    bool new_tracker = version >= 0x1400;
    DOZ_TYPE type = version <= 0x130F   ? DOZ_TYPE_ST300
                    : version <= 0x13FF ? DOZ_TYPE_ST301
                                        : DOZ_TYPE_ST320;
    const MemoryTable &mem = memory_for(version);
    uint32_t mem_bytes = memory_table_write(mem, nullptr);
    // With 31 channels, an S3M channel whose setting has 31 in its low five bits is gathered by no
    // engine channel.
    uint32_t channels = new_tracker ? 32 : 31;

    // 1. The record, its info block and its header.
    DOZ_SONG *song = doz_song_alloc(group, instruments, patterns * 32u, 1);
    // A failure at any of the three allocations leaves h null, so a single test below handles them
    // all.
    uint8_t *info =
        song ? (uint8_t *)alloc_group_alloc(group, DOZ_SONG_INFO_BYTES, 4, ALLOC_FLAG_TRANSACTION)
             : nullptr;
    DOZ_SONG_HEADER *h = info ? doz_header_alloc(group, 32, orders, mem_bytes) : nullptr;
    if (h == nullptr) {
        alloc_group_rollback(group);
        return nullptr;
    }
    memset(info, 0, DOZ_SONG_INFO_BYTES);
    memcpy(info, image, 28);
    song->info = info;
    song->header = h;

    // 2-3. Effect type and header values. Tempo 0 plays at 125 BPM and speed 0 at 6.
    memory_table_write(mem, h->effect_memory);
    // The top bit is not volume; it selects stereo in flags C below.
    h->master_volume = master & 0x7F;
    h->mixer_global_volume = 128;
    h->event_global_volume = volume2(global);
    // Stored in subticks, six to a tick: speed 6 gives 36. A tempo of 125 gives a period of
    // 4800000.
    h->subticks_per_row = (uint16_t)((speed != 0 ? speed : 6) * 6);
    h->tempo_period = 600000000u / (tempo != 0 ? tempo : 125);
    h->separation = 128;
    h->restart_order = 0;
    for (int i = 0; i < 12; i++) {
        h->limits[i] = i < 4 ? -1 : 0;
    }
    for (int c = 0; c < 32; c++) {
        h->channel_volumes[c] = 128;
    }
    // 4. Flags A and the frequency limits.
    uint8_t fa = (uint8_t)((flags & 8) * 2 + ((flags & 1) ? 0 : 1));
    // The Amiga flag is tested before the version, so it takes precedence for new trackers too.
    // The limits are Hz x 256: 1068288 is 4173 Hz and 8088576 is 31596 Hz.
    if (flags & 16) {
        fa += 64;
        h->freq_low = 1068288;
        h->freq_high = 8088576;
    } else if (new_tracker) {
        fa += 32;
        h->freq_low = 0;
        h->freq_high = 0xFFFFFFFFu;
    } else if (mode != 0) {
        h->freq_low = 0x1B100;
        h->freq_high = 0x369D600;
    } else {
        h->freq_low = 111360;
        h->freq_high = 0x369CF00;
    }
    h->flags_a = fa;
    // 5-6. Flags B, C and D.
    uint8_t fb = (uint8_t)(((flags & 64) ? 0 : 8) + (new_tracker ? 17 : 19));
    if (version == 0x1300) {
        fb &= (uint8_t)~8;
    }
    h->flags_b = fb;
    uint8_t fc = (master & 0x80) ? DOZ_FC_STEREO : 0;
    // 0x14 holds DOZ_FC_INSTR_MODE_2, 0x0C holds DOZ_FC_INSTR_MODE_1 and 0x04 neither. The type
    // goes above them in bits 5-7: a stereo file of a new tracker gets 1 + 0x14 + 3 x 32 = 0x75.
    fc = (uint8_t)(fc + (new_tracker ? 0x14 : (mode == 1 ? 0x04 : 0x0C)));
    h->flags_c = (uint8_t)(fc + type * 32);
    h->flags_d = mode == 0 ? 2 : 1;

    // 7-8. Engine channels and the S3M channels each one gathers.
    uint8_t settings[32];
    // A copy, because the new-tracker branch rewrites the entries that step 9 uses to find the
    // engine channel.
    memcpy(settings, image + 0x40, 32);
    uint8_t lists[32][32];
    uint8_t list_count[32] = {};
    if (!new_tracker) {
        for (uint32_t k = 0; k < channels; k++) {
            for (uint32_t i = 0; i < 32; i++) {
                // S3M channels that share a setting are merged into one engine channel, and those
                // with bit 0x80 go nowhere. If channels 0 and 9 both have setting 0, lists[0]
                // becomes 0, 9.
                if (!(settings[i] & 0x80) && (settings[i] & 31) == k) {
                    lists[k][list_count[k]++] = (uint8_t)i;
                }
            }
        }
        for (uint32_t c = 0; c < 32; c++) {
            h->channel_settings[c] = DOZ_CS_LOADED;
            h->channel_pans[c] = c < 8    ? (mode == 0 ? 0 : 24)
                                 : c < 16 ? (mode == 0 ? 128 : 96)
                                          : 64;
        }
    } else {
        for (uint32_t c = 0; c < 32; c++) {
            lists[c][0] = (uint8_t)c;
            list_count[c] = 1;
            // 0x30 is DOZ_CS_MUTED with DOZ_CS_LOADED: a switched-off channel is still encoded,
            // but starts muted.
            h->channel_settings[c] = (settings[c] & 0x80) ? 0x30 : DOZ_CS_LOADED;
            h->channel_pans[c] = 64;
            // New trackers map channels one to one, so the low bits are replaced by the channel's
            // own index for the lookup in step 9.
            settings[c] = (uint8_t)((settings[c] & 0xE0) | c);
        }
    }
    // 9. Default pans, read only where the image holds them.
    if (version > 0x131F) {
        // Stops at the image's end, leaving the remaining channels at the pans set above. Where
        // several S3M channels share an engine channel, the last one with bit 0x20 decides its
        // pan.
        for (uint32_t i = 0; i < 32 && im.has(pan_table + i, 1); i++) {
            uint8_t b = im.u8(pan_table + i);
            if (b & 0x20) {
                uint32_t pan = (uint32_t)(b & 15) * 8;
                h->channel_pans[settings[i] & 31] = (uint8_t)(pan > 128 ? 128 : pan);
            }
        }
    }
    // 10. Orders.
    for (uint32_t i = 0; i < orders; i++) {
        uint8_t b = im.u8(0x60 + i);
        // The byte markers 254 and 255 are widened to their 16-bit values; other bytes stay as
        // pattern numbers.
        h->orders[i] = b == 254   ? (uint16_t)DOZ_ORDER_SKIP
                       : b == 255 ? (uint16_t)DOZ_ORDER_END
                                  : (uint16_t)b;
    }

    // 11. Instruments.
    DOZ_INSTRUMENT **ins = doz_song_instruments(song);
    if (instruments != 0) {
        // One block holds all the instrument records, and the song's pointers lead into it. The
        // records are therefore not separate allocations.
        DOZ_INSTRUMENT *block = (DOZ_INSTRUMENT *)alloc_group_alloc(
            group, instruments * (uint32_t)sizeof(DOZ_INSTRUMENT), 16, ALLOC_FLAG_TRANSACTION);
        if (block == nullptr) {
            alloc_group_rollback(group);
            return nullptr;
        }
        memset(block, 0, instruments * sizeof(DOZ_INSTRUMENT));
        for (uint32_t i = 0; i < instruments; i++) {
            ins[i] = &block[i];
        }
    }
    for (uint32_t i = 0; i < instruments; i++) {
        DOZ_INSTRUMENT *d = ins[i];
        uint64_t off = 16ull * im.u16(ins_table + 2 * i);
        if (!im.has(off, 0x50)) {
            alloc_group_rollback(group);
            return nullptr;
        }
        memcpy(d->file_name, image + off + 1, 12);
        memcpy(d->sample_name, image + off + 0x30, 28);
        d->marker = 255;
        d->gain = 128;
        // Any type but 1 is kept as a record for its names, with number -1, no sample and no
        // DOZ_IF_LOADED, so later instruments keep their positions.
        if (im.u8(off) != 1) {
            d->number = -1;
            d->default_volume = 128;
            d->c2speed = 8363;
            continue;
        }
        uint8_t sflags = im.u8(off + 0x1F);
        d->number = (int16_t)i;
        d->length = im.u32(off + 0x10);
        d->loop_start = im.u32(off + 0x14);
        d->loop_end = im.u32(off + 0x18);
        d->c2speed = im.u32(off + 0x20);
        d->default_volume = volume2(im.u8(off + 0x1C));
        d->flags = DOZ_IF_LOADED;
        // The loop ends inside the sample, and a loop that does not end after its start is
        // no loop.
        if (d->loop_end > d->length) {
            d->loop_end = d->length;
        }
        // Tested after the end was clipped: with length 100, a loop 40..150 becomes 40..100 and
        // stays a loop, while one starting at 100 gets no loop flag.
        if ((sflags & 1) && d->loop_end > d->loop_start) {
            d->flags |= DOZ_IF_LOOP;
        }
        // An empty sample keeps its number and its loaded flag but has a null sample pointer.
        if (d->length == 0) {
            continue;
        }
        bool wide = (sflags & 4) != 0;
        // The data's parapointer has 24 bits, with the high byte stored in front of the low word.
        uint64_t data = 16ull * (((uint32_t)im.u8(off + 0x0D) << 16) | im.u16(off + 0x0E));
        // Computed in 64 bits, so doubling the length for 16-bit samples cannot wrap before the
        // bounds check.
        uint64_t bytes = (uint64_t)d->length * (wide ? 2 : 1);
        if (!im.has(data, bytes) || d->length > 0x7FFFFFF0u) {
            alloc_group_rollback(group);
            return nullptr;
        }
        int8_t *s = (int8_t *)alloc_group_alloc(group, d->length, 16, ALLOC_FLAG_TRANSACTION);
        if (s == nullptr) {
            alloc_group_rollback(group);
            return nullptr;
        }
        const uint8_t *src = image + data;
        // 16-bit samples keep their high bytes; unsigned samples are made signed.
        uint8_t bias = ffi == 2 ? 128 : 0;
        uint8_t *dst = (uint8_t *)s;
        if (wide) {
            for (uint32_t k = 0; k < d->length; k++) {
                // The high byte is the second of each little-endian pair. Subtracting 128 modulo
                // 256 has the same effect as the XOR below: 0x80 becomes 0 and 0xFF becomes 0x7F.
                dst[k] = (uint8_t)(src[2 * k + 1] - bias);
            }
        } else {
            memcpy(dst, src, d->length);
            if (bias) {
                for (uint32_t k = 0; k < d->length; k++) {
                    dst[k] = (uint8_t)(dst[k] ^ 0x80);
                }
            }
        }
        d->sample = s;
    }

    // 12. Patterns: one track per engine channel; the 32nd is empty with 31 channels.
    DOZ_TRACK **tracks = doz_song_tracks(song);
    if (patterns != 0) {
        DOZ_TRACK *block = (DOZ_TRACK *)alloc_group_alloc(
            group, patterns * 32u * (uint32_t)sizeof(DOZ_TRACK), 16, ALLOC_FLAG_TRANSACTION);
        if (block == nullptr) {
            alloc_group_rollback(group);
            return nullptr;
        }
        memset(block, 0, patterns * 32u * sizeof(DOZ_TRACK));
        for (uint32_t i = 0; i < patterns * 32u; i++) {
            // The order is pattern by pattern with 32 tracks each, so pattern p and channel c are
            // found at p * 32 + c.
            tracks[i] = &block[i];
            block[i].pattern = (int16_t)(i / 32);
            block[i].channel = (uint8_t)(i % 32);
        }
    }
    S3M_PATTERN pat;
    for (uint32_t p = 0; p < patterns; p++) {
        uint64_t off = 16ull * im.u16(pat_table + 2 * p);
        size_t length = 0;
        const uint8_t *data = nullptr;
        if (off != 0) {
            // Writers differ on whether the length counts its own two bytes: the rows are
            // read up to the longer reading, within the image, and end at their 64th row.
            data = image + off + 2;
            length = im.u16(off);
            // The earlier check covers the length from off, but the rows start two bytes later. A
            // pattern ending exactly at the image's end would read two bytes too far without this
            // cut.
            if (length > size - off - 2) {
                length = size - off - 2;
            }
        }
        // For a parapointer of 0 this gets null data with length 0, which just clears the row
        // masks and leaves all streams empty.
        s3m_pattern_unpack(data, length, &pat);
        uint32_t sizes[32] = {};
        uint64_t total = 0;
        for (uint32_t c = 0; c < channels; c++) {
            // A counting run that finds where each channel's stream will lie in the shared block.
            // The writing run below must pass the same arguments, or the offsets and the block
            // size no longer match.
            sizes[c] = s3m_encode_channel(&pat, lists[c], list_count[c], new_tracker, nullptr);
            total += sizes[c];
        }
        // A pattern whose streams are all empty has no block.
        if (total == 0) {
            // The tracks keep the null stream and zero length they got from the memset.
            continue;
        }
        uint8_t *stream =
            (uint8_t *)alloc_group_alloc(group, (uint32_t)total, 4, ALLOC_FLAG_TRANSACTION);
        if (stream == nullptr) {
            alloc_group_rollback(group);
            return nullptr;
        }
        // Channel 0's track holds the block's start even when it has no events.
        uint32_t at = 0;
        for (uint32_t c = 0; c < channels; c++) {
            DOZ_TRACK *t = tracks[p * 32 + c];
            // Other channels without events keep a null stream, so length has to be tested before
            // stream is used.
            if (sizes[c] != 0 || c == 0) {
                t->stream = stream + at;
            }
            t->length = sizes[c];
            at += s3m_encode_channel(&pat, lists[c], list_count[c], new_tracker, stream + at);
        }
    }

    // 13. One node set with one output node.
    DOZ_NODE_SET *set = doz_node_set_alloc(group);
    if (set == nullptr) {
        alloc_group_rollback(group);
        return nullptr;
    }
    doz_song_node_sets(song)[0] = set;
    // Comes after the last step that can fail, since a rollback has to be able to undo the whole
    // load.
    alloc_group_commit(group);
    return song;
}
