// Giving an object its own copy of an animated bitmap. On its own so that a program with a
// double of the object calls pulls in nothing of this.
#include "engine_internal.h"

void asign_animation_to_object(int object, int animated_bitmap, int loop_count, int start_frame) {
    Engine_Level &l = engine_level;
    if (!l.objects || object < 0 || object >= ENGINE_MAX_OBJECTS)
        return;
    // -1 is what a lookup gives for a name the level does not have.
    if (animated_bitmap < 0 || animated_bitmap >= l.animated_count)
        engine_fatal("Animated bitmap %d given to object %d is not in this level (its name is "
                     "missing from the level's .def file)",
                     animated_bitmap, object);
    Object_EStuff &x = l.estuff[object];
    if (x.sprite_bitmap == -1) {
        if (l.sprite_bitmap_count + 1 >= ENGINE_MAX_SPRITE_BITMAPS)
            engine_fatal("Too many Sprite Bitmaps! ( asign_animation_to_object )");
        if (l.animated_count + 1 >= ENGINE_MAX_ANIMATED)
            engine_fatal("Too many animated Bitmaps! ( asign_animation_to_object )");
        x.sprite_bitmap = int16_t(l.sprite_bitmap_count++);
        x.animated_bitmap = int16_t(l.animated_count++);
    }
    x.loop_count = engine_wrap16(loop_count);
    const int p = x.animated_bitmap;
    Animated_Bitmap &a = l.animated[p];
    a = l.animated[animated_bitmap];
    int frame = start_frame;
    if (a.frame_count == 0)
        frame = 0;
    else if (frame >= a.frame_count)
        frame = a.frame_count - 1;
    if (frame < 0)
        frame = 0;
    a.active = 1;
    a.kind = 1;
    a.current = uint8_t(frame);
    a.own_entry = x.sprite_bitmap;
    a.timer = a.delays[frame];
    a.loop_count = engine_wrap16(loop_count);
    a.owner = int16_t(object);
    a.direction = 0;
    const int shown = a.frames[frame];
    Sprite_Bitmap_Entry &e = l.sprite_bitmaps[x.sprite_bitmap];
    if (shown >= 0 && shown < ENGINE_MAX_SPRITE_BITMAPS) {
        const Sprite_Bitmap_Entry f = l.sprite_bitmaps[shown];
        e.percent = f.percent;
        e.height = f.height;
        e.width = f.width;
        e.file_height = f.file_height;
        e.file_width = f.file_width;
        e.texture = f.texture;
    }
    e.animated = int16_t(p);
    e.zero = 0;
    l.objects[object].sprite_bitmap = x.sprite_bitmap;
}
