// What the modules above the display read of its state: the hardware-3D flag and the display
// configuration's flags.
#include "dsp_app_internal.h"

int32_t hl_dsp_hardware_3d(void) {
    return hl_dsp_state()->hardware_3d;
}

int32_t hl_dsp_config_flags(void) {
    const HL_DSP_STATE *s = hl_dsp_state();
    return s->config ? s->config->flags : 0;
}
