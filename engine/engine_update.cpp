// The three updaters the game runs once per step: animated bitmaps, moving cells, animated
// objects. On their own so that a program with a double of them pulls in nothing of this.
#include "engine_internal.h"

namespace {
// Advances the level's animations by an elapsed time, working directly on the tables in
// engine_level. Each updater returns at once when its tables are missing, skips unusable entries
// and keeps its progress in the entry itself, so it must be called once per step. Bitmap animation
// copies the current frame into an entry of its own, cell movement writes corner heights into the
// world, and object movement goes through move_object. An entry advances at most one frame, target
// or way-point per call, however large the elapsed time.
void copy_loop_to_owner(const Animated_Bitmap &a) {
    Engine_Level &l = engine_level;
    if (a.owner >= 0 && a.owner < ENGINE_MAX_OBJECTS)
        l.estuff[a.owner].loop_count = a.loop_count;
}

void show_frame(const Animated_Bitmap &a) {
    Engine_Level &l = engine_level;
    // A frame or own entry outside the table, such as -1, leaves the last picture showing.
    const int f = a.frames[a.current];
    if (a.kind == 0) {
        if (f < 0 || f >= ENGINE_MAX_BITMAPS || a.own_entry < 0 || a.own_entry >= ENGINE_MAX_BITMAPS)
            return;
        const Bitmap_Entry src = l.bitmaps[f];
        Bitmap_Entry &own = l.bitmaps[a.own_entry];
        // Only the picture's data is copied. The entry keeps its name, so a lookup by name still
        // finds it.
        own.percent = src.percent;
        own.hash = src.hash;
        own.offset = src.offset;
        own.texture = src.texture;
    } else {
        if (f < 0 || f >= ENGINE_MAX_SPRITE_BITMAPS || a.own_entry < 0 ||
            a.own_entry >= ENGINE_MAX_SPRITE_BITMAPS)
            return;
        const Sprite_Bitmap_Entry src = l.sprite_bitmaps[f];
        Sprite_Bitmap_Entry &own = l.sprite_bitmaps[a.own_entry];
        // The drawn size follows the frame, while the name, file sizes and animation number stay
        // the entry's own.
        own.percent = src.percent;
        own.height = src.height;
        own.width = src.width;
        own.texture = src.texture;
    }
}

void set_corners(int16_t *corners, double h) {
    const int16_t v = engine_wrap16(engine_trunc(h));
    for (int i = 0; i < 4; i++)
        corners[i] = v;
}
} // namespace

void update_animated_bitmaps(double elapsed) {
    Engine_Level &l = engine_level;
    if (!l.animated)
        return;
    for (int i = 0; i < l.animated_count; i++) {
        Animated_Bitmap &a = l.animated[i];
        if (!a.active || a.frame_count == 0)
            continue;
        const double t = a.timer - elapsed;
        // A timer at exactly zero still holds the frame; it changes once the timer falls below.
        if (t >= 0) {
            a.timer = t;
            continue;
        }
        int n = a.direction == 0 ? a.current + 1 : a.current - 1;
        if (n >= a.frame_count) {
            if (a.ping_pong) {
                a.direction = 1;
                // The last frame has just been shown, so the way back starts one before it: four
                // frames run 0 1 2 3 2 1 0 1.
                n = a.frame_count - 2;
                if (n < 0)
                    n = 0;
            } else {
                if (a.loop_count > 0) {
                    a.loop_count--;
                    copy_loop_to_owner(a);
                }
                // A count of -1 is never lowered and repeats without end. A count of 2 with three
                // frames wraps once to frame 0, then reaches 0 at the second end and holds frame
                // 2.
                n = a.loop_count != 0 ? 0 : a.frame_count - 1;
            }
        }
        if (n < 0) {
            a.direction = 0;
            if (a.loop_count > 0) {
                a.loop_count--;
                copy_loop_to_owner(a);
            }
            n = a.loop_count != 0 ? 1 : 0;
        }
        // One frame has no second one to go back and forth to.
        if (n >= a.frame_count)
            n = a.frame_count - 1;
        a.current = uint8_t(n);
        a.timer = a.delays[n] - t;
        show_frame(a);
    }
}

