// The animation player's Ogg Theora type, over libogg and libtheora's decoding interface.
//
// The file is read in 4096-byte pieces into the Ogg sync state; the first beginning-of-stream
// page whose packet is a Theora header gives the Theora stream. Frames are timed against one
// clock shared by all animations: a late frame is decoded and dropped, unless a whole second
// has passed since one was last shown. A damaged page or packet ends the animation.
#include <cstring>

#include <ogg/ogg.h>
#include <theora/theora.h>

#include "anim_internal.h"
#include "hl_dsp_data.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"

struct ANIM_THEORA {
    ogg_sync_state sync;
    ogg_page page;
    ogg_packet packet;
    ogg_stream_state stream;
    theora_info info;
    theora_comment comment;
    theora_state state;
    int headers;  // Theora headers read; 0: no Theora stream
    int decoding; // theora_decode_init done
    int ended;    // end of file, or a damaged page or packet
    double last_shown;
    double start; // the clock when the animation opened: its frame times count from there
};

namespace {
constexpr int READ_BYTES = 4096;

int read_chunk(ANIM *a) {
    ANIM_THEORA *t = a->theora;
    char *buffer = ogg_sync_buffer(&t->sync, READ_BYTES);
    if (!buffer)
        return 0;
    const int32_t n = hl_io_fread(buffer, 1, READ_BYTES, a->file);
    ogg_sync_wrote(&t->sync, n > 0 ? n : 0);
    return n > 0 ? n : 0;
}

void queue_page(ANIM *a) {
    ANIM_THEORA *t = a->theora;
    if (t->headers)
        ogg_stream_pagein(&t->stream, &t->page);
}

// Takes every complete page out of the sync buffer into the stream.
void queue_pages(ANIM *a) {
    ANIM_THEORA *t = a->theora;
    int r;
    while ((r = ogg_sync_pageout(&t->sync, &t->page)) != 0)
        if (r > 0)
            queue_page(a);
}

void free_state(ANIM *a) {
    ANIM_THEORA *t = a->theora;
    if (t) {
        if (t->headers)
            ogg_stream_clear(&t->stream);
        if (t->decoding)
            theora_clear(&t->state);
        theora_comment_clear(&t->comment);
        theora_info_clear(&t->info);
        ogg_sync_clear(&t->sync);
        hl_mem_free(t);
    }
    anim_frame16_free(a);
    if (a->pixels)
        hl_mem_free(a->pixels);
    if (a->name)
        hl_mem_free(a->name);
    if (a->file)
        hl_io_fclose(a->file);
    memset(a, 0, sizeof *a);
}

// The Theora stream's three headers; 1 when all were read and accepted.
int read_headers(ANIM *a) {
    ANIM_THEORA *t = a->theora;
    // Beginning-of-stream pages: the first that carries a Theora header gives the stream.
    bool searching = true;
    while (searching) {
        const int r = ogg_sync_pageout(&t->sync, &t->page);
        if (r < 0)
            continue; // bytes skipped to find a page
        if (r == 0) {
            if (!read_chunk(a))
                break;
            continue;
        }
        if (!ogg_page_bos(&t->page)) {
            queue_page(a);
            searching = false;
            break;
        }
        ogg_stream_state test;
        ogg_stream_init(&test, ogg_page_serialno(&t->page));
        ogg_stream_pagein(&test, &t->page);
        const int got = ogg_stream_packetout(&test, &t->packet);
        if (!t->headers && got == 1 &&
            theora_decode_header(&t->info, &t->comment, &t->packet) >= 0) {
            memcpy(&t->stream, &test, sizeof test);
            t->headers = 1;
        } else {
            ogg_stream_clear(&test);
        }
    }
    if (!t->headers)
        return 1; // an Ogg file without Theora: opens, gives no frames
    while (t->headers < 3) {
        const int r = ogg_stream_packetout(&t->stream, &t->packet);
        if (r < 0)
            return 0;
        if (r > 0) {
            if (theora_decode_header(&t->info, &t->comment, &t->packet) < 0)
                return 0;
            t->headers++;
            continue;
        }
        const int p = ogg_sync_pageout(&t->sync, &t->page);
        if (p > 0)
            queue_page(a);
        else if (p == 0 && !read_chunk(a))
            return 0;
    }
    return 1;
}

// The decoded picture into the 32-bit frame, and into the 16-bit one when a draw asked for it.
void convert_frame(ANIM *a) {
    ANIM_THEORA *t = a->theora;
    yuv_buffer yuv;
    if (theora_decode_YUVout(&t->state, &yuv) != 0 || !yuv.y || !yuv.u || !yuv.v)
        return;
    AnimYuvFrame f{};
    f.y = yuv.y;
    f.u = yuv.u;
    f.v = yuv.v;
    f.y_stride = yuv.y_stride;
    f.uv_stride = yuv.uv_stride;
    f.ox = int(t->info.offset_x);
    f.oy = int(t->info.offset_y);
    // The chroma planes' subsampling, from their size: 4:2:0, 4:2:2 or 4:4:4.
    f.xs = yuv.uv_width < yuv.y_width ? 1 : 0;
    f.ys = yuv.uv_height < yuv.y_height ? 1 : 0;
    f.w = a->width;
    f.h = a->height;
    if (f.ox + f.w > yuv.y_width)
        f.w = yuv.y_width - f.ox;
    if (f.oy + f.h > yuv.y_height)
        f.h = yuv.y_height - f.oy;
    // Columns past the chroma plane's last sample are left as they were.
    if (f.ox + f.w > (yuv.uv_width << f.xs))
        f.w = (yuv.uv_width << f.xs) - f.ox;
    if (f.w < 0)
        f.w = 0;
    if (f.h < 0)
        f.h = 0;
    f.out_w = a->width;
    ANIM_FRAME16 *f16 = a->frame16;
    anim_yuv_frame(f, a->pixels, f16 ? f16->pixels : nullptr);
    if (f16) {
        f16->layout = hl_dsp_data()->layout;
        f16->current = f.w == a->width && f.h == a->height;
    }
}
} // namespace

