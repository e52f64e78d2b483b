// Menu templates as text: parsing and loading never read out of bounds or loop, whatever the
// text; a template that parses loads into a menu that can be walked and destroyed.
#include "plat_menu.h"

#include <cstddef>
#include <cstdint>
#include <string>

static void walk(plat_menu_t m, int depth) {
    int n = plat_menu_item_count(m);
    for (int i = 0; i < n && depth < 32; i++) {
        char text[64];
        plat_menu_item_text(m, uint32_t(i), PLAT_MF_BYPOSITION, text, sizeof text);
        if (plat_menu_t sub = plat_menu_submenu(m, i))
            walk(sub, depth + 1);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size); // stops at a NUL, as C text
    if (plat_menu_template_add("FUZZ", 1033, text.c_str())) {
        plat_menu_t m = plat_menu_template_load("FUZZ", 1033);
        if (m) {
            walk(m, 0);
            plat_menu_destroy(m);
        }
    }
    plat_menu_templates_clear();
    return 0;
}