void update_moving_cells(double elapsed) {
    Engine_Level &l = engine_level;
    if (!l.moving || !l.world)
        return;
    for (int i = 0; i < l.moving_count; i++) {
        Moving_Cell &m = l.moving[i];
        if (m.row < 0 || m.column < 0 || m.row >= l.world_rows || m.column >= l.world_columns ||
            m.frame_count == 0)
            continue;
        // The index is computed in 64 bits so that row times columns cannot overflow.
        World_Cell &c = l.world[int64_t(m.row) * l.world_columns + m.column];
        // A pausing cell only counts down. When the pause runs out it selects the next target, and
        // the movement starts with the following call.
        if (m.wait != ENGINE_NONE) {
            m.wait -= elapsed;
            if (m.wait < 0) {
                m.current = uint8_t((m.current + 1) % m.frame_count);
                m.wait = ENGINE_NONE;
            }
            continue;
        }
        // On the first move both faces get their starting heights, since for types 1 and 2 one
        // face is not written again below.
        if (m.height == ENGINE_NONE) {
            m.height = m.type == 2 ? m.down : m.up;
            for (int k = 0; k < 4; k++) {
                c.up[k] = m.up;
                c.down[k] = m.down;
            }
        }
        const int f = m.current;
        const double target = m.target[f];
        // Speed is per ten units of elapsed time: speed 20 with 5 elapsed moves the face by 10.
        const double step = m.speed[f] * elapsed / 10;
        if (m.height <= target) {
            m.height += step;
            if (m.height >= target) {
                // Overshoot is cut off: from 10 towards 15 with a step of 10, the face stops at 15
                // and the pause begins.
                m.height = target;
                m.wait = m.delay[f];
            }
        } else {
            m.height -= step;
            if (m.height <= target) {
                m.height = target;
                m.wait = m.delay[f];
            }
        }
        c.tile = m.tile;
        if (m.type == 0 || m.type == 1)
            set_corners(c.up, m.height);
        // The down face keeps its distance from the up face: with up 100 and down 60, a height of
        // 120 puts it at 80.
        if (m.type == 0)
            set_corners(c.down, m.height - (m.up - m.down));
        if (m.type == 2)
            set_corners(c.down, m.height);
        // Reported once: the level goes on loading and drawing until the window closes.
        if ((m.type == 0 || m.type == 2) && m.up < m.down && !m.height_reported) {
            // Kept in the cell so that later calls stay quiet about it.
            m.height_reported = 1;
            engine_error("The height of a moving cell is wrong!");
        }
    }
}

void update_animated_objects(double elapsed) {
    Engine_Level &l = engine_level;
    if (!l.anim_objects || !l.objects)
        return;
    for (int i = 0; i < l.anim_object_count; i++) {
        Animated_Object &a = l.anim_objects[i];
        if (!a.created || a.count == 0)
            continue;
        const int n = a.object;
        // Both 0 and ENGINE_NONE mean travelling; anything else is a pause still running.
        if (a.wait != 0 && a.wait != ENGINE_NONE) {
            a.wait -= elapsed;
            // Clamped to exactly 0, because a negative rest would count as a pause again.
            if (a.wait < 0)
                a.wait = 0;
            continue;
        }
        const int k = a.current;
        a.time_left -= elapsed;
        if (a.time_left > 0) {
            const World_Object &o = l.objects[n];
            move_object(n, o.x + elapsed * a.vx[k], o.y + elapsed * a.vy[k],
                        o.z + elapsed * a.vz[k]);
        } else {
            // The pause comes from the leg just finished, while the time and velocity of the next
            // leg belong to the way-point now reached. After the last way-point the path returns
            // to the first: with three, 2 is followed by 0.
            a.wait = a.delay[k];
            const int next = (k + 1) % a.count;
            a.current = uint8_t(next);
            a.time_left = a.leg_time[next];
            // Placed exactly on the way-point, so rounding errors from the small moves do not
            // build up from leg to leg.
            move_object(n, a.X[next], a.Y[next], a.Z[next]);
        }
    }
}
