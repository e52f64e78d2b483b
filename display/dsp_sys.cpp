// System prerequisites, the accessibility keys and the process priority.
#include "hl_dsp_sys.h"

#include "dsp_app_internal.h"
#include "hl_error.h"
#include "plat_sys.h"

namespace {

// Set while the sticky and filter keys are switched off by this program, so that the restore
// at exit puts back only what the check changed.
int g_keys_changed = 0;

} // namespace

void hl_dsp_dx_version(int32_t *version, int32_t *platform) {
    // Every Linux system this program builds for offers what the Windows 2000 branch of the
    // check asks for: the surfaces, the input devices and the OpenGL path go through the
    // platform layer.
    if (version)
        *version = HL_DSP_DX_2000;
    if (platform)
        *platform = HL_DSP_PLATFORM_2000;
}

int hl_dsp_dx_check(HL_DSP_DX_CHECK *record) {
    if (!g_keys_changed && plat_access_keys_disable())
        g_keys_changed = 1;

    int32_t version = 0, platform = 0;
    hl_dsp_dx_version(&version, &platform);
    if (record) {
        record->version = version;
        record->platform = platform;
    }
    if (version >= HL_DSP_DX_5 &&
        (platform == HL_DSP_PLATFORM_9X || platform == HL_DSP_PLATFORM_2000))
        return 1;
    hl_error_message_box("Sorry, but this program requires Direct/X 5.0 or newer to be installed "
                         "on a Windows 9x or Windows 2000 system. Click Ok to exit.",
                         nullptr, 0);
    return 0;
}

int hl_dsp_dx_deinit(void) {
    return 1;
}

int hl_dsp_access_keys_restore(void) {
    if (!g_keys_changed)
        return 1;
    g_keys_changed = 0;
    return plat_access_keys_restore();
}

void hl_dsp_active_set(int a) {
    plat_set_priority(a == 1 ? PLAT_PRIORITY_HIGH : PLAT_PRIORITY_NORMAL);
    hl_dsp_publish_active(a == 1 ? 1 : 0);
}