void anim_yuv_to_rgb(int y, int u, int v, uint8_t *rgb) {
    const double d = 1.164 * (y - 16);
    const double c[3] = {d + 1.596 * (v - 128), d - 0.813 * (v - 128) - 0.391 * (u - 128),
                         d + 2.018 * (u - 128)};
    for (int i = 0; i < 3; i++) {
        const int n = int(c[i]);
        rgb[i] = uint8_t(n < 0 ? 0 : n > 255 ? 255 : n);
    }
}

double anim_theora_clock(void) {
    static bool started = false;
    static uint32_t first = 0;
    const uint32_t now = plat_tick_count();
    if (!started) {
        started = true;
        first = now;
    }
    return double(now - first) * 0.001;
}

int anim_theora_open(ANIM *anim, const char *name) {
    if (!anim)
        return 0;
    memset(anim, 0, sizeof *anim);
    if (!name)
        return 0;
    anim->file = hl_io_fopen(name, "rb");
    if (!anim->file)
        return 0;
    anim->theora = static_cast<ANIM_THEORA *>(hl_mem_calloc(1, int32_t(sizeof(ANIM_THEORA))));
    if (!anim->theora) {
        hl_io_fclose(anim->file);
        anim->file = nullptr;
        return 0;
    }
    ANIM_THEORA *t = anim->theora;
    ogg_sync_init(&t->sync);
    theora_comment_init(&t->comment);
    theora_info_init(&t->info);
    if (!read_headers(anim)) {
        free_state(anim);
        return 0;
    }
    if (t->headers) {
        const theora_info &i = t->info;
        // A frame rate of 0 over anything, or over 0, gives no timing: refused.
        const bool sizes = i.frame_width > 0 && i.frame_height > 0 &&
                           i.frame_width <= uint32_t(ANIM_MAX_SIDE) &&
                           i.frame_height <= uint32_t(ANIM_MAX_SIDE) &&
                           uint64_t(i.offset_x) + i.frame_width <= i.width &&
                           uint64_t(i.offset_y) + i.frame_height <= i.height;
        if (!i.fps_numerator || !i.fps_denominator || !sizes ||
            theora_decode_init(&t->state, &t->info) != 0) {
            free_state(anim);
            return 0;
        }
        t->decoding = 1;
        anim->width = uint16_t(i.frame_width);
        anim->height = uint16_t(i.frame_height);
        anim->buffer_w = anim->width;
        anim->buffer_h = anim->height;
        anim->type = ANIM_THEORA_TYPE;
        anim->bpp = 32;
        const uint64_t ms = uint64_t(i.fps_denominator) * 1000 / i.fps_numerator;
        anim->frame_ms = int32_t(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms);
        anim->pixels =
            static_cast<uint8_t *>(hl_mem_calloc(int32_t(anim->width) * anim->height, 4));
        const size_t len = strlen(name);
        anim->name = len < 4096 ? static_cast<char *>(hl_mem_malloc(int32_t(len + 1))) : nullptr;
        if (!anim->pixels || !anim->name) {
            free_state(anim);
            return 0;
        }
        memcpy(anim->name, name, len + 1);
        anim->tick = int32_t(plat_tick_count());
        t->start = anim_theora_clock();
        t->last_shown = t->start;
    }
    queue_pages(anim);
    return 1;
}

int anim_theora_next_frame(ANIM *anim) {
    ANIM_THEORA *t = anim ? anim->theora : nullptr;
    if (!t)
        return 0;
    const uint32_t now = plat_tick_count();
    if (t->headers && int32_t(now - uint32_t(anim->tick)) < 0)
        return 1; // not due yet
    if (!t->headers) {
        if (read_chunk(anim))
            queue_pages(anim);
        return 0;
    }
    while (!t->ended) {
        const int r = ogg_stream_packetout(&t->stream, &t->packet);
        if (r < 0) {
            t->ended = 1; // a hole in the stream: a page was damaged or lost
            break;
        }
        if (r == 0) {
            if (!read_chunk(anim)) {
                t->ended = 1;
                break;
            }
            queue_pages(anim);
            continue;
        }
        if (theora_decode_packetin(&t->state, &t->packet) < 0) {
            t->ended = 1;
            break;
        }
        const double time = theora_granule_time(&t->state, t->state.granulepos);
        // The clock is shared by every animation; this one's frames count from its opening.
        const double clock = anim_theora_clock() - t->start;
        if (time - clock >= 0 || clock + t->start - t->last_shown >= 1.0) {
            convert_frame(anim);
            t->last_shown = clock + t->start;
            anim->frame++;
            anim->tick = int32_t(int32_t((time - clock) * 1000) + now);
            return 1;
        }
    }
    return 0;
}

void anim_theora_close(ANIM *anim) {
    if (anim)
        free_state(anim);
}
